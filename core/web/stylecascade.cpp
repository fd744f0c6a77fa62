/*
 * Collects the declarations that style a page's html and body, and works out the background and
 * text colours they lead to. Declare files each declaration under its property and keeps one
 * winner per tier (importance, style attribute, layer), within limits that set overflowed_ when
 * reached. Values are computed when Background, Text or Both is called: each builds a
 * CascadeReader, which ranks the layers, sorts the tiers, substitutes var() and computes both
 * elements. PaintBackground then lays the backgrounds over the canvas. Declarations and layers may
 * arrive out of document order, as each carries its place.
 */
#include "core/web/stylecascade.h"

#include "core/base/asciitext.h"
#include "core/web/csstokenizer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <tuple>
#include <utility>

namespace quelmo {

namespace {

// What bookkeeping of one kept entry costs besides its texts (the entry and a map node).
constexpr std::size_t kEntryOverhead = 160;

// The tokens are a flat list, so a var() inside another function, as in rgb(var(--r) 0 0), is
// found too. Declare uses this to keep a value it cannot judge yet; Cascade reads it after
// substitution.
bool HasVar(const std::vector<CssToken>& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [](const CssToken& t) {
        return t.type == CssTokenType::Function && CssEqualsIgnoringCase(t.text, "var");
    });
}

// A bare "--" is not a custom property name, hence the size test.
bool IsCustomName(std::string_view property) {
    return property.size() > 2 && property.substr(0, 2) == "--";
}

// CascadeReader reads elements_[0] as html and elements_[1] as body directly, so these numbers
// must agree with it.
std::size_t Index(Subject s) {
    return s == Subject::Html ? 0 : 1;
}

// One var() of a value: the custom property it names and the bytes of its fallback.
struct VarUse {
    std::string name;
    std::size_t begin = 0, end = 0; // the whole var(...)
    // The bytes after the comma up to the closing parenthesis. An empty range, as in var(--a,), is
    // a fallback that is present but empty, which differs from having none.
    std::optional<std::pair<std::size_t, std::size_t>> fallback;
};

// The top-level var() uses of a value, in order; none when one of them is malformed (the
// declaration is then invalid when its value is computed).
std::optional<std::vector<VarUse>> VarUses(std::string_view value,
                                           const std::vector<CssToken>& tokens) {
    // For "var(--a, red)" this gives name "--a", begin 0, end 13 and the fallback bytes 8 to 12,
    // which are " red" with its leading space.
    std::vector<VarUse> uses;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type != CssTokenType::Function ||
            !CssEqualsIgnoringCase(tokens[i].text, "var"))
            continue;
        std::size_t k = i + 1;
        while (k < tokens.size() && tokens[k].type == CssTokenType::Whitespace)
            ++k;
        if (k >= tokens.size() || tokens[k].type != CssTokenType::Ident ||
            !IsCustomName(tokens[k].text))
            return std::nullopt;
        VarUse use;
        use.name = tokens[k].text;
        ++k;
        while (k < tokens.size() && tokens[k].type == CssTokenType::Whitespace)
            ++k;
        // After the name comes a comma, the closing parenthesis or the end of the value; CSS
        // closes an open function at the end of input, so "var(--a" is well formed.
        std::optional<std::size_t> fallbackFrom;
        if (k < tokens.size() && tokens[k].type == CssTokenType::Comma)
            fallbackFrom = tokens[k].end;
        else if (k < tokens.size() && tokens[k].type != CssTokenType::CloseParen)
            return std::nullopt;
        // Finds the parenthesis that closes this var(). The depth starts at 1 for the var( itself,
        // and nested functions and parentheses in the fallback raise it, so their closing ones do
        // not end the search.
        std::size_t close = k;
        for (int depth = 1; close < tokens.size(); ++close) {
            const CssTokenType type = tokens[close].type;
            if (type == CssTokenType::Function || type == CssTokenType::OpenParen)
                ++depth;
            else if (type == CssTokenType::CloseParen && --depth == 0)
                break;
        }
        const std::size_t inner = close < tokens.size() ? tokens[close].begin : value.size();
        use.begin = tokens[i].begin;
        use.end = close < tokens.size() ? tokens[close].end : value.size();
        if (fallbackFrom)
            use.fallback = std::make_pair(*fallbackFrom, inner);
        uses.push_back(std::move(use));
        // Skips the tokens inside this var(). A var() in the fallback is no use of its own here:
        // Substitute reads the fallback separately, and overlapping uses would break its copying
        // of the text between them.
        while (i + 1 < tokens.size() && tokens[i + 1].begin < use.end)
            ++i;
    }
    return uses;
}

