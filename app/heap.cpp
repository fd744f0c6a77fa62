#include "app/heap.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quelmo {

// glibc maps blocks over 128 KB straight from the system and gives them back on free, and trims
// the heap top at twice that; a box of megabytes is rebuilt from such blocks on every load and
// tag rebuild, so each time paid for fresh zeroed pages again, and more than in proportion for
// ten megabytes. Up to 32 MB a block now comes from the heap, and up to 128 MB of freed heap is
// kept for reuse.
void KeepLargeAllocationsInHeap() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

} // namespace quelmo
