/*
 * Works out the text and background colours of a page's body, from the body tag's colour
 * attributes when it has them and otherwise from CSS. Page bytes pass through a decoder to the
 * markup scan, whose callbacks deliver elements, style text and links; CSS scanners then call back
 * with declarations, layers and imports, which are offered to one cascade. Those callbacks learn
 * which sheet they belong to from reading_, so it must be set before a scanner is fed. Linked and
 * imported sheets queue up until NextSheet opens one, after which it is fed and ended by its id.
 * Declarations that may style body are kept until the body tag is known.
 */
#include "core/web/pagestyle.h"

#include "core/base/asciitext.h"
#include "core/web/mediaquery.h"

#include <algorithm>
#include <utility>

namespace quelmo {

namespace {

// The style attributes come after every sheet in document order; the cascade ranks them above
// every rule anyway.
constexpr std::uint16_t kAttributePlace = 0xFFFE;
// What Colour::sheet says of html's style attribute inside the cascade's origins; told apart
// from body's (kStyleAttribute) only here.
constexpr int kHtmlStyleAttribute = -2;
// What a kept declaration costs beyond its text, for the pending bound.
constexpr std::size_t kPendingOverhead = 96;

// The index into attributes_: text is 0 and background is 1, the order NeedsCss, Text and
// Background rely on.
std::size_t Slot(PageColourKey key) {
    return key == PageColourKey::Text ? 0 : 1;
}

// A missing media attribute applies; one that is present, even if empty, is left to the media
// query matcher.
bool MediaApplies(const ElementData& element) {
    const std::string* media = element.Attribute("media");
    return media == nullptr || MediaQueryListMatches(*media);
}

// Whether an ASCII-white-space-separated token list holds `word`, ASCII case-insensitively.
bool HasToken(std::string_view words, std::string_view word) {
    // Each pass cuts off leading white space and one token. With "  stylesheet", start is 2 and
    // end is 12, so the ten letters are compared. Trailing white space gives start == end, which
    // is not compared, and the text still shrinks, so the loop ends.
    while (!words.empty()) {
        std::size_t start = 0;
        while (start < words.size() && IsWebSpace(words[start]))
            ++start;
        std::size_t end = start;
        while (end < words.size() && !IsWebSpace(words[end]))
            ++end;
        if (end > start && EqualsNoCase(words.substr(start, end - start), word))
            return true;
        words.remove_prefix(end);
    }
    return false;
}

} // namespace

// The markup scan keeps a reference to this object as its sink, so the object has to stay at its
// address while it is in use.
PageStyle::PageStyle(ScanKernel kernel)
    : markup_(*this, kernel), kernel_(kernel), pageCss_(*this, kernel),
      attributeCss_(*this, ScanKernel::Portable) {}

void PageStyle::SetPageContentType(std::string_view contentType) {
    pageDecoder_.SetHttpEncoding(EncodingOfContentType(contentType));
}

// Can be called with pieces cut anywhere, and does nothing after EndPage.
void PageStyle::FeedPage(std::string_view piece) {
    if (pageEnded_)
        return;
    // Once the page holds both attributes they are the answer and no CSS can change it: the
    // markup scan stops reading.
    if (NeedsCss())
        pageDecoder_.Feed(piece, [this](std::string_view text) {
            // Asked again for each text the decoder hands over, since the scan may have reported
            // the second attribute in the text before.
            if (NeedsCss())
                markup_.Feed(text);
        });
}

void PageStyle::EndPage() {
    if (pageEnded_)
        return;
    if (NeedsCss())
        pageDecoder_.End([this](std::string_view text) {
            if (NeedsCss())
                markup_.Feed(text);
        });
    markup_.End(); // reports a body without attributes when the page has no <body> tag
    // Declarations still kept when the scan has not reported a body are matched against the body
    // as elements_ holds it, so none stay pending after the page's end.
    if (!elements_.bodyKnown) {
        elements_.bodyKnown = true;
        OfferPending();
    }
    pageEnded_ = true;
}

// True until both attributes have been reported. An attribute with an empty value counts as
// reported, because its entry is set all the same.
bool PageStyle::NeedsCss() const {
    return !attributes_[0] || !attributes_[1];
}

// Grants as much of the CSS allowance as is left and books it. All CSS draws on the same total:
// <style> text, style attributes and sheets. With 10 bytes left, a request for 25 gets 10 and the
// next one gets 0; the subtraction cannot wrap because a grant never exceeds the rest.
std::size_t PageStyle::Budget(std::size_t wanted) {
    const std::size_t take = std::min(wanted, kMaxCssBytes - cssBytes_);
    cssBytes_ += take;
    return take;
}

// Hands out rising places and stops at 0xFFFD, so no sheet reaches kAttributePlace (0xFFFE).
// Elements beyond that share the last place instead of wrapping round to the front of the order.
std::uint16_t PageStyle::NextPlace() {
    return places_ < kAttributePlace - 1 ? places_++ : places_;
}

// Starts a reading afresh with its own copy of the state. The parsed rules have to go too:
// RuleList recognises them by id alone and could take one from an earlier sheet for a rule of this
// one. It also leaves reading_ pointing at this reading.
void PageStyle::BeginCss(Reading& reading, const SheetState& state) {
    reading.state = state;
    reading.seq = 0;
    reading.rules.clear();
    reading_ = &reading;
    reading.scanner.Begin(CssSheetScanner::Start::Sheet, state.layer);
}

void PageStyle::OnColourAttribute(PageColourKey key, std::string_view value) {
    attributes_[Slot(key)] = std::string(value);
}

void PageStyle::OnRootElement(const ElementData& html) {
    elements_.html = html;
    if (const std::string* style = html.Attribute("style"))
        StyleAttribute(Subject::Html, *style);
}

// The element is stored before OfferPending runs, because the kept declarations are matched
// against elements_. Later calls are ignored, so the first body stands.
void PageStyle::OnBodyElement(const ElementData& body) {
    if (elements_.bodyKnown)
        return;
    elements_.body = body;
    elements_.bodyKnown = true;
    OfferPending();
    if (const std::string* style = body.Attribute("style"))
        StyleAttribute(Subject::Body, *style);
}

void PageStyle::OnBase(const ElementData& base) {
    // The first base element with an href wins; one without an href does not use up the chance.
    if (baseHref_)
        return;
    if (const std::string* href = base.Attribute("href"))
        baseHref_ = std::string(TrimWebSpace(*href));
}

// Whether a sheet with this element's title is in the set the page shows: untitled sheets
// always are; the first titled one that is not an alternate names the preferred set.
bool PageStyle::TitleApplies(const ElementData& element, bool alternate) {
    if (alternate)
        return false;
    const std::string* title = element.Attribute("title");
    if (title == nullptr || title->empty())
        return true;
    // The first titled sheet to get here sets the name: after "Day", a sheet titled "Night" is
    // refused, and the comparison is case-sensitive. The name is set even if the caller then
    // refuses the sheet for its media.
    if (!preferredTitle_)
        preferredTitle_ = *title;
    return *title == *preferredTitle_;
}

void PageStyle::OnLink(const ElementData& link) {
    const std::string* rel = link.Attribute("rel");
    const std::string* href = link.Attribute("href");
    if (rel == nullptr || href == nullptr || !HasToken(*rel, "stylesheet"))
        return;
    // The order of the tests matters because TitleApplies may set the preferred title: a link with
    // an empty address or a disabled attribute is refused before it can do so.
    const std::string_view address = TrimWebSpace(*href);
    if (address.empty() || link.Attribute("disabled") != nullptr ||
        !TitleApplies(link, HasToken(*rel, "alternate")) || !MediaApplies(link))
        return;
    const std::uint16_t place = NextPlace();
    if (sheets_.size() >= kMaxSheets)
        return;
    // A sheet's id is its index in sheets_, and sheetEncodings_ gets its entry at the same index,
    // so the two must grow together. Depth 1 means that path[0] is taken by the link's place and
    // an import inside the sheet writes path[1].
    SheetState state{kPage, {}, 1, 0, ColourSource::LinkedSheet, static_cast<int>(sheets_.size()),
                     {}};
    state.place.path[0] = place;
    const std::string* charset = link.Attribute("charset");
    sheetEncodings_.push_back(
        {charset ? EncodingForLabel(*charset) : std::nullopt, TextEncoding::Utf8});
    waiting_.push_back({static_cast<int>(sheets_.size()), kPage, std::string(address)});
    sheets_.push_back(std::move(state));
}

void PageStyle::OnStyleStart(const ElementData& style) {
    // Place and number are taken before the tests, so an element that is not read still counts and
    // the numbers of later ones match their position in the page.
    const std::uint16_t place = NextPlace();
    ++styleElements_;
    if (!TitleApplies(style, false) || !MediaApplies(style))
        return;
    SheetState state{kPage, {}, 1, 0, ColourSource::PageCss, styleElements_, {}};
    state.place.path[0] = place;
    BeginCss(pageCss_, state);
    inStyle_ = true;
}

void PageStyle::OnStyleText(std::string_view css) {
    // inStyle_ is set only for an element that passed the title and media tests; the text of
    // others is dropped without using the allowance.
    if (!inStyle_)
        return;
    reading_ = &pageCss_;
    pageCss_.scanner.Feed(css.substr(0, Budget(css.size())));
}

void PageStyle::OnStyleEnd() {
    if (inStyle_) {
        reading_ = &pageCss_;
        pageCss_.scanner.End();
    }
    inStyle_ = false;
    pageCss_.rules.clear();
}

// An element's style attribute: a declaration list of its own, read by a scanner of its own
// (a <style> element may still be open in the other one).
void PageStyle::StyleAttribute(Subject element, const std::string& style) {
    // While inAttribute_ is set, OnDeclaration does not look at reading_, and layers and imports
    // are ignored. It must be reset afterwards, or the next sheet's declarations would be taken
    // for this element's.
    inAttribute_ = element;
    attributeCss_.Begin(CssSheetScanner::Start::StyleAttribute);
    attributeCss_.Feed(std::string_view(style).substr(0, Budget(style.size())));
    attributeCss_.End();
    inAttribute_.reset();
}

// The parsed selector list of the rule a declaration stands in, or nullptr when the rule
// styles neither element. Each open rule's list is parsed once, its nested rules' against it.
const SelectorList* PageStyle::RuleList(const CssRule& rule) {
    // The chain is gathered from the rule outwards and then reversed, so chain[0] is the outermost
    // rule and each list can be parsed against the one before it.
    std::array<const CssRule*, CssSheetScanner::kMaxLevels + 1> chain{};
    std::size_t n = 0;
    for (const CssRule* r = &rule; r != nullptr && n < chain.size(); r = r->parent)
        chain[n++] = r;
    std::reverse(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<OpenRule>& rules = reading_->rules;
    // Keeps the cached lists as far as the ids agree. With rules 4 and 7 cached and a chain of 4
    // and 9, the list of 4 is reused, 7 is dropped and 9 is parsed against 4. An empty list is
    // cached as well, so a rule that styles neither element is not parsed again for its next
    // declaration.
    for (std::size_t d = 0; d < n; ++d) {
        if (d < rules.size() && rules[d].id == chain[d]->id)
            continue;
        rules.resize(d);
        OpenRule open;
        open.id = chain[d]->id;
        // A rule nested in one that styles neither element is not read (only :not(&) could
        // make it match).
        if (d == 0)
            open.list = SelectorList::Parse(chain[d]->selectorText);
        else if (rules[d - 1].list)
            open.list = SelectorList::Parse(chain[d]->selectorText, &*rules[d - 1].list);
        rules.push_back(std::move(open));
    }
    // Drops cached rules deeper than this one. The returned pointer leads into this vector, so it
    // is good only until the cache next changes.
    rules.resize(n);
    return n > 0 && rules[n - 1].list ? &*rules[n - 1].list : nullptr;
}

void PageStyle::OnDeclaration(const CssRule& rule, std::string_view property,
                              std::string_view value, bool important) {
    // A style attribute has no selector, so its declarations skip RuleList and go straight to the
    // cascade. Both attributes share one place and one running number; the sheet value tells them
    // apart.
    if (inAttribute_) {
        CascadeOrder order;
        order.path[0] = kAttributePlace;
        order.seq = attributeSeq_++;
        const int sheet = *inAttribute_ == Subject::Html ? kHtmlStyleAttribute : kStyleAttribute;
        return Declare(*inAttribute_, nullptr, property, value, important, {}, order,
                       ColourSource::PageCss, sheet);
    }
    const SelectorList* list = RuleList(rule);
    if (list == nullptr)
        return;
    const SheetState& current = reading_->state;
    CascadeOrder order = current.place;
    // Numbered from the same counter as OnLayer, so layers and declarations of a sheet keep their
    // order among each other. Html and body get the same order for one declaration.
    order.seq = reading_->seq++;
    if (list->MayMatchHtml())
        Declare(Subject::Html, list, property, value, important, rule.layer, order, current.origin,
                current.number);
    // Once body is known the match can be decided at once. Before that, only declarations whose
    // selector may still match body are kept.
    if (elements_.bodyKnown)
        Declare(Subject::Body, list, property, value, important, rule.layer, order, current.origin,
                current.number);
    else if (list->MayMatchBody(elements_))
        Keep(*list, rule, property, value, important, order);
}

// Offers a declaration to the cascade when the rule matches the element (every declaration
// of a style attribute does).
void PageStyle::Declare(Subject element, const SelectorList* list, std::string_view property,
                        std::string_view value, bool important, std::string_view layer,
                        const CascadeOrder& order, ColourSource source, int sheet) {
    StyleCascade::Declaration d;
    // Without a list the declaration comes from a style attribute: it is marked as such and needs
    // no match. With one, a failed match drops it, and a successful one supplies its specificity.
    if (list != nullptr) {
        const std::optional<Specificity> specificity = list->Match(element, elements_);
        if (!specificity)
            return;
        d.specificity = *specificity;
        d.origin.selector = list->Text();
    } else {
        d.styleAttribute = true;
    }
    d.element = element;
    d.property = property;
    d.value = value;
    d.important = important;
    d.layer = layer;
    d.order = order;
    d.origin.source = source;
    d.origin.sheet = sheet;
    cascade_.Declare(d);
}

// Keeps a declaration that may style body until body's tag is known, within the bound.
void PageStyle::Keep(const SelectorList& list, const CssRule& rule, std::string_view property,
                     std::string_view value, bool important, const CascadeOrder& order) {
    // Successive declarations of one rule share one stored list. The test for an empty store is
    // needed because OfferPending clears the lists but leaves pendingListId_ as it was.
    const std::pair<int, std::uint64_t> listId{reading_->id, rule.id};
    const bool newList = pendingLists_.empty() || pendingListId_ != listId;
    // A 5-byte property with a 4-byte value and no layer costs 96 + 9 = 105. If its rule is new
    // and has a 4-byte selector and no parent, 100 more are added, 205 in all.
    std::size_t cost = kPendingOverhead + property.size() + value.size() + rule.layer.size();
    if (newList)
        for (const CssRule* r = &rule; r != nullptr; r = r->parent)
            cost += kPendingOverhead + r->selectorText.size();
    // Refused before anything is stored, so the list, text and byte count stay in step. A later,
    // smaller declaration may still fit.
    if (pendingBytes_ + cost > kMaxPendingBytes) {
        pendingOverflowed_ = true;
        return;
    }
    pendingBytes_ += cost;
    if (newList) {
        pendingLists_.push_back(list);
        pendingListId_ = listId;
    }
    Pending p;
    p.list = pendingLists_.size() - 1;
    // An offset instead of a view, because appending may move pendingText_. OfferPending cuts
    // property, value and layer out again by their lengths, so they must be appended in that
    // order.
    p.at = pendingText_.size();
    p.propertyLen = static_cast<std::uint32_t>(property.size());
    p.valueLen = static_cast<std::uint32_t>(value.size());
    p.layerLen = static_cast<std::uint32_t>(rule.layer.size());
    p.important = important;
    p.order = order;
    p.source = reading_->state.origin;
    p.sheet = reading_->state.number;
    pendingText_.append(property).append(value).append(rule.layer);
    pending_.push_back(p);
}

// Offers the kept declarations with the order and origin they had when read, so arriving late does
// not change their rank. elements_.body must be set first.
void PageStyle::OfferPending() {
    const std::string_view text = pendingText_;
    for (const Pending& p : pending_) {
        const std::string_view property = text.substr(p.at, p.propertyLen);
        const std::string_view value = text.substr(p.at + p.propertyLen, p.valueLen);
        const std::string_view layer = text.substr(p.at + p.propertyLen + p.valueLen, p.layerLen);
        Declare(Subject::Body, &pendingLists_[p.list], property, value, p.important, layer, p.order,
                p.source, p.sheet);
    }
    // Swapping with empty containers gives the memory back, which clear() need not do. The views
    // above point into pendingText_, so this has to come after the loop.
    std::vector<Pending>().swap(pending_);
    std::vector<SelectorList>().swap(pendingLists_);
    std::string().swap(pendingText_);
    pendingBytes_ = 0;
}

void PageStyle::OnLayer(std::string_view name) {
    if (inAttribute_)
        return;
    CascadeOrder place = reading_->state.place;
    place.seq = reading_->seq++;
    cascade_.DeclareLayer(name, place);
}

void PageStyle::OnImport(std::string_view href, std::optional<std::string_view> layer) {
    if (inAttribute_)
        return;
    // Refers to the reading's own copy of the state, not to an entry of sheets_, so the push_back
    // below cannot invalidate it.
    SheetState& current = reading_->state;
    // The depth limit also ends a loop of sheets that import each other.
    if (sheets_.size() >= kMaxSheets || current.depth >= CascadeOrder::kDepth ||
        current.imports >= CascadeOrder::kOwnRules - 1)
        return;
    SheetState state{reading_->id,
                     current.place,
                     current.depth + 1,
                     0,
                     ColourSource::LinkedSheet,
                     static_cast<int>(sheets_.size()),
                     {}};
    // The importing sheet's path is extended by the import's index. The second import of a sheet
    // with path[0] = 3 at depth 1 gets path[1] = 1 and depth 2.
    state.place.path[current.depth] = current.imports++;
    // An import without layer() puts its sheet in the importing sheet's layer; with one, the
    // scan has already named it inside that layer.
    state.layer = layer ? std::string(*layer) : current.layer;
    // The importing sheet's encoding is the fallback for the imported one; CSS in the page has no
    // decoder of its own and uses the page's.
    const TextEncoding environment =
        reading_->decoder ? reading_->decoder->Encoding().value_or(TextEncoding::Utf8)
                          : pageDecoder_.Encoding().value_or(TextEncoding::Utf8);
    sheetEncodings_.push_back({std::nullopt, environment});
    waiting_.push_back({static_cast<int>(sheets_.size()), state.parent, std::string(href)});
    sheets_.push_back(std::move(state));
}

// Opens the sheets in the order they were found. An empty result need not mean the end: more may
// be waiting for the page's encoding, or be found later. A sheet at the front that has to wait
// holds back those behind it.
std::optional<PageStyle::Sheet> PageStyle::NextSheet() {
    if (!NeedsCss() || cssBytes_ >= kMaxCssBytes || waiting_.empty())
        return std::nullopt;
    // A link found in the ASCII start of a page whose encoding is still open waits for it: the
    // sheet may have to be read in the page's encoding.
    if (waiting_.front().parent == kPage && !pageDecoder_.Encoding())
        return std::nullopt;
    Sheet next = std::move(waiting_.front());
    waiting_.pop_front();
    // OnLink could only enter UTF-8 as a stand-by; by now the page's encoding is known, as tested
    // above.
    if (next.parent == kPage)
        sheetEncodings_[static_cast<std::size_t>(next.id)].environment = *pageDecoder_.Encoding();
    auto reading = std::make_unique<Reading>(*this, kernel_);
    reading->id = next.id;
    const SheetEncoding& encoding = sheetEncodings_[static_cast<std::size_t>(next.id)];
    reading->decoder.emplace(SniffingDecoder::Kind::Sheet, encoding.environment);
    reading->decoder->SetLinkEncoding(encoding.link);
    // BeginCss points reading_ at the new sheet, but its text comes later through FeedSheet, so
    // the current reading is put back.
    Reading* const current = reading_;
    BeginCss(*reading, sheets_[static_cast<std::size_t>(next.id)]);
    reading_ = current;
    open_.emplace(next.id, std::move(reading));
    return next;
}

void PageStyle::SetSheetContentType(int id, std::string_view contentType) {
    if (const auto it = open_.find(id); it != open_.end())
        it->second->decoder->SetHttpEncoding(EncodingOfContentType(contentType));
}

bool PageStyle::FeedSheet(int id, std::string_view piece) {
    const auto it = open_.find(id);
    if (it == open_.end())
        return false;
    // Several sheets can be open at once and fed in turn, so reading_ is set for each text. The
    // map owns the reading by pointer, which keeps this address valid until EndSheet.
    Reading* const reading = it->second.get();
    reading->decoder->Feed(piece, [this, reading](std::string_view css) {
        reading_ = reading;
        reading->scanner.Feed(css.substr(0, Budget(css.size())));
    });
    // False tells the caller that more bytes are of no use: the allowance is spent or, above, the
    // id is not open.
    return cssBytes_ < kMaxCssBytes;
}

void PageStyle::EndSheet(int id) {
    const auto it = open_.find(id);
    if (it == open_.end())
        return;
    Reading* const reading = it->second.get();
    reading->decoder->End([this, reading](std::string_view css) {
        reading_ = reading;
        reading->scanner.Feed(css.substr(0, Budget(css.size())));
    });
    // Set again because the decoder may have had no text left to hand over, in which case the
    // callback above did not run.
    reading_ = reading;
    reading_->scanner.End();
    // Must come before the erase, which destroys the reading that reading_ points at.
    reading_ = &pageCss_;
    open_.erase(it);
}

PageStyle::Colour PageStyle::Described(const StyleCascade::Colour& found) const {
    if (found.origin.source == ColourSource::None)
        return {};
    // Turns the internal mark for html's style attribute back into the public kStyleAttribute and
    // names html as the subject instead.
    if (found.origin.sheet == kHtmlStyleAttribute)
        return {found.value, found.origin.source, kStyleAttribute, Subject::Html, ""};
    return {found.value, found.origin.source, found.origin.sheet, Subject::Body,
            found.origin.selector};
}

PageStyle::Colour PageStyle::Text() const {
    // An attribute beats any CSS, so the cascade is neither run nor counted.
    if (attributes_[0])
        return {*attributes_[0], ColourSource::Attribute, -1, Subject::Body, {}};
    ++cascadeRuns_;
    return Described(cascade_.Text());
}

PageStyle::Colour PageStyle::Background() const {
    if (attributes_[1])
        return {*attributes_[1], ColourSource::Attribute, -1, Subject::Body, {}};
    ++cascadeRuns_;
    return Described(cascade_.Background());
}

PageStyle::Colours PageStyle::Result() const {
    if (!NeedsCss())
        return {Text(), Background()};
    // One cascade run serves both colours. If one attribute is present it replaces that half of
    // the result; Text() or Background() then returns from its attribute branch and adds no
    // further run.
    ++cascadeRuns_;
    const StyleCascade::Colours found = cascade_.Both();
    Colours result{Described(found.text), Described(found.background)};
    if (attributes_[0])
        result.text = Text();
    if (attributes_[1])
        result.background = Background();
    return result;
}

} // namespace quelmo
