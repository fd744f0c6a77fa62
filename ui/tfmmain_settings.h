#pragma once

#include <functional>
#include <string>

namespace quelmo {

class TfmMain;

// The settings file beside the running executable.
std::string DefaultSettingsPath();

// What logging out or the end of the session does: exactly what a close request does (trim
// the history, save). True when the session may end. When the save fails, the error box is
// shown if `mayInteract` grants it, and the session end is refused.
bool SaveSettingsForSessionEnd(TfmMain& window, const std::function<bool()>& mayInteract);

} // namespace quelmo
