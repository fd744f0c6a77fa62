#include "core/web/scankernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quelmo {

namespace {

bool Avx2Available() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // may run before main, before the library's own set-up
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace

bool ScanKernelAvailable(ScanKernel kernel) {
    switch (kernel) {
    case ScanKernel::Best:
    case ScanKernel::Portable:
        return true;
    case ScanKernel::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case ScanKernel::Avx2:
        return Avx2Available();
    }
    return false;
}

ScanKernel ResolveScanKernel(ScanKernel kernel) {
    if (kernel != ScanKernel::Best)
        return ScanKernelAvailable(kernel) ? kernel : ScanKernel::Portable;
    if (Avx2Available())
        return ScanKernel::Avx2;
#if defined(__SSE2__)
    return ScanKernel::Sse2;
#else
    return ScanKernel::Portable;
#endif
}

} // namespace quelmo
