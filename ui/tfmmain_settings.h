#pragma once

#include "core/settingslocation.h"

#include <string>

namespace quelmo {

class TfmMain;

// The file beside the running executable, or $XDG_CONFIG_HOME/quelmo/quelmo.ini
// (~/.config/quelmo/quelmo.ini) where that one cannot be used; see ChooseSettingsLocation.
SettingsLocation DefaultSettingsLocation();

// What logging out or the end of the session does: exactly what a close request does (trim
// the history, save), with no error box. True when the save succeeded. The window is marked as
// ending with the session, so the close that follows never waits for a save that failed.
bool SaveSettingsForSessionEnd(TfmMain& window);

} // namespace quelmo