// Every custom property a value names, fallbacks included (the edges of the dependency
// graph in which cycles are looked for).
void CollectNames(std::string_view value, std::vector<std::string>& names) {
    const std::vector<CssToken> tokens = TokenizeCss(value);
    // Unlike VarUses, this does not skip past a var() once read, so names nested in fallbacks are
    // collected too. A malformed var() is passed over here; Substitute is what rejects the value.
    // The last token needs no look, as a function there has no name after it.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].type != CssTokenType::Function ||
            !CssEqualsIgnoringCase(tokens[i].text, "var"))
            continue;
        std::size_t k = i + 1;
        while (k < tokens.size() && tokens[k].type == CssTokenType::Whitespace)
            ++k;
        if (k < tokens.size() && tokens[k].type == CssTokenType::Ident &&
            IsCustomName(tokens[k].text))
            names.push_back(tokens[k].text);
    }
}

// Rounds each channel to the nearest step of 1/255 after clamping it, so 0.5 becomes 128/255.
// Alpha is left as it is.
Rgba ShownIn8Bits(Rgba c) {
    for (double* v : {&c.red, &c.green, &c.blue})
        *v = std::round(std::clamp(*v, 0.0, 1.0) * 255) / 255;
    return c;
}

bool Transparent(const Rgba& c) {
    return c.alpha <= 0;
}

// The scheme's system colour, with fixed values for when ComputeCssColour gives none. In that
// fallback, a name other than "canvas" gets the text colour: white in the dark scheme, else black.
Rgba SystemColour(std::string_view name, ColourScheme scheme) {
    if (auto c = ComputeCssColour(name, {scheme, {}}))
        return *c;
    const bool canvas = name == "canvas";
    const bool dark = scheme == ColourScheme::Dark;
    if (canvas)
        return dark ? Rgba{0x12 / 255.0, 0x12 / 255.0, 0x12 / 255.0, 1} : Rgba{1, 1, 1, 1};
    return dark ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Collecting

int StyleCascade::FindLayer(std::string_view name, const CascadeOrder& place, bool naming) {
    // Walks the dotted name one prefix at a time and creates the layers that are missing: "a.b"
    // looks up "a", then "a.b" with "a" as its parent. Layers are keyed by their full dotted
    // prefix, so "b" and "a.b" are different layers. The result is the index of the last one, or
    // -2 when a limit is reached.
    int parent = -1;
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = name.find('.', from);
        const std::string_view prefix = name.substr(0, dot);
        int index;
        if (auto it = layerIndex_.find(prefix); it != layerIndex_.end()) {
            index = it->second;
            Layer& layer = layers_[static_cast<std::size_t>(index)];
            // A layer ranks by its earliest place, but its mentions may arrive in another order.
            // An earlier mention moves the layer there with a new serial, and since the parent is
            // visited before its sublayers, serials follow nesting when places are equal.
            if (naming && place < layer.place) {
                layer.place = place;
                layer.serial = layerSerial_++;
            }
        } else {
            // Prefixes created before the limit was hit stay in place; only the rest of the name
            // is given up.
            if (layers_.size() >= kMaxLayers || layerBytes_ + prefix.size() > kMaxLayerBytes) {
                overflowed_ = true;
                return -2;
            }
            index = static_cast<int>(layers_.size());
            layers_.push_back({std::string(prefix), parent, place, layerSerial_++});
            layerIndex_.emplace(std::string(prefix), index);
            layerBytes_ += prefix.size();
        }
        parent = index;
        if (dot == std::string_view::npos)
            return index;
        from = dot + 1;
    }
}

