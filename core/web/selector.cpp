// Stand-in until the selector reading lands: no list parses.
#include "core/web/selector.h"

namespace quelmo {

struct SelectorList::Complex {};

SelectorList::SelectorList() = default;
SelectorList::SelectorList(const SelectorList& other) : text_(other.text_) {}
SelectorList& SelectorList::operator=(const SelectorList& other) {
    text_ = other.text_;
    return *this;
}
SelectorList::SelectorList(SelectorList&&) noexcept = default;
SelectorList& SelectorList::operator=(SelectorList&&) noexcept = default;
SelectorList::~SelectorList() = default;

std::optional<SelectorList> SelectorList::Parse(std::string_view, const SelectorList*) {
    return std::nullopt;
}
std::optional<Specificity> SelectorList::Match(Subject, const PageElements&) const {
    return std::nullopt;
}
bool SelectorList::MayMatchBody(const PageElements&) const {
    return false;
}
bool SelectorList::MayMatchHtml() const {
    return false;
}

} // namespace quelmo
