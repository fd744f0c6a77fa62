#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace quelmo {

// How the page and stylesheet scans search their input for the few bytes that matter. Best
// picks the widest the processor has; the others exist so that tests and fuzz targets can hold
// each kernel to the portable one on the same inputs.
enum class ScanKernel { Best, Portable, Sse2, Avx2, Avx512 };

bool ScanKernelAvailable(ScanKernel kernel);
// Best resolved to the widest available kernel; any other kernel as it is.
ScanKernel ResolveScanKernel(ScanKernel kernel);
// Whether the processor multiplies without carries (PCLMULQDQ), which a kernel may use beside
// its own instruction set.
bool CarrylessMultiplyAvailable();

// Up to eight classes of bytes, searched together 64 bytes at a time: one mask per class from
// one read of the bytes.
//
//     const ByteClasses classes({"{}", ";", "\"'"}, kernel);
//     ByteClasses::Masks m;
//     classes.Mask64(p, m);        // bit k of m[c] set where p[k] is in class c
//     or classes.MaskBlocks(p, count, masks) for count blocks of 64 bytes at once
//     tail: classes.MaskTail(p, n, m)
//
// The wide kernels look a byte's class up by its two halves (four bits each) where the classes
// can be told apart so (ByHalves); SSE2, which has no such look-up, and classes the halves do
// not tell apart compare each of at most kMaxCompareBytes bytes of the classes; more take the
// portable kernel. Every kernel gives the same masks.
class ByteClasses {
public:
    static constexpr std::size_t kMaxClasses = 8;
    static constexpr std::size_t kMaxCompareBytes = 16;
    using Masks = std::array<std::uint64_t, kMaxClasses>;

    // At most kMaxClasses classes, each of any bytes; masks of classes not given are 0. An
    // unavailable kernel falls back to the portable one.
    ByteClasses(std::initializer_list<std::string_view> classes,
                ScanKernel kernel = ScanKernel::Best);

    // For the 64 readable bytes at p.
    void Mask64(const char* p, Masks& masks) const;
    // For `count` blocks of 64 readable bytes from p on: masks[b] for p[64 b, 64 b + 64). One
    // call for several blocks lets the reads of one overlap the look-ups of the last.
    void MaskBlocks(const char* p, std::size_t count, Masks* masks) const;
    // For the n < 64 bytes at p (nothing past them is read).
    void MaskTail(const char* p, std::size_t n, Masks& masks) const;

    bool ByHalves() const { return byHalves_; }
    ScanKernel Kernel() const { return kernel_; }

private:
    ScanKernel kernel_;
    bool byHalves_ = true;
    std::array<std::uint8_t, 256> classesOf_{};         // bit c set where the byte is in class c
    std::array<std::uint8_t, 16> low_{};                // classes a byte's low four bits allow
    std::array<std::uint8_t, 16> high_{};               // and its high four bits
    std::array<char, kMaxCompareBytes> compareBytes_{}; // the classes' bytes
    std::array<std::uint8_t, kMaxCompareBytes> compareClasses_{}; // and the classes of each
    std::size_t compareCount_ = 0;
};

} // namespace quelmo
