#include "core/web/pagestyle.h"

#include "core/web/csstokenizer.h"

#include <algorithm>
#include <vector>

namespace quelmo {

namespace {

// The body's style attribute comes after every sheet; its weight already outranks them.
constexpr std::uint16_t kAttributePlace = 0xFFFE;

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
    : attributes_(kernel), markup_(*this), css_(*this, kernel, &kConditions) {}

void PageStyle::FeedPage(std::string_view piece) {
    if (pageEnded_)
        return;
    attributes_.Feed(piece);
    // Once the page holds both attributes they are the answer and no CSS can change it: the
    // markup scan, the costlier of the two, stops reading.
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
    return !attributes_.Found('F') || !attributes_.Found('B');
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

void PageStyle::OnStyleStart(bool applies) {
    const std::uint16_t place = places_ < kAttributePlace - 1 ? places_++ : places_;
    if (!applies)
        return;
    SheetState state{kPage, {}, 1, 0, ColourSource::PageCss};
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
    SheetState state{kPage, {}, 1, 0, ColourSource::LinkedSheet};
    state.place.path[0] = place;
    waiting_.push_back({static_cast<int>(sheets_.size()), kPage, std::string(href)});
    sheets_.push_back(state);
}

void PageStyle::OnBodyStyle(std::string_view style) {
    SheetState state{kPage, {}, 1, 0, ColourSource::PageCss};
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
    CascadeOrder order = current_.place;
    order.seq = seq_++;
    cascade_.Declare(target, weight, property, value, important, order, current_.origin);
}

void PageStyle::OnImport(std::string_view href, std::optional<std::string_view>) {
    if (sheets_.size() >= kMaxSheets || current_.depth >= CascadeOrder::kDepth ||
        current_.imports >= CascadeOrder::kOwnRules - 1)
        return;
    SheetState state{open_ ? *open_ : kPage, current_.place, current_.depth + 1, 0,
                     ColourSource::LinkedSheet};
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

PageStyle::Colour PageStyle::Text() const {
    if (attributes_.Found('F'))
        return {attributes_.Value('F'), ColourSource::Attribute};
    const StyleCascade::Found f = cascade_.Text();
    return {f.value, f.source};
}

PageStyle::Colour PageStyle::Background() const {
    if (attributes_.Found('B'))
        return {attributes_.Value('B'), ColourSource::Attribute};
    const StyleCascade::Found f = cascade_.Background();
    return {f.value, f.source};
}

} // namespace quelmo
