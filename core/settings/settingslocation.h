#pragma once

#include <string>

namespace quelmo {

// Where the settings are read at start and written at every close. The choice is made once, at
// start, and holds for the whole run.
struct SettingsLocation {
    std::string load;
    std::string save;
    bool makeFolder = false; // the save's folder is made when missing (the per-user folder)
};

// One file for both, used as it is: its folder is never made.
SettingsLocation FixedSettingsLocation(const std::string& path);

// The file beside the executable is the one for portable use: when it exists and can be
// written, or when it does not exist and the executable's folder can be written. Otherwise the
// settings live in the per-user file, whose folder is made at the first save; when that file
// does not exist yet but the one beside the executable does (a read-only copy), the one beside
// the executable is read as the starting state. Looks at the real folders, as the user running
// the program: for root every folder is writable.
SettingsLocation ChooseSettingsLocation(const std::string& besideExecutable,
                                        const std::string& perUser);

} // namespace quelmo
