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

// AVX-512 with byte compares into 64-bit masks (the BW part).
bool Avx512Available() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

std::uint64_t MaskPortable(const std::array<bool, 256>& member, const char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < n; ++k)
        m |= std::uint64_t(member[static_cast<unsigned char>(p[k])]) << k;
    return m;
}

#if defined(__SSE2__)
std::uint64_t MaskSse2(const std::array<char, ByteSet::kMaxBytes>& bytes, const char* p) {
    __m128i want[ByteSet::kMaxBytes];
    for (std::size_t b = 0; b < ByteSet::kMaxBytes; ++b)
        want[b] = _mm_set1_epi8(bytes[b]);
    std::uint64_t m = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * quarter));
        __m128i hit = _mm_cmpeq_epi8(v, want[0]);
        for (std::size_t b = 1; b < ByteSet::kMaxBytes; ++b)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, want[b]));
        m |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(hit))) << (16 * quarter);
    }
    return m;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) std::uint64_t
MaskAvx2(const std::array<char, ByteSet::kMaxBytes>& bytes, const char* p) {
    __m256i want[ByteSet::kMaxBytes];
    for (std::size_t b = 0; b < ByteSet::kMaxBytes; ++b)
        want[b] = _mm256_set1_epi8(bytes[b]);
    std::uint64_t m = 0;
    for (int half = 0; half < 2; ++half) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
        __m256i hit = _mm256_cmpeq_epi8(v, want[0]);
        for (std::size_t b = 1; b < ByteSet::kMaxBytes; ++b)
            hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, want[b]));
        m |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hit))) << (32 * half);
    }
    return m;
}

__attribute__((target("avx512f,avx512bw"))) std::uint64_t
MaskAvx512(const std::array<char, ByteSet::kMaxBytes>& bytes, const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    std::uint64_t m = 0;
    for (std::size_t b = 0; b < ByteSet::kMaxBytes; ++b)
        m |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(bytes[b]));
    return m;
}
#endif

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
    case ScanKernel::Avx512:
        return Avx512Available();
    }
    return false;
}

ScanKernel ResolveScanKernel(ScanKernel kernel) {
    if (kernel != ScanKernel::Best)
        return kernel;
    if (Avx512Available())
        return ScanKernel::Avx512;
    if (Avx2Available())
        return ScanKernel::Avx2;
#if defined(__SSE2__)
    return ScanKernel::Sse2;
#else
    return ScanKernel::Portable;
#endif
}

ByteSet::ByteSet(std::string_view bytes, ScanKernel kernel) {
    kernel_ = ResolveScanKernel(kernel);
    if (!ScanKernelAvailable(kernel_))
        kernel_ = ScanKernel::Portable;
    // Unused lanes repeat the first byte, so that they add nothing to the set.
    bytes_.fill(bytes.empty() ? '\0' : bytes[0]);
    for (std::size_t b = 0; b < bytes.size() && b < kMaxBytes; ++b) {
        bytes_[b] = bytes[b];
        member_[static_cast<unsigned char>(bytes[b])] = true;
    }
}

std::uint64_t ByteSet::Mask64(const char* p) const {
    switch (kernel_) {
#if defined(__x86_64__) || defined(__i386__)
    case ScanKernel::Avx2:
        return MaskAvx2(bytes_, p);
    case ScanKernel::Avx512:
        return MaskAvx512(bytes_, p);
#endif
#if defined(__SSE2__)
    case ScanKernel::Sse2:
        return MaskSse2(bytes_, p);
#endif
    default:
        return MaskPortable(member_, p, 64);
    }
}

std::uint64_t ByteSet::MaskTail(const char* p, std::size_t n) const {
    return MaskPortable(member_, p, n < 64 ? n : 64);
}

} // namespace quelmo
