#pragma once

#include "core/settings/settingslocation.h"

#include <string>

namespace quelmo {

// The file beside the running executable, or $XDG_CONFIG_HOME/quelmo/quelmo.ini
// (~/.config/quelmo/quelmo.ini) where that one cannot be used; see ChooseSettingsLocation.
SettingsLocation DefaultSettingsLocation();

} // namespace quelmo
