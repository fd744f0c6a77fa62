#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelmo {

// How the page and stylesheet scans search their input for the few bytes that matter. Best
// picks the widest the processor has; the others exist so that tests and fuzz targets can hold
// each kernel to the portable one on the same inputs.
enum class ScanKernel { Best, Portable, Sse2, Avx2, Avx512 };

bool ScanKernelAvailable(ScanKernel kernel);
// Best resolved to the widest available kernel; any other kernel as it is.
ScanKernel ResolveScanKernel(ScanKernel kernel);

// A set of at most kMaxBytes bytes, searched for 64 bytes at a time:
//
//     const ByteSet stops("{};", kernel);
//     for (std::size_t i = 0; i + 64 <= n; i += 64)
//         for (std::uint64_t m = stops.Mask64(p + i); m != 0; m &= m - 1)
//             visit(p[i + __builtin_ctzll(m)]);
//     tail: stops.MaskTail(p + i, n - i)
//
// Every kernel gives the same masks; the choice is made once, at construction.
class ByteSet {
public:
    static constexpr std::size_t kMaxBytes = 8;

    // `bytes` holds 1 to kMaxBytes bytes; an unavailable kernel falls back to the portable one.
    ByteSet(std::string_view bytes, ScanKernel kernel = ScanKernel::Best);

    // Bit k set where p[k] is in the set, for the 64 readable bytes at p.
    std::uint64_t Mask64(const char* p) const;
    // The same for the n < 64 bytes at p (nothing past them is read).
    std::uint64_t MaskTail(const char* p, std::size_t n) const;

    bool Contains(char c) const { return member_[static_cast<unsigned char>(c)]; }
    ScanKernel Kernel() const { return kernel_; }

private:
    ScanKernel kernel_;
    std::array<char, kMaxBytes> bytes_{};
    std::array<bool, 256> member_{};
};

} // namespace quelmo
