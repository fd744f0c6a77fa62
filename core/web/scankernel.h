#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUELMO_SCAN_X86 1
#endif

// The attributes of a building block: always inlined into the search loop that uses it. The
// AVX2 blocks are compiled for AVX2 and cannot be forced into a loop compiled without it: the
// loop that uses them is compiled with target("avx2") and flatten, which inlines them.
#define QUELMO_SCAN_INLINE inline __attribute__((always_inline))
#define QUELMO_SCAN_INLINE_AVX2 inline __attribute__((target("avx2")))

// A 256-bit value passed between inlined blocks changes no ABI that anyone calls.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quelmo {

// How the page and stylesheet scans search their input for the few bytes that matter. Best
// picks the widest the processor has; the others exist so that tests and fuzz targets can hold
// each kernel to the portable one on the same inputs.
enum class ScanKernel { Best, Portable, Sse2, Avx2 };

bool ScanKernelAvailable(ScanKernel kernel);
// Best resolved to the widest available kernel, and an unavailable one to Portable: the one
// kernel a scan then runs.
ScanKernel ResolveScanKernel(ScanKernel kernel);

// The building blocks of a 64-byte search, the same for every kernel: a scan's loop is one
// template over the kernel, and each of its instances gets the same masks.
//
//     template <ScanKernel K> void Loop(const char* p, std::size_t n) {
//         using L = ScanLanes<K>;
//         const auto lt = L::Splat('<');               // constants: once, before the loop
//         for (std::size_t i = 0; i + 64 <= n; i += 64) {
//             std::uint64_t m = 0;
//             for (unsigned at = 0; at < 64; at += L::kWidth)
//                 m |= L::Bits(L::Eq(L::Load(p + i + at), lt)) << at;
//             ...
//
// A lane is "true" when all its bits are set. The AVX2 instance must run inside a function
// compiled for AVX2 (target("avx2"), flatten), and only where ScanKernelAvailable(Avx2) says so.
template <ScanKernel K> struct ScanLanes;

// One byte a lane: what every processor runs.
template <> struct ScanLanes<ScanKernel::Portable> {
    using Vec = std::uint8_t;
    static constexpr unsigned kWidth = 1;
    static QUELMO_SCAN_INLINE Vec Load(const char* p) { return static_cast<Vec>(*p); }
    static QUELMO_SCAN_INLINE Vec Splat(char c) { return static_cast<Vec>(c); }
    static QUELMO_SCAN_INLINE Vec Eq(Vec a, Vec b) { return a == b ? 0xFF : 0; }
    static QUELMO_SCAN_INLINE Vec Or(Vec a, Vec b) { return a | b; }
    // Lanes of x at most top's (as unsigned bytes).
    static QUELMO_SCAN_INLINE Vec AtMost(Vec x, Vec top) { return x <= top ? 0xFF : 0; }
    static QUELMO_SCAN_INLINE std::uint64_t Bits(Vec v) { return v & 1u; }
};

#if defined(__SSE2__)
template <> struct ScanLanes<ScanKernel::Sse2> {
    using Vec = __m128i;
    static constexpr unsigned kWidth = 16;
    static QUELMO_SCAN_INLINE Vec Load(const char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static QUELMO_SCAN_INLINE Vec Splat(char c) { return _mm_set1_epi8(c); }
    static QUELMO_SCAN_INLINE Vec Eq(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
    static QUELMO_SCAN_INLINE Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
    static QUELMO_SCAN_INLINE Vec AtMost(Vec x, Vec top) {
        return _mm_cmpeq_epi8(_mm_min_epu8(x, top), x);
    }
    static QUELMO_SCAN_INLINE std::uint64_t Bits(Vec v) {
        return std::uint32_t(_mm_movemask_epi8(v));
    }
};
#else
// Never available without SSE2: the name runs the portable lanes.
template <> struct ScanLanes<ScanKernel::Sse2> : ScanLanes<ScanKernel::Portable> {};
#endif

#if defined(QUELMO_SCAN_X86)
template <> struct ScanLanes<ScanKernel::Avx2> {
    // Wrapped, so that the blocks built on these pass no bare 256-bit vector between functions
    // compiled without AVX (which clang refuses); once inlined, nothing of the wrapper remains.
    struct Vec {
        __m256i v;
    };
    static constexpr unsigned kWidth = 32;
    static QUELMO_SCAN_INLINE_AVX2 Vec Load(const char* p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    static QUELMO_SCAN_INLINE_AVX2 Vec Splat(char c) { return {_mm256_set1_epi8(c)}; }
    static QUELMO_SCAN_INLINE_AVX2 Vec Eq(Vec a, Vec b) { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
    static QUELMO_SCAN_INLINE_AVX2 Vec Or(Vec a, Vec b) { return {_mm256_or_si256(a.v, b.v)}; }
    static QUELMO_SCAN_INLINE_AVX2 Vec AtMost(Vec x, Vec top) {
        return {_mm256_cmpeq_epi8(_mm256_min_epu8(x.v, top.v), x.v)};
    }
    static QUELMO_SCAN_INLINE_AVX2 std::uint64_t Bits(Vec v) {
        return std::uint32_t(_mm256_movemask_epi8(v.v));
    }
};
#else
// Never available without x86 vectors: the name runs the portable lanes.
template <> struct ScanLanes<ScanKernel::Avx2> : ScanLanes<ScanKernel::Portable> {};
#endif

// A set of N bytes, searched for 64 bytes at a time. Made where the search loop starts, so that
// its constants are built once, not per block:
//
//     const ScanByteSet<K, 8> stops("{};\"'/\\(");
//     for (std::uint64_t m = stops.Mask64(p + i); m != 0; m &= m - 1) ...
template <ScanKernel K, std::size_t N> class ScanByteSet {
    using L = ScanLanes<K>;

public:
    static_assert(N >= 1);
    // The N bytes of a string literal (its terminating NUL is not in the set).
    explicit QUELMO_SCAN_INLINE ScanByteSet(const char (&bytes)[N + 1]) {
        std::memcpy(bytes_, bytes, N);
        for (std::size_t b = 0; b < N; ++b)
            want_[b] = L::Splat(bytes[b]);
    }

    // Bit k set where p[k] is in the set, for the 64 readable bytes at p.
    QUELMO_SCAN_INLINE std::uint64_t Mask64(const char* p) const {
        std::uint64_t m = 0;
        for (unsigned at = 0; at < 64; at += L::kWidth) {
            const typename L::Vec v = L::Load(p + at);
            typename L::Vec hit = L::Eq(v, want_[0]);
            for (std::size_t b = 1; b < N; ++b)
                hit = L::Or(hit, L::Eq(v, want_[b]));
            m |= L::Bits(hit) << at;
        }
        return m;
    }
    // The same for the n < 64 bytes at p (nothing past them is read).
    QUELMO_SCAN_INLINE std::uint64_t MaskTail(const char* p, std::size_t n) const {
        std::uint64_t m = 0;
        for (std::size_t k = 0; k < n && k < 64; ++k)
            m |= std::uint64_t(Contains(p[k])) << k;
        return m;
    }
    QUELMO_SCAN_INLINE bool Contains(char c) const {
        for (std::size_t b = 0; b < N; ++b)
            if (bytes_[b] == c)
                return true;
        return false;
    }

private:
    typename L::Vec want_[N];
    char bytes_[N];
};

} // namespace quelmo

#pragma GCC diagnostic pop
