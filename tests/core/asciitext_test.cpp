#include "core/base/asciitext.h"

#include <gtest/gtest.h>

namespace quelmo {
namespace {

// Only A-Z change: UTF-8 bytes and the other punctuation pass through as they are.
TEST(AsciiText, LowerCasesAsciiLettersOnly) {
    EXPECT_EQ(LowerAscii("HTTP://Ex.COM/Ä\xC3\x84@[`{"), "http://ex.com/Ä\xC3\x84@[`{");
    EXPECT_TRUE(EqualsNoCase("Close", "cLOSE"));
    EXPECT_FALSE(EqualsNoCase("close", "closed"));
    EXPECT_FALSE(EqualsNoCase("@", "`")); // differ by bit 5, but are not letters
    EXPECT_TRUE(StartsWithNoCase("HTTPS://a", "https://"));
    EXPECT_FALSE(StartsWithNoCase("http", "https://"));
}

} // namespace
} // namespace quelmo
