#pragma once

#include "core/web/cssconditions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

// Conditions that ask another set of conditions once per text and remember the answer: sites
// repeat the same few @media and @supports conditions hundreds of times in a sheet, and
// reading one again costs far more than finding it among the last few read.
//
//     RememberedConditions remembered(&real);   // `real` must outlive it
//     remembered.MediaMatches(list);            // asks `real` only for a list not seen lately
//
// The answer for a text never changes (the environment is fixed while a page is read), so a
// remembered answer is the one `real` would give. At most kSlots answers are kept, each for a
// text of up to kMaxText bytes (a longer one is asked every time): kSlots x kMaxText bytes at
// most; the oldest answer gives way to a new one.
class RememberedConditions : public CssConditions {
public:
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kMaxText = 256;

    explicit RememberedConditions(const CssConditions* real) : real_(real) {}

    bool MediaMatches(std::string_view list) const override;
    bool SupportsMatches(std::string_view condition) const override;

private:
    enum class Question : std::uint8_t { None, Media, Supports };
    struct Slot {
        Question question = Question::None;
        bool answer = false;
        std::string text;
    };

    template <class Ask> bool Answer(Question question, std::string_view text, Ask ask) const;

    const CssConditions* real_;
    mutable std::array<Slot, kSlots> slots_{};
    mutable std::size_t next_ = 0; // the slot the next new answer takes
};

} // namespace quelmo
