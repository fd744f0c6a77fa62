/*
 * Checks that the scan kernels turn a block of 64 bytes into the same bit masks as a plain loop
 * over the bytes. Probe builds four masks with one kernel's lanes, the wrappers after it give the
 * instantiations one signature, and Kernels() lists those this machine can run. The tests compare
 * them with Expected() over Blocks(), then check tails shorter than a block and how a requested
 * kernel resolves.
 */
#include "core/web/scankernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace quelmo;

namespace {

constexpr char kStops[] = "{};\"'/\\(";

// What each building block gives for a block of 64 bytes: '<', bytes up to ' ' (unsigned),
// 't' or 'T' by folding, and a set of eight bytes.
using Masks = std::array<std::uint64_t, 4>;

template <ScanKernel K> struct Probe {
    static QUELMO_SCAN_INLINE Masks Of(const char* p) {
        using L = ScanLanes<K>;
        const auto lt = L::Splat('<');
        const auto top = L::Splat(' ');
        const auto bit5 = L::Splat(0x20);
        const auto t = L::Splat('t');
        Masks out{};
        // Each round fills kWidth bits of the masks: lanes of 16 bytes would take four rounds, at
        // shifts 0, 16, 32 and 48.
        for (unsigned at = 0; at < 64; at += L::kWidth) {
            const auto x = L::Load(p + at);
            out[0] |= L::Bits(L::Eq(x, lt)) << at;
            out[1] |= L::Bits(L::AtMost(x, top)) << at;
            // Setting bit 5 turns 'T' (0x54) into 't' (0x74), and no third byte value ends up
            // there.
            out[2] |= L::Bits(L::Eq(L::Or(x, bit5), t)) << at;
        }
        const ScanByteSet<K, sizeof kStops - 1> stops(kStops);
        out[3] = stops.Mask64(p);
        return out;
    }
};
#pragma GCC diagnostic pop

Masks OfPortable(const char* p) {
    return Probe<ScanKernel::Portable>::Of(p);
}
Masks OfSse2(const char* p) {
    return Probe<ScanKernel::Sse2>::Of(p);
}
#if defined(QUELMO_SCAN_X86)
// Flatten pulls the probe's calls into this function, so that they are compiled for the AVX2
// target it declares.
__attribute__((target("avx2"), flatten)) Masks OfAvx2(const char* p) {
    return Probe<ScanKernel::Avx2>::Of(p);
}
#else
Masks OfAvx2(const char* p) {
    return Probe<ScanKernel::Portable>::Of(p);
}
#endif

// The masks as the rules say, a byte at a time.
Masks Expected(const char* p) {
    Masks out{};
    for (unsigned k = 0; k < 64; ++k) {
        const char c = p[k];
        out[0] |= std::uint64_t(c == '<') << k;
        // Without the cast, a byte such as 0x80 would be negative where char is signed and would
        // count as below the space.
        out[1] |= std::uint64_t(static_cast<unsigned char>(c) <= 0x20) << k;
        out[2] |= std::uint64_t((c | 0x20) == 't') << k;
        // strchr also finds the terminating zero when asked for it, so a zero byte is ruled out
        // first.
        out[3] |= std::uint64_t(c != '\0' && std::strchr(kStops, c) != nullptr) << k;
    }
    return out;
}

struct Kernel {
    ScanKernel kernel;
    Masks (*of)(const char*);
};

std::vector<Kernel> Kernels() {
    std::vector<Kernel> kernels;
    // A kernel that is not available is left out, since its probe could run instructions the
    // processor lacks.
    for (const Kernel& k : {Kernel{ScanKernel::Portable, OfPortable},
                            Kernel{ScanKernel::Sse2, OfSse2}, Kernel{ScanKernel::Avx2, OfAvx2}})
        if (ScanKernelAvailable(k.kernel))
            kernels.push_back(k);
    return kernels;
}

// Blocks that hold every byte value (the high ones included, which a signed comparison would
// take for small), and text as the scans meet it.
std::vector<std::string> Blocks() {
    std::vector<std::string> blocks;
    for (int first = 0; first < 256; first += 64) {
        std::string b;
        for (int c = first; c < first + 64; ++c)
            b += static_cast<char>(c);
        blocks.push_back(b);
    }
    blocks.push_back(std::string(64, ' '));
    blocks.push_back(std::string(64, 'x'));
    for (std::string text :
         {"<TD Text=\"a\" bgcolor=#fff>t\tT\r\n\f<!-- x --></td><p title='z'>\x80\xff\xa0\x9f",
          ".a{color:url(\"/b.png\");}/* c */@media (x){\\66 oo;'q'}\xef\xbb\xbf\x7f\x01 !?"}) {
        text.resize(64, '\x20');
        blocks.push_back(text);
    }
    return blocks;
}

TEST(ScanKernel, EveryKernelsBlocksGiveTheRulesMasks) {
    for (const std::string& block : Blocks()) {
        const Masks want = Expected(block.data());
        for (const Kernel& k : Kernels())
            EXPECT_EQ(k.of(block.data()), want) << "kernel " << int(k.kernel);
    }
}

TEST(ScanKernel, TailMaskReadsOnlyItsBytesAndAgreesWithTheBlock) {
    const std::string block = Blocks()[5];
    const ScanByteSet<ScanKernel::Portable, sizeof kStops - 1> stops(kStops);
    const std::uint64_t whole = Expected(block.data())[3];
    for (std::size_t n = 0; n < 64; ++n) {
        // Exactly n bytes on the heap: a read past them is a fault under the sanitizers.
        const std::vector<char> bytes(block.begin(), block.begin() + static_cast<long>(n));
        // Keeps the low n bits: n = 3 shifts by 61 and leaves 7. Zero is handled apart because a
        // shift by 64 is undefined.
        const std::uint64_t low = n == 0 ? 0 : (~std::uint64_t(0) >> (64 - n));
        EXPECT_EQ(stops.MaskTail(bytes.data(), n), whole & low) << n;
    }
}

TEST(ScanKernel, ResolvesToOneAvailableKernel) {
    const ScanKernel best = ResolveScanKernel(ScanKernel::Best);
    EXPECT_NE(best, ScanKernel::Best);
    EXPECT_TRUE(ScanKernelAvailable(best));
    // A kernel that is not available falls back to Portable, not to the next best one.
    for (ScanKernel k : {ScanKernel::Portable, ScanKernel::Sse2, ScanKernel::Avx2})
        EXPECT_EQ(ResolveScanKernel(k), ScanKernelAvailable(k) ? k : ScanKernel::Portable);
}

} // namespace
