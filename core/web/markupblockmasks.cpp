/*
 * Builds the class masks of a 64-byte markup block, either from the byte table one byte at a time
 * or through the vector kernel chosen for the request.
 */
#include "core/web/markupblockmasks.h"

namespace quelmo {

MarkupBlockMasks MarkupMasksPortable(const char* block) {
    std::uint64_t masks[kMarkupClassCount] = {};
    for (unsigned k = 0; k < 64; ++k) {
        // Widened to 64 bits so that a class bit can be shifted up to position 63; a '<' at
        // block[2] sets bit 2 of masks[kLtClass].
        const std::uint64_t classes = kMarkupByteClasses[static_cast<unsigned char>(block[k])];
        for (unsigned c = 0; c < kMarkupClassCount; ++c)
            masks[c] |= ((classes >> c) & 1) << k;
    }
    return MarkupBlockMasks::FromClasses(masks);
}

MarkupBlockMasks MarkupBlockMasks::Of(const char* block, ScanKernel kernel) {
    if (!ScanKernelAvailable(kernel))
        kernel = ScanKernel::Portable;
    switch (ResolveScanKernel(kernel)) {
#if defined(__x86_64__) || defined(__i386__)
    case ScanKernel::Avx2:
        return MarkupMasksAvx2(block);
    case ScanKernel::Avx512:
        return MarkupMasksAvx512(block);
#endif
#if defined(__SSE2__)
    case ScanKernel::Sse2:
        return MarkupMasksSse2(block);
#endif
    default:
        return MarkupMasksPortable(block);
    }
}

} // namespace quelmo
