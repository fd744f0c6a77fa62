#pragma once

namespace quelmo {

// Process-wide: call once at start-up, before any window. Keeps the megabytes a large box
// allocates in the heap for the next load instead of handing them back to the system after
// every use.
void KeepLargeAllocationsInHeap();

} // namespace quelmo
