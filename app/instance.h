#pragma once

#include <xcb/xcb.h>

#include <string_view>

namespace quelmo {

// Looks for a top-level window titled "Quelmo" on the X display this process would use. When
// one exists, hands over to it (restores and raises a running copy's main window; a window of
// any other program is left alone) and returns true: this copy must end. Without an X display
// there is nothing to look for and it returns false.
bool HandOverToRunningCopy();

// The running copy's side on X11, when a copy started by a launcher has handed over: asks the
// window manager to activate `window` on behalf of the user's launch (the time inside the
// launcher's startup id is what focus-stealing prevention compares), and ends the launcher's
// startup feedback for that id, since the copy it started shows no window of its own.
void ActivateForLaunch(xcb_connection_t* conn, xcb_window_t window, std::string_view startupId);

} // namespace quelmo