void StyleCascade::DeclareLayer(std::string_view name, const CascadeOrder& place) {
    if (!name.empty())
        FindLayer(name, place, true);
}

// Holds at most one entry per tier, since within a tier specificity and order already decide the
// winner. False means that a limit refused the candidate; a candidate that merely loses gives
// true.
bool StyleCascade::Keep(Entries& entries, Entry candidate, std::size_t& bytes, std::size_t limit) {
    const std::size_t cost =
        candidate.value.size() + candidate.origin.selector.size() + kEntryOverhead;
    for (Entry& e : entries) {
        if (e.tier != candidate.tier)
            continue;
        // A tie in both specificity and order falls through to the replacement, so of two equal
        // declarations the one declared last stays.
        if (candidate.specificity < e.specificity ||
            (candidate.specificity == e.specificity && candidate.order < e.order))
            return true;
        // The old entry's cost is already part of bytes, so subtracting it cannot wrap below zero.
        // A value "red" from the selector "body" counts 3 + 4 + kEntryOverhead. If the winner does
        // not fit, the old entry remains and overflowed_ records it.
        const std::size_t old = e.value.size() + e.origin.selector.size() + kEntryOverhead;
        if (bytes - old + cost > limit) {
            overflowed_ = true;
            return false;
        }
        bytes = bytes - old + cost;
        e = std::move(candidate);
        return true;
    }
    if (bytes + cost > limit) {
        overflowed_ = true;
        return false;
    }
    bytes += cost;
    entries.push_back(std::move(candidate));
    return true;
}

void StyleCascade::Declare(const Declaration& d) {
    const std::string_view value = TrimWebSpace(d.value);
    Element& element = elements_[Index(d.element)];

    Entry entry;
    entry.tier.important = d.important;
    entry.tier.styleAttribute = d.styleAttribute;
    if (!d.styleAttribute && !d.layer.empty()) {
        // The layer is registered before the property and value are looked at, so a declaration
        // dropped further down still gives its layer a place. If the layer cannot be kept, the
        // declaration is dropped rather than treated as unlayered, which would raise its priority.
        entry.tier.layer = FindLayer(d.layer, d.order, true);
        if (entry.tier.layer < 0)
            return;
    }
    entry.value = std::string(value);
    // The style attribute has no selector, and being a tier of its own it needs no specificity to
    // beat rules; within it, order decides.
    entry.specificity = d.styleAttribute ? Specificity{} : d.specificity;
    entry.order = d.order;
    entry.origin = d.origin;

    if (IsCustomName(d.property)) {
        // Custom property names are looked up as written, because CSS compares them with case; the
        // other names are lowercased below.
        auto it = element.custom.find(d.property);
        if (it == element.custom.end()) {
            // The name is charged once per element, when first seen. Should Keep then refuse the
            // entry, an empty list stays behind, which Custom reads as nothing declared and so
            // inherits.
            const std::size_t nameCost = d.property.size() + kEntryOverhead;
            if (element.customBytes + nameCost > kMaxCustomBytes) {
                overflowed_ = true;
                return;
            }
            element.customBytes += nameCost;
            it = element.custom.emplace(std::string(d.property), Entries{}).first;
        }
        // Custom properties need no origin: the tooltip names the rule of the colour itself.
        entry.origin.selector.clear();
        Keep(it->second, std::move(entry), element.customBytes, kMaxCustomBytes);
        return;
    }

    const std::string name = CssLower(d.property);
    const std::vector<CssToken> tokens = TokenizeCss(value);
    // A value that cannot be read is dropped here, so it never displaces an earlier valid one.
    // Values with var() or a CSS-wide keyword are kept unread; if such a value later proves
    // invalid it has already won, and Cascade does not go back to the one it displaced.
    const bool deferred = HasVar(tokens);
    const bool keyword = ReadCssWideKeyword(value) != CssWideKeyword::None;
    // The entry is taken by value so that 'all' can store copies under two properties and move the
    // last.
    const auto keep = [&](Property p, Entry e) {
        Keep(element.properties[static_cast<std::size_t>(p)], std::move(e), element.propertyBytes,
             kMaxPropertyBytes);
    };
    if (name == "color") {
        if (keyword || deferred || IsCssColour(value))
            keep(Property::Color, std::move(entry));
    } else if (name == "background-color") {
        if (keyword || deferred || IsCssColour(value))
            keep(Property::BackgroundColor, std::move(entry));
    } else if (name == "background") {
        // The shorthand competes with background-color for the same slot; the flag tells
        // ComputeBackground to pick the colour out of the whole shorthand value.
        entry.shorthand = true;
        if (keyword || deferred || IsBackgroundShorthand(value))
            keep(Property::BackgroundColor, std::move(entry));
    } else if (name == "color-scheme") {
        if (keyword || deferred || ReadColourScheme(value, ColourScheme::Light))
            keep(Property::ColorScheme, std::move(entry));
    } else if (name == "all") {
        // 'all' takes a CSS-wide keyword only; a var() in it must give one when computed.
        if (!keyword && !deferred)
            return;
        entry.keywordOnly = true;
        keep(Property::Color, entry);
        keep(Property::BackgroundColor, entry);
        keep(Property::ColorScheme, std::move(entry));
    }
}

