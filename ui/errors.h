#pragma once
// What can go wrong in each area of the window, as values. The texts the user reads for them are
// made in one place, errortexts.h.

#include <string>

namespace quelmo {

// The clipboard did not take our text: another program holds it, or there is none.
enum class ClipboardError { Refused };

// The settings file could not be written (its folder, its kind or the disk refused); `path` is
// the file as the window names it.
struct SettingsError {
    enum class Kind { NotWritable };
    Kind kind = Kind::NotWritable;
    std::string path;
};

} // namespace quelmo
