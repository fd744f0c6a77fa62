#pragma once

#include <string>

namespace quelmo {

class TfmMain;

// The settings file beside the running executable.
std::string DefaultSettingsPath();

// What logging out or the end of the session does: exactly what a close request does (trim
// the history, save), with no error box. True when the save succeeded. The window is marked as
// ending with the session, so the close that follows never waits for a save that failed.
bool SaveSettingsForSessionEnd(TfmMain& window);

} // namespace quelmo