// ---------------------------------------------------------------------------------------------
// Computing

// Reads the collected cascade once: tier order, then each element's computed values, html
// first since body inherits from it.
class CascadeReader {
public:
    using Entry = StyleCascade::Entry;
    using Property = StyleCascade::Property;

    struct ColourValue {
        Rgba rgba;
        bool affected = false; // an author declaration decided it
        StyleOrigin origin;
    };
    struct Computed {
        ColourScheme scheme = ColourScheme::Light;
        bool schemeAffected = false;
        StyleOrigin schemeOrigin;
        ColourValue color;
        ColourValue background;
        bool colorIsDefault = true; // the initial colour, never declared
    };

    // The layer paths come first because Sorted compares tiers through them, and html is computed
    // before body is given its values. body_ keeps a pointer to html_ and both refer back to this
    // reader, so a copied or moved reader would still point into the old one.
    explicit CascadeReader(const StyleCascade& cascade) : cascade_(cascade) {
        BuildLayerPaths();
        html_.emplace(*this, cascade_.elements_[0], nullptr);
        html_->ComputeAll(nullptr);
        body_.emplace(*this, cascade_.elements_[1], &*html_);
        body_->ComputeAll(&html_->computed);
    }

    const Computed& Html() const { return html_->computed; }
    const Computed& Body() const { return body_->computed; }

private:
    // Lower priority first.
    bool TierLess(const StyleCascade::Tier& a, const StyleCascade::Tier& b) const {
        // Four groups, from weakest to strongest: 0 normal rules, 1 the normal style attribute, 2
        // important rules, 3 the important style attribute. Layers matter only inside a group.
        const int ga = (a.important ? 2 : 0) + (a.styleAttribute ? 1 : 0);
        const int gb = (b.important ? 2 : 0) + (b.styleAttribute ? 1 : 0);
        if (ga != gb)
            return ga < gb;
        const int order = CompareLayers(a.layer, b.layer);
        // Importance reverses the layer order: among important declarations the earlier layer
        // wins, and unlayered ones are the weakest.
        return a.important ? order > 0 : order < 0;
    }

    // <0 when layer a comes before b for normal declarations (a loses), 0 when the same.
    // Declarations directly in a layer come after its sublayers; unlayered ones after all.
    int CompareLayers(int a, int b) const {
        // Compares the paths rank by rank. With a at rank 0, a.b at 1 and c at 2, the paths are
        // [0], [0,1] and [2], so normal priority rises as a.b, a, c, unlayered. A path that ends
        // first comes later, and the empty path of unlayered declarations ends at once.
        static const std::vector<std::uint64_t> kNone;
        const auto& pa = a < 0 ? kNone : paths_[static_cast<std::size_t>(a)];
        const auto& pb = b < 0 ? kNone : paths_[static_cast<std::size_t>(b)];
        for (std::size_t i = 0;; ++i) {
            if (i == pa.size() && i == pb.size())
                return 0;
            if (i == pa.size())
                return 1;
            if (i == pb.size())
                return -1;
            if (pa[i] != pb[i])
                return pa[i] < pb[i] ? -1 : 1;
        }
    }

