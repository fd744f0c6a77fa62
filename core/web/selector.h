#pragma once

#include "core/web/element.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// Selectors Level 4 specificity: (ids, classes/attributes/pseudo-classes, types).
struct Specificity {
    std::uint32_t ids = 0;
    std::uint32_t classes = 0;
    std::uint32_t types = 0;
    auto operator<=>(const Specificity&) const = default;
};

// The element a rule may style.
enum class Subject { Html, Body };

// A selector list as a style rule's prelude writes it, read for the page's html and body:
//
//     std::optional<SelectorList> list = SelectorList::Parse(prelude, parent);
//     if (!list) drop the rule (an invalid selector invalidates the whole list, as in CSS);
//     if (auto s = list->Match(Subject::Body, elements)) the rule styles body with specificity *s
//
// Read: type and universal selectors (with the default namespace only), #id, .class, attribute
// selectors with every operator and the i/s flags, :root, :is(), :where(), :not() with selector
// lists (:is/:where forgiving), the descendant and child combinators, and the nesting selector
// '&' when a parent list is given (a nested rule's selectors; one without '&' is relative to
// the parent as CSS nesting says). Other known pseudo-classes parse and never match here
// (:hover, :focus, :has(), ...); pseudo-elements parse and never match (their subject is not
// html or body); an unknown pseudo-class or a malformed selector makes the list invalid.
// Html is the root and body its child; body's previous sibling (head) is not modelled, so a
// sibling combinator never matches. Cost: Parse allocates only for what it keeps, and a list
// whose every subject names another element type is rejected without building the tree.
class SelectorList {
public:
    // The whole prelude text at most this long is read; a longer one is invalid.
    static constexpr std::size_t kMaxText = 4096;

    static std::optional<SelectorList> Parse(std::string_view prelude,
                                             const SelectorList* parent = nullptr);

    // The greatest specificity among the list's complex selectors that match the subject, or
    // none when none matches. Body is matched only when `elements.bodyKnown`; before that
    // Match(Subject::Body) answers none and MayMatchBody says whether to keep the rule until
    // the body tag is read.
    std::optional<Specificity> Match(Subject subject, const PageElements& elements) const;
    // False when no complex selector can match body whatever its attributes (a subject of
    // another type, a pseudo-element, a non-matching pseudo-class, a sibling combinator...).
    bool MayMatchBody(const PageElements& elements) const;
    // False when no complex selector can match html.
    bool MayMatchHtml() const;

    // The selector text as written, white space collapsed, for telling the user which rule won.
    const std::string& Text() const { return text_; }

    SelectorList(const SelectorList&);
    SelectorList& operator=(const SelectorList&);
    SelectorList(SelectorList&&) noexcept;
    SelectorList& operator=(SelectorList&&) noexcept;
    ~SelectorList();

    struct Complex; // defined in selector.cpp

private:
    SelectorList();
    std::vector<std::unique_ptr<Complex>> complex_;
    std::string text_;
};

} // namespace quelmo
