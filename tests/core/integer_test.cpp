/*
 * Fixes which texts ReadInteger takes as a number: leading spaces, one optional sign, then decimal
 * digits, or hex digits after a prefix, up to the very end of the text.
 */
#include "core/base/integer.h"

#include <gtest/gtest.h>

#include <optional>

using quelmo::ReadInteger;

// Hex may fill all 32 bits and is read as two's complement, so "$FFFFFFFF" is -1, whereas decimal
// has to fit the signed range.
TEST(ReadInteger, ReadsDecimalAndHexForms) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"0", 0},
        {"7", 7},
        {"   7", 7},
        {"+12", 12},
        {"-12", -12},
        {"007", 7},
        {"$FF", 255},
        {"xff", 255},
        {"XfF", 255},
        {"0xFF", 255},
        {"0XFF", 255},
        {"-$10", -16},
        {" +0x10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$0000000000FF", 255},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadInteger(text), std::optional<std::int32_t>(value)) << '"' << text << '"';
}

TEST(ReadInteger, RejectsEverythingElse) {
    const char* cases[] = {
        "",    " ",   "abc", "12abc", "7 ",         "- 7",         "+",
        "-",   "$",   "0x",  "x",     "2147483648", "-2147483649", "$100000000",
        "1.5", "1e3", "\t7", "0x-1",  "$+1",        "++1",         "0b101",
    };
    for (const char* text : cases)
        EXPECT_EQ(ReadInteger(text), std::nullopt) << '"' << text << '"';
    // With a second argument, that value comes back in place of nullopt.
    EXPECT_EQ(ReadInteger("12abc", 42), 42);
}
