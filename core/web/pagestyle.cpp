#include "core/web/pagestyle.h"

#include "core/asciitext.h"
#include "core/web/csstokenizer.h"

#include <algorithm>
#include <vector>

namespace quelmo {

namespace {

// The body's style attribute comes after every sheet; its weight already outranks them.
constexpr std::uint16_t kAttributePlace = 0xFFFE;

std::size_t Slot(PageColourKey key) {
    return key == PageColourKey::Text ? 0 : 1;
}

bool MediaApplies(const ElementData& element) {
    const std::string* media = element.Attribute("media");
    return media == nullptr || CssMediaApplies(*media);
}

// The conditions as this cascade reads them for now: media lists of all or screen alone, and
// no @supports block.
class FirstReadingConditions : public CssConditions {
public:
    bool MediaMatches(std::string_view list) const override { return CssMediaApplies(list); }
    bool SupportsMatches(std::string_view) const override { return false; }
};
const FirstReadingConditions kConditions;

// Weights of html (or :root) and body in a selector list; 0 where neither is named alone.
void MatchSelectors(std::string_view selectors, int& root, int& body) {
    root = body = 0;
    const std::vector<CssToken> tokens = TokenizeCss(selectors);
    std::vector<const CssToken*> part;
    auto close = [&] {
        while (!part.empty() && part.back()->type == CssTokenType::Whitespace)
            part.pop_back();
        if (part.size() == 1 && part[0]->type == CssTokenType::Ident) {
            if (CssEqualsIgnoringCase(part[0]->text, "html"))
                root = std::max(root, kWeightType);
            else if (CssEqualsIgnoringCase(part[0]->text, "body"))
                body = std::max(body, kWeightType);
        } else if (part.size() == 2 && part[0]->type == CssTokenType::Colon &&
                   part[1]->type == CssTokenType::Ident &&
                   CssEqualsIgnoringCase(part[1]->text, "root")) {
            root = std::max(root, kWeightClass);
        }
        part.clear();
    };
    for (const CssToken& t : tokens) {
        if (t.type == CssTokenType::Comma)
            close();
        else if (!part.empty() || t.type != CssTokenType::Whitespace)
            part.push_back(&t);
    }
    close();
}

} // namespace

PageStyle::PageStyle(ScanKernel kernel)
    : markup_(*this, kernel), css_(*this, kernel, &kConditions) {}

void PageStyle::FeedPage(std::string_view piece) {
    if (pageEnded_)
        return;
    // Once the page holds both attributes they are the answer and no CSS can change it: the
    // markup scan stops reading.
    if (NeedsCss())
        markup_.Feed(piece);
}

void PageStyle::EndPage() {
    if (pageEnded_)
        return;
    markup_.End();
    pageEnded_ = true;
}

bool PageStyle::NeedsCss() const {
    return !attributes_[0] || !attributes_[1];
}

std::size_t PageStyle::Budget(std::size_t wanted) {
    const std::size_t take = std::min(wanted, kMaxCssBytes - cssBytes_);
    cssBytes_ += take;
    return take;
}

void PageStyle::BeginCss(SheetState state) {
    current_ = state;
    seq_ = 0;
    css_.Begin(CssSheetScanner::Start::Sheet);
}

void PageStyle::OnColourAttribute(PageColourKey key, std::string_view value) {
    attributes_[Slot(key)] = std::string(value);
}

void PageStyle::OnBodyElement(const ElementData& body) {
    if (const std::string* style = body.Attribute("style"))
        OnBodyStyle(*style);
}

void PageStyle::OnLink(const ElementData& link) {
    // A stylesheet, not an alternate one, whose media applies.
    const std::string* rel = link.Attribute("rel");
    const std::string* href = link.Attribute("href");
    if (rel == nullptr || href == nullptr)
        return;
    bool sheet = false, alternate = false;
    std::string_view words = *rel;
    while (!words.empty()) {
        std::size_t start = 0;
        while (start < words.size() && IsWebSpace(words[start]))
            ++start;
        std::size_t end = start;
        while (end < words.size() && !IsWebSpace(words[end]))
            ++end;
        const std::string_view word = words.substr(start, end - start);
        sheet |= EqualsNoCase(word, "stylesheet");
        alternate |= EqualsNoCase(word, "alternate");
        words.remove_prefix(end);
    }
    const std::string_view trimmed = TrimWebSpace(*href);
    if (sheet && !alternate && !trimmed.empty() && MediaApplies(link))
        OnStylesheetLink(trimmed);
}

void PageStyle::OnStyleStart(const ElementData& style) {
    const std::uint16_t place = places_ < kAttributePlace - 1 ? places_++ : places_;
    ++styleElements_;
    if (!MediaApplies(style))
        return;
    SheetState state{kPage, {}, 1, 0, ColourSource::PageCss, styleElements_};
    state.place.path[0] = place;
    BeginCss(state);
    inStyle_ = true;
}

void PageStyle::OnStyleText(std::string_view css) {
    if (inStyle_)
        css_.Feed(css.substr(0, Budget(css.size())));
}

void PageStyle::OnStyleEnd() {
    if (inStyle_)
        css_.End();
    inStyle_ = false;
}

void PageStyle::OnStylesheetLink(std::string_view href) {
    const std::uint16_t place = places_ < kAttributePlace - 1 ? places_++ : places_;
    if (sheets_.size() >= kMaxSheets)
        return;
    SheetState state{kPage, {}, 1, 0, ColourSource::LinkedSheet, static_cast<int>(sheets_.size())};
    state.place.path[0] = place;
    waiting_.push_back({static_cast<int>(sheets_.size()), kPage, std::string(href)});
    sheets_.push_back(state);
}

void PageStyle::OnBodyStyle(std::string_view style) {
    SheetState state{kPage, {}, 1, 0, ColourSource::PageCss, kStyleAttribute};
    state.place.path[0] = kAttributePlace;
    const SheetState saved = current_;
    const std::uint64_t savedSeq = seq_;
    current_ = state;
    seq_ = 0;
    // A scanner of its own: a <style> element may still be open in the other one.
    CssSheetScanner attribute(*this, ScanKernel::Portable, &kConditions);
    attribute.Begin(CssSheetScanner::Start::StyleAttribute);
    inBodyStyle_ = true;
    attribute.Feed(style.substr(0, Budget(style.size())));
    attribute.End();
    inBodyStyle_ = false;
    current_ = saved;
    seq_ = savedSeq;
}

// Rules are read by their selector lists as before: a top-level rule whose list holds html,
// :root or body alone styles that element, in a layer or not.
void PageStyle::OnDeclaration(const CssRule& rule, std::string_view property,
                              std::string_view value, bool important) {
    if (inBodyStyle_)
        return Declare(StyleTarget::Body, kWeightStyleAttribute, property, value, important);
    if (rule.parent != nullptr)
        return;
    if (rule.id != matchedRule_) {
        matchedRule_ = rule.id;
        MatchSelectors(rule.selectorText, rootWeight_, bodyWeight_);
    }
    if (rootWeight_ > 0)
        Declare(StyleTarget::Root, rootWeight_, property, value, important);
    if (bodyWeight_ > 0)
        Declare(StyleTarget::Body, bodyWeight_, property, value, important);
}

void PageStyle::OnLayer(std::string_view) {}

void PageStyle::Declare(StyleTarget target, int weight, std::string_view property,
                        std::string_view value, bool important) {
    StyleCascade::Declaration d;
    d.element = target == StyleTarget::Root ? Subject::Html : Subject::Body;
    d.property = property;
    d.value = value;
    d.important = important;
    d.styleAttribute = weight >= kWeightStyleAttribute;
    d.specificity = weight == kWeightClass ? Specificity{0, 1, 0} : Specificity{0, 0, 1};
    d.order = current_.place;
    d.order.seq = seq_++;
    d.origin.source = current_.origin;
    d.origin.sheet = current_.number;
    if (!d.styleAttribute)
        d.origin.selector = weight == kWeightClass       ? ":root"
                            : d.element == Subject::Html ? "html"
                                                         : "body";
    cascade_.Declare(d);
}

void PageStyle::OnImport(std::string_view href, std::optional<std::string_view>) {
    if (sheets_.size() >= kMaxSheets || current_.depth >= CascadeOrder::kDepth ||
        current_.imports >= CascadeOrder::kOwnRules - 1)
        return;
    SheetState state{open_ ? *open_ : kPage,    current_.place,
                     current_.depth + 1,        0,
                     ColourSource::LinkedSheet, static_cast<int>(sheets_.size())};
    state.place.path[current_.depth] = current_.imports++;
    waiting_.push_back({static_cast<int>(sheets_.size()), state.parent, std::string(href)});
    sheets_.push_back(state);
}

std::optional<PageStyle::Sheet> PageStyle::NextSheet() {
    if (open_)
        EndSheet();
    if (!pageEnded_ || !NeedsCss() || cssBytes_ >= kMaxCssBytes || waiting_.empty())
        return std::nullopt;
    Sheet next = std::move(waiting_.front());
    waiting_.pop_front();
    open_ = next.id;
    BeginCss(sheets_[static_cast<std::size_t>(next.id)]);
    return next;
}

bool PageStyle::FeedSheet(std::string_view piece) {
    if (!open_)
        return false;
    css_.Feed(piece.substr(0, Budget(piece.size())));
    return cssBytes_ < kMaxCssBytes;
}

void PageStyle::EndSheet() {
    if (!open_)
        return;
    css_.End();
    open_.reset();
}

PageStyle::Colour PageStyle::Described(const StyleCascade::Colour& found) const {
    if (found.origin.source == ColourSource::None)
        return {};
    return {found.value, found.origin.source, found.origin.sheet, Subject::Body,
            found.origin.selector};
}

PageStyle::Colour PageStyle::Text() const {
    if (attributes_[0])
        return {*attributes_[0], ColourSource::Attribute};
    return Described(cascade_.Text());
}

PageStyle::Colour PageStyle::Background() const {
    if (attributes_[1])
        return {*attributes_[1], ColourSource::Attribute};
    return Described(cascade_.Background());
}

} // namespace quelmo
