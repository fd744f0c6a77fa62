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
// Read: type and universal selectors (the default namespace: "x" and "*|x" match html and body,
// "|x" matches neither, and a named prefix "ns|x" is invalid, as no @namespace is read), #id,
// .class, attribute selectors with every operator and the i/s flags, :root, :is(), :where(),
// :not() with selector lists (:is/:where forgiving), the descendant and child combinators, and
// the nesting selector '&' when a parent list is given (a nested rule's selectors; one without
// '&' is relative to the parent as CSS nesting says; '&' in a rule that is not nested stands
// for :root with no specificity).
//
// What a static page decides is decided: html is the only child of the document, and body the
// second and last child of html, with head first (so body is :last-child, :nth-child(2), and
// first, last and only of its type); :lang() and :dir() from the lang and dir attributes (body
// inherits html's); :empty is false, :defined true, :read-only true unless contenteditable.
// Pseudo-classes of user action, links, forms, media and the like (:hover, :focus, :visited,
// :checked, :target, :has(), ...) parse and never match; pseudo-elements (::before, legacy
// :before, any ::-webkit-*) parse and never match; an unknown pseudo-class or a malformed
// selector makes the list invalid. Attribute names are ASCII case-insensitive, values
// case-sensitive except with the i flag and for the attributes HTML compares without case
// (type, lang, dir, rel, media, ...: kCaseInsensitiveAttributes in selector.cpp); ids and
// classes are case-sensitive (a standards-mode page). Body's previous sibling, head, is not
// modelled, so a sibling combinator never matches.
//
// Cost: a list whose every subject names another element type ("ul li a, .nav p") is answered
// "none" from one scan of its bytes, before any token or tree is made; such a list comes back
// as std::nullopt whether or not it is valid, as it styles neither element (a rule nested in
// it can then only matter through :not(&), which is not read for it). Other lists are
// tokenized once and keep one small vector per complex selector; '&' shares its parent's tree
// rather than copying it. A list nested too deep (kMaxDepth functional pseudo-classes) or whose
// matching would cost more than kMaxCost steps is invalid, which keeps both bounded.
class SelectorList {
public:
    // The whole prelude text at most this long is read; a longer one is invalid.
    static constexpr std::size_t kMaxText = 4096;
    static constexpr int kMaxDepth = 32;
    static constexpr std::uint64_t kMaxCost = 1u << 16;

    static std::optional<SelectorList> Parse(std::string_view prelude,
                                             const SelectorList* parent = nullptr);
    // Whether the text is a valid selector list, whatever it matches (for @supports selector()).
    static bool IsValid(std::string_view text);
    // Whether one scan of the bytes shows that every complex selector's subject names an
    // element other than html and body (Parse then answers none). False where the bytes leave
    // it open (escapes, comments, namespaces, unbalanced brackets).
    static bool SubjectsNameOtherElements(std::string_view text);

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
    struct Data;    // the complex selectors, shared by copies and by '&' of nested lists

private:
    SelectorList();
    std::shared_ptr<const Data> data_;
    std::string text_;
};

} // namespace quelmo
