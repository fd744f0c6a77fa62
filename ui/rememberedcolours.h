#pragma once

#include "core/colour/colour.h"

namespace quelmo {

// The two colours the window remembers: set by a colour dialog's OK (and the RGB button for the
// text colour), opened on by the next dialog and kept in the settings file. The window holds the
// one instance; the colour commands and the settings binding are handed it, nothing else.
struct RememberedColours {
    ColourValue textColour = 0;
    ColourValue backgroundColour = 0;
};

} // namespace quelmo
