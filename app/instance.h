#pragma once

namespace quelmo {

// Looks for a top-level window titled "Quelmo" on the X display this process would use. When
// one exists, hands over to it (restores and raises a running copy's main window; a window of
// any other program is left alone) and returns true: this copy must end. Without an X display
// there is nothing to look for and it returns false.
bool HandOverToRunningCopy();

} // namespace quelmo
