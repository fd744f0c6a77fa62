// Feeds media query lists and @supports conditions of random depth to their readers and holds
// them to their bound: the work (counted in steps, never timed) stays within a constant times
// the text's length, however the parentheses nest, close or fail to close.
//
// The input's first two bytes give a depth (up to 64 Ki levels); each following byte picks what
// opens a level, and the rest of the input stands innermost. Levels are then closed, all, some
// or with the wrong kind of bracket, as the bytes say. The input also goes through as it is.
#include "core/web/mediaquery.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quelmo;

namespace {

constexpr std::string_view kOpeners[] = {
    "(",
    "((",
    "not (",
    "(a) and (",
    "(b) or (",
    "screen and (",
    "f(",
    "[",
    "{",
    "( ",
    "(min-width: 1px) and (",
    "selector(",
    "(color: red) or (",
};
constexpr std::string_view kClosers[] = {")", ") ", "]", "}", ""};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void HoldToTheBound(std::string_view text) {
    // A small constant covers the steps a text of a few bytes takes on its own.
    const std::size_t bound = kConditionStepsPerByte * text.size() + 16;
    ConditionWork media;
    MediaQueryListMatches(text, {}, &media);
    Check(media.steps <= bound);
    ConditionWork supports;
    SupportsConditionMatches(
        text, [](std::string_view, std::string_view) { return true; }, &supports);
    Check(supports.steps <= bound);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    HoldToTheBound(input);
    if (size < 3)
        return 0;
    const std::size_t depth = (std::size_t(data[0]) << 8 | data[1]) + 1;
    const std::uint8_t shape = data[2];
    const std::string_view inner = input.substr(3);
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        const std::uint8_t pick = inner.empty() ? shape : std::uint8_t(inner[level % inner.size()]);
        text += kOpeners[(pick + shape) % std::size(kOpeners)];
    }
    text += inner;
    // Close every level, half of them, or with a bracket picked by the shape.
    const std::size_t closed = shape & 1 ? depth : depth / 2;
    for (std::size_t level = 0; level < closed; ++level)
        text += kClosers[shape & 2 ? (shape >> 2) % std::size(kClosers) : 0];
    HoldToTheBound(text);
    return 0;
}
