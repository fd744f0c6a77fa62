#pragma once

// The scan kernels this processor can run, the portable one first and Best last, for tests
// that hold every kernel to the portable one.

#include "core/web/scankernel.h"

#include <vector>

namespace quelmo::test {

inline const std::vector<ScanKernel>& AvailableScanKernels() {
    static const std::vector<ScanKernel> kernels = [] {
        std::vector<ScanKernel> k;
        for (ScanKernel kernel : {ScanKernel::Portable, ScanKernel::Sse2, ScanKernel::Avx2,
                                  ScanKernel::Avx512, ScanKernel::Best})
            if (ScanKernelAvailable(kernel))
                k.push_back(kernel);
        return k;
    }();
    return kernels;
}

} // namespace quelmo::test
