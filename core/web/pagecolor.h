#pragma once

#include "core/web/scankernel.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quelmo {

// The value of the first attribute of a page for mode 'F' ("text=") or 'B' ("bgcolor="): the
// 9 bytes after the key (or as many as remain), double quotes removed, at most 7 bytes kept.
// The page is compared after lower-casing A-Z only; every other byte, UTF-8 sequences
// included, is compared and returned as it is. Any other mode gives the empty text.
std::string ExtractPageColor(std::string_view page, char mode);

// The same scan over a page that arrives piece by piece, so that the page is never held: it
// keeps a few bytes of state whatever the page's size, and its values equal ExtractPageColor of
// all the pieces joined.
class PageColorScanner {
public:
    explicit PageColorScanner(ScanKernel kernel = ScanKernel::Best);

    void Feed(std::string_view piece);
    // Both values are complete: later pieces cannot change them.
    bool Done() const;
    // ExtractPageColor of the pieces fed so far, for 'F' or 'B'; any other mode gives "".
    std::string Value(char mode) const;
    // Whether the key of 'F' or 'B' occurs in the pieces fed so far, even with an empty value.
    bool Found(char mode) const;

private:
    static constexpr std::size_t kTaken = 9;
    static constexpr std::size_t kCarry = 7; // longest key minus one

    struct Key {
        std::string_view word;
        bool found = false;
        std::string raw; // the bytes after the key, as received, up to kTaken
    };
    void Take(Key& key, std::string_view from);

    ScanKernel kernel_;
    std::array<Key, 2> keys_;
    std::array<char, kCarry> carry_{};
    std::size_t carryLen_ = 0;
};

} // namespace quelmo