    // Gives each layer its rank in order of place, then a path of ranks from its outermost layer
    // down to itself. Serials are unique, so equal places still sort in one definite order.
    void BuildLayerPaths() {
        const auto& layers = cascade_.layers_;
        std::vector<std::size_t> byPlace(layers.size());
        std::iota(byPlace.begin(), byPlace.end(), std::size_t{0});
        std::sort(byPlace.begin(), byPlace.end(), [&](std::size_t x, std::size_t y) {
            return std::tie(layers[x].place, layers[x].serial) <
                   std::tie(layers[y].place, layers[y].serial);
        });
        std::vector<std::uint64_t> rank(layers.size());
        for (std::size_t r = 0; r < byPlace.size(); ++r)
            rank[byPlace[r]] = r;
        paths_.resize(layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            // Climbs the parents until -1, which yields the path innermost first; the reversal
            // puts the outermost rank first, as CompareLayers needs.
            for (int at = static_cast<int>(i); at >= 0;
                 at = layers[static_cast<std::size_t>(at)].parent)
                paths_[i].push_back(rank[static_cast<std::size_t>(at)]);
            std::reverse(paths_[i].begin(), paths_[i].end());
        }
    }

    // Entries of one property, highest priority first.
    std::vector<const Entry*> Sorted(const StyleCascade::Entries& entries) const {
        std::vector<const Entry*> sorted;
        for (const Entry& e : entries)
            sorted.push_back(&e);
        // Keep leaves one entry per tier, so comparing tiers is enough and specificity plays no
        // further part.
        std::sort(sorted.begin(), sorted.end(),
                  [&](const Entry* x, const Entry* y) { return TierLess(y->tier, x->tier); });
        return sorted;
    }

    // What an element's cascade gives a property once CSS-wide keywords and var() are read.
    struct Cascaded {
        // Unset: unset, revert, or a value invalid at computed-value time.
        enum class Kind { None, Inherit, Initial, Unset, Value } kind = Kind::None;
        std::string value; // Value: var() substituted
        const Entry* entry = nullptr;
        bool invalid = false; // Unset: invalid at computed-value time
    };

    // Computes one element's values. Custom and Substitute call each other to resolve var(),
    // Cascade picks the deciding entry of a property, and the Compute methods turn it into
    // colours. Names that the element does not declare are asked of parent_, whose own memo_ and
    // stack_ serve that lookup.
    class ElementReader {
    public:
        ElementReader(const CascadeReader& reader, const StyleCascade::Element& element,
                      ElementReader* parent)
            : reader_(reader), element_(element), parent_(parent) {}

        Computed computed;

        // The computed value of a custom property; none for the guaranteed-invalid value.
        std::optional<std::string> Custom(const std::string& name) {
            if (auto it = memo_.find(name); it != memo_.end()) {
                if (it->second.state == State::Done)
                    return it->second.value;
                // A cycle: every property from `name` up the stack is in it.
                for (auto s = stack_.rbegin(); s != stack_.rend(); ++s) {
                    inCycle_.insert(*s);
                    if (*s == name)
                        break;
                }
                return std::nullopt;
            }
            const auto own = element_.custom.find(name);
            if (own == element_.custom.end())
                return Inherited(name);
            // Bounds the recursion through chains of custom properties. It returns before a memo
            // is made, so the same name can still be computed when asked for later from a shorter
            // stack.
            if (stack_.size() >= StyleCascade::kMaxVarDepth)
                return std::nullopt;

            memo_[name].state = State::InProgress;
            stack_.push_back(name);
            std::optional<std::string> result;
            const std::vector<const Entry*> sorted = reader_.Sorted(own->second);
            // Every tier reverted: as if the element declared none, so inherited.
            bool inherit = true;
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                const CssWideKeyword k = ReadCssWideKeyword(sorted[i]->value);
                if (k == CssWideKeyword::RevertLayer)
                    continue;
                // The first entry that is not revert-layer decides. Initial leaves the result
                // empty, the guaranteed-invalid value; inherit, unset and revert take the parent's
                // value, as custom properties inherit.
                inherit = k != CssWideKeyword::None && k != CssWideKeyword::Initial;
                if (k != CssWideKeyword::None)
                    break;
                std::vector<std::string> names;
                CollectNames(sorted[i]->value, names);
                // Visits the names before substituting, so that cycles show up first, even through
                // fallbacks that would not be used. With --a: var(--b, red) and --b: var(--a), the
                // visit to --b finds --a in progress and marks both; neither is substituted, so
                // the fallback red does not rescue --a.
                for (const std::string& n : names)
                    Custom(n);
                if (inCycle_.count(name) == 0)
                    result = Substitute(sorted[i]->value);
                break;
            }
            stack_.pop_back();
            if (inherit)
                result = Inherited(name);
            Memo& m = memo_[name];
            m.state = State::Done;
            m.value = result;
            return result;
        }

