// Reads the input as a selector list, on its own and nested in a parent list (the input's
// first line when it has several, else a fixed one), and holds what must hold of any list that
// parses: its text reads back to a list that matches the same, and a match of html or body is
// never ruled out beforehand by MayMatchHtml or MayMatchBody. The same bytes also go through
// the media query and @supports readers, which must simply not fail.
#include "core/web/mediaquery.h"
#include "core/web/selector.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quelmo;

namespace {

std::vector<PageElements> ElementSets() {
    std::vector<PageElements> sets(4);
    sets[1].html.attributes = {{"lang", "en-GB"}, {"data-theme", "dark"}, {"class", "a  b"}};
    sets[1].body.attributes = {{"id", "x"}, {"class", "a dark"}, {"type", "Text"}, {"dir", "rtl"}};
    sets[2].html.attributes = {{"id", ""}, {"class", ""}, {"dir", "auto"}, {"lang", ""}};
    sets[2].body.attributes = {{"contenteditable", ""}, {"data-x", "a b-c"}, {"lang", "fr"}};
    sets[3].html.attributes = {{"class", "\xc3\xa9 x"}, {"contenteditable", "true"}};
    sets[3].body.attributes = {{"class", "\xc3\xa9"}, {"id", "\xc3\xa9"}, {"dir", "ltr"}};
    for (PageElements& e : sets)
        e.bodyKnown = true;
    return sets;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckList(std::string_view text, const SelectorList* parent) {
    const std::optional<SelectorList> list = SelectorList::Parse(text, parent);
    if (!list)
        return;
    const std::optional<SelectorList> again = SelectorList::Parse(list->Text(), parent);
    Check(again.has_value());
    Check(again->Text() == list->Text());
    static const std::vector<PageElements> sets = ElementSets();
    for (const PageElements& e : sets) {
        for (Subject s : {Subject::Html, Subject::Body})
            Check(list->Match(s, e) == again->Match(s, e));
        PageElements early = e;
        early.bodyKnown = false;
        Check(!list->Match(Subject::Body, early));
        if (list->Match(Subject::Body, e))
            Check(list->MayMatchBody(early) && list->MayMatchBody(e));
        if (list->Match(Subject::Html, e))
            Check(list->MayMatchHtml());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckList(input, nullptr);

    std::string_view parentText = "html, .a, body#x";
    std::string_view nested = input;
    if (const std::size_t cut = input.find('\n'); cut != std::string_view::npos) {
        parentText = input.substr(0, cut);
        nested = input.substr(cut + 1);
    }
    if (const std::optional<SelectorList> parent = SelectorList::Parse(parentText)) {
        CheckList(nested, &*parent);
        // A grandchild, sharing both.
        if (const std::optional<SelectorList> child = SelectorList::Parse(nested, &*parent))
            CheckList(nested, &*child);
    }

    (void)SelectorList::IsValid(input);
    (void)MediaQueryListMatches(input);
    (void)SupportsConditionMatches(
        input, [](std::string_view p, std::string_view) { return p == "color"; });
    return 0;
}
