#pragma once
// What can go wrong in each area of the window, as values. The texts the user reads for them are
// made in one place, errortexts.h.

#include <QString>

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

// The desktop portal gave no colour from the screen.
struct PortalError {
    enum class Kind {
        NotOffered, // the desktop offers no colour picking
        CallFailed, // the portal refused the call; `detail` is its D-Bus error text
        NoColour,   // the answer held no readable colour
        Ended,      // the portal ended the pick another way than by a colour or a cancel
    };
    Kind kind = Kind::NotOffered;
    QString detail;
};

} // namespace quelmo