        // The value with every var() replaced; none when it is invalid at computed-value time.
        std::optional<std::string> Substitute(std::string_view value) {
            const std::vector<CssToken> tokens = TokenizeCss(value);
            const std::optional<std::vector<VarUse>> uses = VarUses(value, tokens);
            if (!uses)
                return std::nullopt;
            std::string out;
            std::size_t copied = 0;
            for (const VarUse& use : *uses) {
                // The fallback is read only when the property has no value. Without either, the
                // whole value is invalid, not just this part of it.
                std::optional<std::string> part = Custom(use.name);
                if (!part && use.fallback)
                    part = Substitute(value.substr(use.fallback->first,
                                                   use.fallback->second - use.fallback->first));
                if (!part)
                    return std::nullopt;
                // The spaces keep neighbouring tokens apart: with --a: 1 and --b: 2,
                // "var(--a)var(--b)" becomes " 1  2 " rather than the single number 12.
                out.append(value.substr(copied, use.begin - copied));
                out += ' ';
                out += *part;
                out += ' ';
                copied = use.end;
                // Checked after each use as well as at the end, since a few properties that each
                // name the previous one twice double the text at every step.
                if (out.size() > StyleCascade::kMaxSubstitutedBytes)
                    return std::nullopt;
            }
            out.append(value.substr(copied));
            if (out.size() > StyleCascade::kMaxSubstitutedBytes)
                return std::nullopt;
            return out;
        }

        // Tries the tiers from the strongest down and stops at the first that is not revert-layer.
        // Keywords are read after substitution, so one that comes out of a var() counts as well.
        Cascaded Cascade(Property p) {
            const auto& entries = element_.properties[static_cast<std::size_t>(p)];
            const std::vector<const Entry*> sorted = reader_.Sorted(entries);
            for (const Entry* e : sorted) {
                std::optional<std::string> value = Substitute(e->value);
                // An invalid value does not hand over to the next tier: it has won the cascade,
                // and the property then acts as unset.
                if (!value)
                    return {Cascaded::Kind::Unset, "", e, true};
                const std::string_view v = TrimWebSpace(*value);
                switch (ReadCssWideKeyword(v)) {
                case CssWideKeyword::RevertLayer:
                    continue;
                case CssWideKeyword::Initial:
                    return {Cascaded::Kind::Initial, "", e};
                case CssWideKeyword::Inherit:
                    return {Cascaded::Kind::Inherit, "", e};
                case CssWideKeyword::Unset:
                case CssWideKeyword::Revert:
                    return {Cascaded::Kind::Unset, "", e};
                case CssWideKeyword::None:
                    break;
                }
                // This entry came from 'all', whose var() produced something other than a CSS-wide
                // keyword.
                if (e->keywordOnly)
                    return {Cascaded::Kind::Unset, "", e, true};
                return {Cascaded::Kind::Value, std::string(v), e};
            }
            return {};
        }

        // The order matters: the default colour depends on the scheme, and the background may use
        // both the scheme and the element's own colour through currentcolor.
        void ComputeAll(const Computed* parent) {
            ComputeScheme(parent);
            ComputeColour(parent);
            ComputeBackground(parent);
        }

    private:
        enum class State { InProgress, Done };
        struct Memo {
            State state = State::InProgress;
            std::optional<std::string> value;
        };

