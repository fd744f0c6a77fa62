/*
 * Turns text into one 64-bit mask per byte class, 64 bytes at a time, with whichever kernel the
 * processor and the classes permit. The ByteClasses constructor fills the tables of every kernel
 * (classes by byte, classes by half, bytes to compare) and settles kernel_ once, so MaskBlocks
 * only has to switch on it. The AVX kernels are compiled for instruction sets the processor may
 * lack, so they must be reached only through that choice. Mask64 is MaskBlocks for one block,
 * while MaskTail takes the portable loop, which reads no byte past the given length.
 */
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

// Clearing the lowest set bit with c &= c - 1 makes the inner loop run once per class of the byte:
// classes 0b101 at k = 3 set bit 3 of masks[0], then of masks[2]. n must not exceed 64, or the
// shift by k would be undefined.
void ClassMasksPortable(const std::array<std::uint8_t, 256>& classesOf, const char* p,
                        std::size_t n, ByteClasses::Masks& masks) {
    masks.fill(0);
    for (std::size_t k = 0; k < n; ++k)
        for (unsigned c = classesOf[static_cast<unsigned char>(p[k])]; c != 0; c &= c - 1)
            masks[static_cast<std::size_t>(__builtin_ctz(c))] |= std::uint64_t(1) << k;
}

#if defined(__SSE2__)
// One compare per byte of the classes, per 16 bytes: for processors without a byte look-up, and
// for classes that a byte's halves do not tell apart.
void ClassMasksSse2(const std::array<char, ByteClasses::kMaxCompareBytes>& bytes,
                    const std::array<std::uint8_t, ByteClasses::kMaxCompareBytes>& classesOf,
                    std::size_t count, const char* p, std::size_t blocks,
                    ByteClasses::Masks* masks) {
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        ByteClasses::Masks& m = masks[b];
        m.fill(0);
        for (int quarter = 0; quarter < 4; ++quarter) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * quarter));
            for (std::size_t i = 0; i < count; ++i) {
                // The 16 hit bits are widened to 64 before the shift, because the last quarter
                // moves them up by 48.
                const auto hits = std::uint64_t(std::uint32_t(_mm_movemask_epi8(
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(bytes[i])))))
                                  << (16 * quarter);
                for (unsigned c = classesOf[i]; c != 0; c &= c - 1)
                    m[static_cast<std::size_t>(__builtin_ctz(c))] |= hits;
            }
        }
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// A byte's classes are those its low half allows and its high half allows: two table look-ups
// (pshufb) per 32 bytes, then one mask per class from its bit, moved to the sign bit.
__attribute__((target("avx2"))) void ClassMasksAvx2(const std::array<std::uint8_t, 16>& low,
                                                    const std::array<std::uint8_t, 16>& high,
                                                    const char* p, std::size_t count,
                                                    ByteClasses::Masks* blocks) {
    // The AVX2 shuffle looks up within each 128-bit lane, so both lanes need their own copy of the
    // 16-entry table.
    const __m256i lowTable =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low.data())));
    const __m256i highTable =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high.data())));
    const __m256i halfMask = _mm256_set1_epi8(0x0f);
    for (std::size_t b = 0; b < count; ++b, p += 64) {
        ByteClasses::Masks& masks = blocks[b];
        masks.fill(0);
        for (int half = 0; half < 2; ++half) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
            // The mask also clears the top bit of each index, without which the shuffle would give
            // 0 for bytes from 0x80 up.
            const __m256i lows = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(v, halfMask));
            // There is no shift by bytes, so 16-bit units are shifted and the mask removes the
            // bits that came in from the neighbouring byte.
            const __m256i highs =
                _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(v, 4), halfMask));
            __m256i classes = _mm256_and_si256(lows, highs);
            // The movemask reads sign bits only, so class 7 comes first and each doubling lifts
            // the next lower class into place; the loop has to count down.
            for (int c = 7; c >= 0; --c) {
                // The movemask returns an int that is negative when the last byte hits. Going
                // through uint32_t keeps its sign from filling the upper 32 bits.
                masks[static_cast<std::size_t>(c)] |=
                    std::uint64_t(std::uint32_t(_mm256_movemask_epi8(classes))) << (32 * half);
                classes = _mm256_add_epi8(classes, classes); // the next class's bit to the sign
            }
        }
    }
}

