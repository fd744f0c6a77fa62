/*
 * Exercises Result through two small functions, one passing on the other's failure, and then with
 * a move-only value. Values and Failure objects both convert to a Result on return.
 */
#include "core/base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quelmo {
namespace {

enum class ReadError { Empty, TooLong };

// Eight characters still pass; nine are TooLong.
Result<std::string, ReadError> ReadWord(const std::string& text) {
    if (text.empty())
        return Failure(ReadError::Empty);
    if (text.size() > 8)
        return Failure(ReadError::TooLong);
    return text;
}

// Rewraps the error because the two Result types differ; the empty braces mean success.
Result<void, ReadError> Check(const std::string& text) {
    if (auto word = ReadWord(text); !word)
        return Failure(word.error());
    return {};
}

TEST(Result, CarriesTheValueOrTheErrorThroughCallers) {
    const struct {
        std::string text;
        bool ok;
        ReadError error;
    } cases[] = {{"word", true, {}},
                 {"", false, ReadError::Empty},
                 {"far too long", false, ReadError::TooLong}};
    for (const auto& c : cases) {
        const auto word = ReadWord(c.text);
        const auto checked = Check(c.text);
        // ASSERT leaves the test on a mismatch, so the value or error below is read only in the
        // matching state.
        ASSERT_EQ(bool(word), c.ok) << c.text;
        ASSERT_EQ(checked.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*word, c.text);
            EXPECT_EQ(word->size(), c.text.size());
        } else {
            EXPECT_EQ(word.error(), c.error) << c.text;
            EXPECT_EQ(checked.error(), c.error) << c.text;
            EXPECT_EQ(word.value_or("fallback"), "fallback");
        }
    }
}

TEST(Result, HoldsAValueThatCanOnlyMove) {
    Result<std::unique_ptr<int>, ReadError> held = std::make_unique<int>(7);
    ASSERT_TRUE(held);
    // Moving held makes the dereference an rvalue, so the pointer is moved out; a unique_ptr
    // cannot be copied.
    std::unique_ptr<int> taken = *std::move(held);
    EXPECT_EQ(*taken, 7);
}

} // namespace
} // namespace quelmo
