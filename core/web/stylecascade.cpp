#include "core/web/stylecascade.h"

#include "core/web/csscolour.h"
#include "core/web/csstokenizer.h"

#include <vector>

namespace quelmo {

namespace {

constexpr int kMaxVarDepth = 16;
// var() chains can double the text at every level; past this the value is not read.
constexpr std::size_t kMaxSubstituted = 64 * 1024;

std::size_t Index(StyleTarget t) {
    return t == StyleTarget::Root ? 0 : 1;
}

bool HasVar(std::string_view value) {
    for (const CssToken& t : TokenizeCss(value))
        if (t.type == CssTokenType::Function && CssEqualsIgnoringCase(t.text, "var"))
            return true;
    return false;
}

std::string_view Trim(std::string_view s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

void StyleCascade::Offer(std::optional<Winner>& slot, Winner c) {
    if (slot) {
        const Winner& w = *slot;
        if (w.important != c.important) {
            if (w.important)
                return;
        } else if (w.weight != c.weight) {
            if (w.weight > c.weight)
                return;
        } else if (c.order < w.order) {
            return;
        }
    }
    slot = std::move(c);
}

void StyleCascade::Declare(StyleTarget target, int weight, std::string_view property,
                           std::string_view value, bool important, const CascadeOrder& order,
                           ColourSource origin) {
    value = Trim(value);
    Winner w{std::string(value), important, weight, order, origin, false};
    const std::size_t t = Index(target);
    if (property.size() > 2 && property.substr(0, 2) == "--") {
        Vars& vars = vars_[t];
        auto it = vars.find(property);
        if (it == vars.end()) {
            if (vars.size() >= kMaxCustomProperties)
                return;
            vars.emplace(std::string(property), std::move(w));
        } else {
            std::optional<Winner> slot = std::move(it->second);
            Offer(slot, std::move(w));
            it->second = std::move(*slot);
        }
        return;
    }
    const std::string name = CssLower(property);
    const bool deferred = HasVar(value);
    if (name == "color") {
        if (deferred || ReadCssColour(value).kind != CssColourKind::Invalid)
            Offer(color_[t], std::move(w));
    } else if (name == "background-color") {
        if (deferred || ReadCssColour(value).kind != CssColourKind::Invalid)
            Offer(background_[t], std::move(w));
    } else if (name == "background") {
        w.shorthand = true;
        if (deferred || ReadBackgroundColour(value).kind != CssColourKind::Invalid)
            Offer(background_[t], std::move(w));
    }
}

std::optional<std::string> StyleCascade::Substitute(StyleTarget target, std::string_view value,
                                                    int depth) const {
    if (depth > kMaxVarDepth)
        return std::nullopt;
    const std::vector<CssToken> tokens = TokenizeCss(value);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type != CssTokenType::Function ||
            !CssEqualsIgnoringCase(tokens[i].text, "var"))
            continue;
        // var( ws* --name ws* [, fallback] )
        std::size_t k = i + 1;
        while (k < tokens.size() && tokens[k].type == CssTokenType::Whitespace)
            ++k;
        if (k >= tokens.size() || tokens[k].type != CssTokenType::Ident ||
            tokens[k].text.size() < 3 || tokens[k].text.substr(0, 2) != "--")
            return std::nullopt;
        const std::string& name = tokens[k].text;
        ++k;
        while (k < tokens.size() && tokens[k].type == CssTokenType::Whitespace)
            ++k;
        std::optional<std::size_t> fallbackFrom;
        if (k < tokens.size() && tokens[k].type == CssTokenType::Comma)
            fallbackFrom = tokens[k].end;
        else if (k < tokens.size() && tokens[k].type != CssTokenType::CloseParen)
            return std::nullopt;
        std::size_t close = k;
        for (int d = 1; close < tokens.size(); ++close) {
            const CssTokenType type = tokens[close].type;
            if (type == CssTokenType::Function || type == CssTokenType::OpenParen)
                ++d;
            else if (type == CssTokenType::CloseParen && --d == 0)
                break;
        }
        const std::size_t end = close < tokens.size() ? tokens[close].begin : value.size();
        const std::size_t after = close < tokens.size() ? tokens[close].end : value.size();

        const Winner* found = nullptr;
        for (StyleTarget where : {target, StyleTarget::Root}) {
            const Vars& vars = vars_[Index(where)];
            if (auto it = vars.find(name); it != vars.end() && !it->second.value.empty()) {
                found = &it->second;
                break;
            }
        }
        std::optional<std::string> part;
        if (found != nullptr)
            part = Substitute(target, found->value, depth + 1);
        else if (fallbackFrom)
            part = Substitute(target, value.substr(*fallbackFrom, end - *fallbackFrom), depth + 1);
        if (!part)
            return std::nullopt;
        out.append(value.substr(copied, tokens[i].begin - copied));
        out += ' ';
        out += *part;
        out += ' ';
        copied = after;
        if (out.size() > kMaxSubstituted)
            return std::nullopt;
        while (i + 1 < tokens.size() && tokens[i + 1].begin < after)
            ++i;
    }
    out.append(value.substr(copied));
    return out;
}

StyleCascade::Found StyleCascade::Resolve(StyleTarget target,
                                          const std::optional<Winner>& w) const {
    if (!w)
        return {};
    const std::optional<std::string> value = Substitute(target, w->value, 0);
    if (!value)
        return {};
    const CssColour c = w->shorthand ? ReadBackgroundColour(*value) : ReadCssColour(*value);
    if (c.kind != CssColourKind::Colour)
        return {};
    return {c.hex, w->origin};
}

StyleCascade::Found StyleCascade::Text() const {
    Found body = Resolve(StyleTarget::Body, color_[Index(StyleTarget::Body)]);
    if (body.source != ColourSource::None)
        return body;
    return Resolve(StyleTarget::Root, color_[Index(StyleTarget::Root)]);
}

StyleCascade::Found StyleCascade::Background() const {
    Found body = Resolve(StyleTarget::Body, background_[Index(StyleTarget::Body)]);
    if (body.source != ColourSource::None)
        return body;
    return Resolve(StyleTarget::Root, background_[Index(StyleTarget::Root)]);
}

} // namespace quelmo
