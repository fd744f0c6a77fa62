/*
 * Runs the whole page through the markup scanner as a single piece, with a sink that stores the
 * colour values, and returns the one asked for.
 */
#include "core/web/pagecolour.h"

#include "core/web/pagemarkupscanner.h"

#include <array>

namespace quelmo {

namespace {

// Keeps the colour attributes; the markup scan's other findings do not matter here.
class ColourOnly : public PageMarkupSink {
public:
    // Slot 0 is text=, slot 1 bgcolor=; a slot never reported stays empty and becomes the ""
    // result.
    std::array<std::string, 2> values;

    void OnColourAttribute(PageColourKey key, std::string_view value) override {
        // Must copy: the view points into a temporary string that dies after this call.
        values[key == PageColourKey::Text ? 0 : 1] = value;
    }
    void OnRootElement(const ElementData&) override {}
    void OnBodyElement(const ElementData&) override {}
    void OnStyleStart(const ElementData&) override {}
    void OnStyleText(std::string_view) override {}
    void OnStyleEnd() override {}
    void OnLink(const ElementData&) override {}
    void OnBase(const ElementData&) override {}
};

} // namespace

std::string ExtractPageColour(std::string_view page, PageColourKey key, ScanKernel kernel) {
    ColourOnly colours;
    PageMarkupScanner scanner(colours, kernel);
    scanner.Feed(page);
    // Reports a value with fewer than 9 bytes after its '='; without it, "<body text=red" would
    // give "" instead of "red".
    scanner.End();
    return colours.values[key == PageColourKey::Text ? 0 : 1];
}

} // namespace quelmo
