/*
 * Answers media and supports questions from a small ring of past answers, matched on the kind of
 * question and the exact text, and puts only a miss to real_.
 */
#include "core/web/rememberedconditions.h"

namespace quelmo {

template <class Ask>
bool RememberedConditions::Answer(Question question, std::string_view text, Ask ask) const {
    if (text.size() > kMaxText)
        return ask();
    // An unused slot holds Question::None, so even an empty text cannot match it.
    for (const Slot& slot : slots_)
        if (slot.question == question && slot.text == text)
            return slot.answer;
    const bool answer = ask();
    Slot& slot = slots_[next_];
    next_ = (next_ + 1) % kSlots;
    slot.question = question;
    slot.answer = answer;
    slot.text.assign(text);
    return answer;
}

bool RememberedConditions::MediaMatches(std::string_view list) const {
    return Answer(Question::Media, list, [&] { return real_->MediaMatches(list); });
}

bool RememberedConditions::SupportsMatches(std::string_view condition) const {
    return Answer(Question::Supports, condition, [&] { return real_->SupportsMatches(condition); });
}

} // namespace quelmo