__attribute__((target("avx512f,avx512bw"))) void
ClassMasksAvx512(const std::array<std::uint8_t, 16>& low, const std::array<std::uint8_t, 16>& high,
                 const char* p, std::size_t count, ByteClasses::Masks* blocks) {
    // (The masked broadcast: the plain one leaves an undefined source that GCC warns about.)
    const __m512i lowTable = _mm512_maskz_broadcast_i32x4(
        0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(low.data())));
    const __m512i highTable = _mm512_maskz_broadcast_i32x4(
        0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(high.data())));
    const __m512i halfMask = _mm512_set1_epi8(0x0f);
    for (std::size_t b = 0; b < count; ++b, p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i classes = _mm512_and_si512(
            _mm512_shuffle_epi8(lowTable, _mm512_and_si512(v, halfMask)),
            _mm512_shuffle_epi8(highTable, _mm512_and_si512(_mm512_srli_epi16(v, 4), halfMask)));
        // The test yields a whole 64-bit mask per class, and all eight are assigned, so the blocks
        // need no clearing first.
        for (int c = 0; c < 8; ++c)
            blocks[b][static_cast<std::size_t>(c)] =
                _mm512_test_epi8_mask(classes, _mm512_set1_epi8(static_cast<char>(1 << c)));
    }
}
#endif

} // namespace

bool CarrylessMultiplyAvailable() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul");
#else
    return false;
#endif
}

// Sse2 is answered by how the build was compiled, the wider kernels by asking the processor at run
// time.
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

// A kernel named outright comes back unchecked, so a caller must still ask ScanKernelAvailable
// before using it, as the ByteClasses constructor does.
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

ByteClasses::ByteClasses(std::initializer_list<std::string_view> classes, ScanKernel kernel) {
    std::uint8_t bit = 1;
    for (std::string_view bytes : classes) {
        if (bit == 0)
            break; // more than kMaxClasses
        for (char b : bytes) {
            const auto u = static_cast<unsigned char>(b);
            classesOf_[u] |= bit;
            low_[u & 15] |= bit;
            high_[u >> 4] |= bit;
        }
        // After the eighth class the cast cuts 0x100 to 0, which ends the loop above at a ninth.
        bit = static_cast<std::uint8_t>(bit << 1);
    }
    std::size_t distinct = 0;
    for (unsigned u = 0; u < 256; ++u) {
        // The halves fail when their combinations admit a byte that is in no such class. One class
        // of '"' (0x22) and ';' (0x3b) allows low halves 2 and b with high halves 2 and 3, and so
        // also '+' (0x2b) and '2' (0x32).
        if ((low_[u & 15] & high_[u >> 4]) != classesOf_[u])
            byHalves_ = false;
        if (classesOf_[u] != 0) {
            if (distinct < kMaxCompareBytes) {
                compareBytes_[distinct] = static_cast<char>(u);
                compareClasses_[distinct] = classesOf_[u];
            }
            // Counting goes on past the array's capacity, so that the choice of kernel below can
            // tell that the bytes did not all fit.
            ++distinct;
        }
    }
    compareCount_ = distinct;
    kernel_ = ResolveScanKernel(kernel);
    if (!ScanKernelAvailable(kernel_))
        kernel_ = ScanKernel::Portable;
    // The wide kernels look bytes up by their halves; where the halves cannot tell the classes
    // apart, and on SSE2, which has no byte look-up, each byte of the classes is compared.
    const bool wide = kernel_ == ScanKernel::Avx2 || kernel_ == ScanKernel::Avx512;
    // SSE2 is kept only when every distinct byte was stored, which is what makes compareCount_ a
    // valid bound for its loop.
    if ((wide && !byHalves_) || kernel_ == ScanKernel::Sse2)
        kernel_ = distinct <= kMaxCompareBytes ? ScanKernel::Sse2 : ScanKernel::Portable;
}

void ByteClasses::Mask64(const char* p, Masks& masks) const {
    MaskBlocks(p, 1, &masks);
}

void ByteClasses::MaskBlocks(const char* p, std::size_t count, Masks* masks) const {
    switch (kernel_) {
#if defined(__x86_64__) || defined(__i386__)
    case ScanKernel::Avx2:
        return ClassMasksAvx2(low_, high_, p, count, masks);
    case ScanKernel::Avx512:
        return ClassMasksAvx512(low_, high_, p, count, masks);
#endif
#if defined(__SSE2__)
    case ScanKernel::Sse2:
        return ClassMasksSse2(compareBytes_, compareClasses_, compareCount_, p, count, masks);
#endif
    // A kernel_ that this build has no case for also lands here and gets the same masks.
    default:
        for (std::size_t b = 0; b < count; ++b)
            ClassMasksPortable(classesOf_, p + 64 * b, 64, masks[b]);
    }
}

// An n above 64 is cut to 64, which keeps the shifts in range; with n = 0 nothing is read and
// every mask is 0.
void ByteClasses::MaskTail(const char* p, std::size_t n, Masks& masks) const {
    ClassMasksPortable(classesOf_, p, n < 64 ? n : 64, masks);
}

} // namespace quelmo
