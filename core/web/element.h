#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelmo {

// What the markup scan keeps of the page's <html> or <body> start tag, for matching selectors:
// the element's name and its attributes in the order written, the first of a repeated name
// winning as HTML says. Names are lower-cased (A-Z only); values are as written with character
// references decoded. Bounded: at most kMaxAttributes attributes and kMaxBytes bytes of names
// and values in all; what is past the bounds is not kept.
struct ElementData {
    static constexpr std::size_t kMaxAttributes = 64;
    static constexpr std::size_t kMaxBytes = 16 * 1024;

    std::string name; // "html" or "body"
    std::vector<std::pair<std::string, std::string>> attributes;

    // The value of an attribute by its lower-case name, or nullptr.
    const std::string* Attribute(std::string_view lowerName) const {
        for (const auto& [n, v] : attributes)
            if (n == lowerName)
                return &v;
        return nullptr;
    }
    // Whether the class attribute holds `cls` among its space-separated words (case-sensitive,
    // as in a standards-mode document).
    bool HasClass(std::string_view cls) const;
    // The id attribute's value, or "" when there is none.
    std::string_view Id() const;

    bool operator==(const ElementData&) const = default;
};

// The two elements whose colours the page gets. html is known from the page's first tags on
// (an <html> tag, or none: then it has no attributes); body only once its tag has been read or
// the page has ended without one.
struct PageElements {
    ElementData html{"html", {}};
    ElementData body{"body", {}};
    bool bodyKnown = false;
};

} // namespace quelmo
