#include "core/web/markupblockmasks.h"
#include "tests/support/scankernels.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

using namespace quelmo;

namespace {

TEST(MarkupBlockMasks, EveryKernelBuildsThePortableMasksForEveryByte) {
    // Each byte value at each place of a block, among neighbours that change from block to
    // block, so that a class missed or taken too wide by one kernel shows.
    std::mt19937 rng(64);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int value = 0; value < 256; ++value) {
        for (int round = 0; round < 4; ++round) {
            std::array<char, 64> block{};
            for (char& c : block)
                c = static_cast<char>(round == 0 ? value : byte(rng));
            block[static_cast<std::size_t>((value + 17 * round) % 64)] = static_cast<char>(value);
            const auto want = MarkupBlockMasks::Of(block.data(), ScanKernel::Portable);
            for (ScanKernel kernel : test::AvailableScanKernels())
                ASSERT_EQ(MarkupBlockMasks::Of(block.data(), kernel), want)
                    << "kernel " << int(kernel) << ", byte " << value << ", round " << round;
        }
    }
}

TEST(MarkupBlockMasks, ThePortableMasksFollowTheClassTable) {
    // A block of the 64 bytes from `first` on, for every byte value: each mask holds the
    // places of its class's bytes and nothing else.
    struct Case {
        std::uint64_t MarkupBlockMasks::*mask;
        std::string_view bytes; // the class's bytes among the printable ones and the controls
    };
    const Case cases[] = {
        {&MarkupBlockMasks::lt, "<"},
        {&MarkupBlockMasks::gt, ">"},
        {&MarkupBlockMasks::double_, "\""},
        {&MarkupBlockMasks::single, "'"},
        {&MarkupBlockMasks::eq, "="},
        {&MarkupBlockMasks::slash, "/"},
        {&MarkupBlockMasks::t, "tT"},
        {&MarkupBlockMasks::b, "bB"},
        {&MarkupBlockMasks::space, " \t\n\f\r"},
        {&MarkupBlockMasks::nameFirst, "stblhxinpSTBLHXINP"},
        {&MarkupBlockMasks::nameSecond, "tceioamflTCEIOAMFL"},
    };
    for (int first = 0; first < 256; first += 64) {
        std::array<char, 64> block{};
        for (int k = 0; k < 64; ++k)
            block[static_cast<std::size_t>(k)] = static_cast<char>(first + k);
        const MarkupBlockMasks m = MarkupBlockMasks::Of(block.data(), ScanKernel::Portable);
        for (const Case& c : cases) {
            std::uint64_t want = 0;
            for (char byte : c.bytes) {
                const int at = static_cast<unsigned char>(byte) - first;
                if (at >= 0 && at < 64)
                    want |= std::uint64_t(1) << at;
            }
            EXPECT_EQ(m.*c.mask, want) << "bytes " << c.bytes << " from " << first;
        }
        std::uint64_t letters = 0, steps = 0;
        for (int k = 0; k < 64; ++k) {
            const char byte = block[static_cast<std::size_t>(k)];
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
                letters |= std::uint64_t(1) << k;
            if (first + k <= ' ' || std::string_view("/=>\"'").find(byte) != std::string_view::npos)
                steps |= std::uint64_t(1) << k;
        }
        EXPECT_EQ(m.letter, letters) << "from " << first;
        EXPECT_EQ(m.steps, steps) << "from " << first;
    }
}

TEST(MarkupBlockMasks, BothPrefixXorsGiveTheRunsBetweenQuotes) {
    // The carry-less form runs only where the processor has the instruction (the wide kernels
    // fall back to SSE2 without it), so it is held to the definition only there.
#if defined(__x86_64__) || defined(__i386__)
    const bool carryless = CarrylessMultiplyAvailable();
#endif
    std::mt19937_64 rng(19);
    std::vector<std::uint64_t> values = {
        0, 1, ~std::uint64_t(0), std::uint64_t(1) << 63, 0x8000000000000001, 0x5555555555555555};
    for (int k = 0; k < 10000; ++k)
        values.push_back(rng() & rng()); // sparse, as quotes are
    for (std::uint64_t m : values) {
        std::uint64_t want = 0;
        bool odd = false;
        for (int bit = 0; bit < 64; ++bit) {
            odd ^= ((m >> bit) & 1) != 0;
            want |= std::uint64_t(odd) << bit;
        }
        ASSERT_EQ(PrefixXor(m), want) << m;
#if defined(__x86_64__) || defined(__i386__)
        if (carryless)
            ASSERT_EQ(PrefixXorCarryless(m), want) << m;
#endif
    }
}

} // namespace
