// The class masks of the scan kernels: every kernel against the byte-by-byte reading.
#include "core/web/scankernel.h"
#include "tests/support/scankernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quelmo;

namespace {

ByteClasses::Masks ByteByByte(const std::vector<std::string>& classes, const char* p,
                              std::size_t n) {
    ByteClasses::Masks masks{};
    for (std::size_t c = 0; c < classes.size(); ++c)
        for (std::size_t k = 0; k < n; ++k)
            if (classes[c].find(p[k]) != std::string::npos)
                masks[c] |= std::uint64_t(1) << k;
    return masks;
}

// Sets of classes: the stylesheet scan's (told apart by halves), fewer classes, a byte in two
// classes, bytes past 0x7f, and classes that are not told apart by halves.
const std::vector<std::vector<std::string>>& ClassSets() {
    static const std::vector<std::vector<std::string>> sets = {
        {"{}", ";", "\"", "'", "/", "\\", "(", "\n\r\f"},
        {"<", "&"},
        {"ab", "b", std::string("\x80\xff", 2), std::string(1, '\0')},
        {"{};", "=", "\"'"}, // ';' and '=' share their high half and '}' and '=' their low one
        // More bytes than the compare kernel takes, not told apart by halves either.
        {"abcdefghij", "klmnopq", "=;"},
    };
    return sets;
}

ByteClasses Make(const std::vector<std::string>& c, ScanKernel kernel) {
    switch (c.size()) {
    case 2:
        return ByteClasses({c[0], c[1]}, kernel);
    case 3:
        return ByteClasses({c[0], c[1], c[2]}, kernel);
    case 4:
        return ByteClasses({c[0], c[1], c[2], c[3]}, kernel);
    default:
        return ByteClasses({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}, kernel);
    }
}

TEST(ByteClasses, EveryKernelGivesTheMasksByteByByte) {
    std::mt19937 rng(1812);
    for (const auto& classes : ClassSets()) {
        std::string alphabet;
        for (const std::string& c : classes)
            alphabet += c;
        alphabet += "a-=+*,;x 0[|";
        for (ScanKernel kernel : test::AvailableScanKernels()) {
            const ByteClasses set = Make(classes, kernel);
            for (int round = 0; round < 2000; ++round) {
                std::string bytes(3 * 64 + 8, ' ');
                for (char& b : bytes)
                    b = round % 4 == 0 ? static_cast<char>(rng())
                                       : alphabet[rng() % alphabet.size()];
                const std::size_t at = rng() % 8;
                ByteClasses::Masks got;
                set.Mask64(bytes.data() + at, got);
                ASSERT_EQ(got, ByteByByte(classes, bytes.data() + at, 64)) << classes[0];
                ByteClasses::Masks blocks[3];
                set.MaskBlocks(bytes.data() + at, 3, blocks);
                for (std::size_t b = 0; b < 3; ++b)
                    ASSERT_EQ(blocks[b], ByteByByte(classes, bytes.data() + at + 64 * b, 64));
                const std::size_t n = rng() % 64;
                set.MaskTail(bytes.data() + at, n, got);
                ASSERT_EQ(got, ByteByByte(classes, bytes.data() + at, n));
            }
        }
    }
}

TEST(ByteClasses, TellsWhetherTheHalvesTellTheClassesApart) {
    // The stylesheet scan's classes; '(', ')', '[' and ']' in one class would not be.
    EXPECT_TRUE(ByteClasses({"{}[]", ";", "\"", "'", "/", "\\", "()", "\n\r\f"}).ByHalves());
    EXPECT_FALSE(ByteClasses({"{}", ";", "\"", "'", "/", "\\", "()[]", "\n\r\f"}).ByHalves());
    // '=' (0x3d) would be taken for ';' (0x3b) by its high half and for '}' by its low one.
    const ByteClasses apart({"{};", "="}, ScanKernel::Best);
    EXPECT_FALSE(apart.ByHalves());
    // Such classes have their bytes compared one by one where the processor can (every x86-64
    // can), and are read byte by byte where they hold too many bytes for that.
#if defined(__SSE2__)
    EXPECT_EQ(apart.Kernel(), ScanKernel::Sse2);
#else
    EXPECT_EQ(apart.Kernel(), ScanKernel::Portable);
#endif
    EXPECT_EQ(ByteClasses({"abcdefghij", "klmnopq", "=;"}, ScanKernel::Best).Kernel(),
              ScanKernel::Portable);
}

} // namespace