        std::optional<std::string> Inherited(const std::string& name) {
            return parent_ ? parent_->Custom(name) : std::nullopt;
        }

        void ComputeScheme(const Computed* parent) {
            // On html there is no parent, so the light scheme set by default stays and counts as
            // not affected.
            const auto inherit = [&] {
                if (parent) {
                    computed.scheme = parent->scheme;
                    computed.schemeAffected = parent->schemeAffected;
                    computed.schemeOrigin = parent->schemeOrigin;
                }
            };
            const Cascaded c = Cascade(Property::ColorScheme);
            switch (c.kind) {
            case Cascaded::Kind::None:
            case Cascaded::Kind::Inherit:
            case Cascaded::Kind::Unset:
                // color-scheme is inherited.
                inherit();
                return;
            case Cascaded::Kind::Initial:
                computed.scheme = ColourScheme::Light;
                computed.schemeAffected = true;
                computed.schemeOrigin = c.entry->origin;
                return;
            case Cascaded::Kind::Value:
                break;
            }
            if (auto scheme = ReadColourScheme(c.value, ColourScheme::Light)) {
                computed.scheme = *scheme;
                computed.schemeAffected = true;
                computed.schemeOrigin = c.entry->origin;
            } else {
                // The value became unreadable through var(), so it is treated as unset.
                inherit();
            }
        }

        // The initial colour: CanvasText of the element's scheme, affected only when a
        // color-scheme declaration made it other than the light default.
        ColourValue DefaultColour() const {
            ColourValue v;
            v.rgba = SystemColour("canvastext", computed.scheme);
            v.affected = computed.schemeAffected && computed.scheme != ColourScheme::Light;
            v.origin = v.affected ? computed.schemeOrigin : StyleOrigin{};
            return v;
        }

        void ComputeColour(const Computed* parent) {
            const Cascaded c = Cascade(Property::Color);
            // Inherited, or on html, which has no parent, the initial colour. A declaration
            // of html that won the cascade but is invalid at computed-value time makes that
            // initial colour the page's own, as a browser reports it: the declaration
            // overrides whatever would otherwise have applied.
            const auto inherit = [&](bool invalid) {
                if (parent == nullptr && invalid) {
                    // c.entry is set whenever invalid is true: Cascade sets the flag together with
                    // an entry, and the call at the end of this method follows a Value, which has
                    // one too.
                    computed.color = {SystemColour("canvastext", computed.scheme), true,
                                      c.entry->origin};
                    computed.colorIsDefault = false;
                } else if (parent == nullptr || parent->colorIsDefault) {
                    // An undeclared colour is not copied from html but worked out again from this
                    // element's own scheme: with only color-scheme: dark on body, body's text
                    // takes the dark scheme's default although html's is the light one.
                    computed.color = DefaultColour();
                    computed.colorIsDefault = true;
                } else {
                    computed.color = parent->color;
                    computed.colorIsDefault = false;
                }
            };
            if (c.kind != Cascaded::Kind::Initial && c.kind != Cascaded::Kind::Value) {
                inherit(c.invalid);
                return;
            }
            if (c.kind == Cascaded::Kind::Initial) {
                computed.color = {SystemColour("canvastext", computed.scheme), true,
                                  c.entry->origin};
                computed.colorIsDefault = false;
                return;
            }
            // In the color property itself, currentcolor means the inherited colour.
            if (EqualsNoCase(c.value, "currentcolor")) {
                inherit(false);
                return;
            }
            // A currentcolor nested in a larger colour value also refers to the parent's colour,
            // or on html to the initial one, as this element's own is still being computed.
            ColourContext context{computed.scheme,
                                  parent ? parent->color.rgba
                                         : SystemColour("canvastext", computed.scheme)};
            if (auto rgba = ComputeCssColour(c.value, context)) {
                computed.color = {*rgba, true, c.entry->origin};
                computed.colorIsDefault = false;
            } else {
                // Values no browser reads are dropped when declared: this one became no colour
                // through var().
                inherit(true);
            }
        }

        void ComputeBackground(const Computed* parent) {
            const Rgba transparent{0, 0, 0, 0};
            // This stays the result when nothing is declared, for initial and unset, and for a
            // value that yields no colour after substitution.
            computed.background = {transparent, false, {}};
            const Cascaded c = Cascade(Property::BackgroundColor);
            // Not inherited: only an explicit inherit takes the parent's.
            if (c.kind == Cascaded::Kind::Inherit && parent)
                computed.background = parent->background;
            if (c.kind != Cascaded::Kind::Value)
                return;
            // Here currentcolor is the element's own colour, which ComputeColour has already
            // settled.
            const ColourContext context{computed.scheme, computed.color.rgba};
            const std::optional<Rgba> rgba = c.entry->shorthand
                                                 ? ComputeBackgroundColour(c.value, context)
                                                 : ComputeCssColour(c.value, context);
            if (rgba)
                computed.background = {*rgba, true, c.entry->origin};
        }

        const CascadeReader& reader_;
        const StyleCascade::Element& element_;
        ElementReader* parent_;
        std::map<std::string, Memo, std::less<>> memo_;
        // The custom properties now being computed, outermost first; Custom walks it backwards to
        // find the members of a cycle.
        std::vector<std::string> stack_;
        std::set<std::string, std::less<>> inCycle_;
    };

    const StyleCascade& cascade_;
    std::vector<std::vector<std::uint64_t>> paths_;
    std::optional<ElementReader> html_;
    std::optional<ElementReader> body_;
};

namespace {

struct Painted {
    Rgba colour;
    std::optional<StyleOrigin> origin; // none: no author declaration decides it
};

// What the eye sees behind the body's text: body's background, else html's, over the canvas
// (white, or the dark canvas when the page asks for the dark scheme).
Painted PaintBackground(const CascadeReader& reader) {
    const auto& html = reader.Html();
    const auto& body = reader.Body();
    // The canvas follows html's scheme alone; a color-scheme set on body does not change it.
    const Rgba canvas = SystemColour("canvas", html.scheme);
    const Rgba root =
        Transparent(html.background.rgba) ? canvas : CompositeOver(html.background.rgba, canvas);
    // A translucent body background is blended over html's, yet the origin names body's
    // declaration, the topmost one. Fully transparent backgrounds are passed over even when
    // declared.
    if (!Transparent(body.background.rgba) && body.background.affected)
        return {CompositeOver(body.background.rgba, root), body.background.origin};
    if (!Transparent(html.background.rgba) && html.background.affected)
        return {root, html.background.origin};
    // With no visible background, a dark scheme on html still counts as the page's choice, as it
    // is what darkens the canvas.
    if (html.scheme != ColourScheme::Light && html.schemeAffected)
        return {canvas, html.schemeOrigin};
    return {canvas, std::nullopt};
}

} // namespace

// An empty result means that no declaration decides the background, not that it is white.
StyleCascade::Colour StyleCascade::Background() const {
    const CascadeReader reader(*this);
    const Painted painted = PaintBackground(reader);
    if (!painted.origin)
        return {};
    return {HexCode(painted.colour), *painted.origin};
}

// Gives what Background and Text give separately, but reads the cascade once for both.
StyleCascade::Colours StyleCascade::Both() const {
    const CascadeReader reader(*this);
    const Painted painted = PaintBackground(reader);
    Colours both;
    if (painted.origin)
        both.background = {HexCode(painted.colour), *painted.origin};
    if (const auto& color = reader.Body().color; color.affected)
        both.text = {HexCode(CompositeOver(color.rgba, ShownIn8Bits(painted.colour))),
                     color.origin};
    return both;
}

// Body's colour as it appears, with a translucent one blended into the background; empty when no
// declaration affects it, even if the background is declared.
StyleCascade::Colour StyleCascade::Text() const {
    const CascadeReader reader(*this);
    const auto& color = reader.Body().color;
    if (!color.affected)
        return {};
    // The text is drawn over the background as it is shown, in whole 8-bit steps.
    const Rgba shown = ShownIn8Bits(PaintBackground(reader).colour);
    return {HexCode(CompositeOver(color.rgba, shown)), color.origin};
}

} // namespace quelmo
