/*
 * Checks how CSS colour values are read, at two levels of detail. The Compute functions turn a
 * value into four channels, given a colour scheme and a current colour, and are held against
 * tables recorded from Chromium by way of CompositeOver and Byte. The Read functions give a kind
 * with a six-digit code, or a keyword or scheme, and are held against exact expectations.
 * CompositeOver and HexCode, which the comparison with Chromium itself uses, have tests of their
 * own, and the CSS tokenizer is checked last. Tests share just constants and helpers, so they can
 * run in any order.
 */
#include "core/web/csscolour.h"
#include "core/web/csstokenizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace quelmo;

namespace {

// Expected for a value that is accepted but yields no colour code: transparent, currentColor, a
// keyword such as inherit, a system colour such as Canvas, or a background that holds just a
// gradient.
const CssColour kNone{CssColourKind::NoColour, ""};
// Expected for text that cannot be read as a colour, such as "#ab", "redd" or an empty value. The
// text is empty as in kNone, so the kind alone tells the two apart.
const CssColour kInvalid{CssColourKind::Invalid, ""};
// The code is compared as text, so a row has to spell it exactly as the reader returns it: '#' and
// six lower-case digits, with "#abc" written out as "#aabbcc".
CssColour Hex(const char* hex) {
    return {CssColourKind::Colour, hex};
}

} // namespace

namespace {

// Constant expressions, because the constexpr tables below take them as initialisers.
constexpr ColourScheme Light = ColourScheme::Light;
// The rows of kChromiumBackground are all Light, so a wrong choice by scheme shows up in kChromium
// alone.
constexpr ColourScheme Dark = ColourScheme::Dark;

// A value as Chromium draws it: whether it is a <color> at all, the pixel it paints over white
// and the alpha it keeps, for an element of that colour scheme and current colour. Made by
// tools/colour-oracle from tools/colour-oracle/cases.txt.
struct Drawn {
    // The text handed both to the function that computes the colour and to the one that only says
    // whether it is valid.
    const char* value;
    // Decides which side light-dark() takes and what the system colours are: "Canvas" is 0xffffff
    // in Light and 0x121212 in Dark.
    ColourScheme scheme;
    // CSS text as well, read with a default context before the value is. It must therefore be a
    // colour that stands on its own, as the hex codes used here are. The rows with "#ff000080"
    // show that currentcolor brings its alpha along.
    const char* current;
    // When this is false the two numbers after it are zeros that fill the row, and no check reads
    // them.
    bool valid;
    // Packed as 0xRRGGBB. Blending hides how transparent the value was: "#fff" and "transparent"
    // both give 0xffffff here, and just the alpha beside it tells them apart.
    std::uint32_t overWhite;
    // From 0 to 255, and of the value itself, before it is laid over white. An alpha of 25% is
    // 63.75 and stands here as 64.
    int alpha;
};

// Many rows come in pairs that differ in one detail. "rgb(255 50% 0)" is valid but "rgb(255, 50%,
// 0)" is not, and likewise for none: the form with commas is the stricter one. In "color-mix(in
// srgb, red 20%, blue 20%)" the shares are scaled to halves and their sum of 40% becomes the
// alpha, 102. Over white, red is 0.5 * 0.4 + 0.6 = 0.8, which is 0xcc, and green is 0.6, which is
// 0x99. Keep both members of a pair when changing rows.
constexpr Drawn kChromium[] = {
    {"#abc", Light, "#000000", true, 0xaabbcc, 255},
    {"#ABCD", Light, "#000000", true, 0xb5c4d3, 221},
    {"#a1b2c3", Light, "#000000", true, 0xa1b2c3, 255},
    {"#a1b2c380", Light, "#000000", true, 0xd0d8e1, 128},
    {"#0000", Light, "#000000", true, 0xffffff, 0},
    {"#ab", Light, "#000000", false, 0x000000, 0},
    {"#abcde", Light, "#000000", false, 0x000000, 0},
    {"#ggg", Light, "#000000", false, 0x000000, 0},
    {"#1234567", Light, "#000000", false, 0x000000, 0},
    {"red", Light, "#000000", true, 0xff0000, 255},
    {"RebeccaPurple", Light, "#000000", true, 0x663399, 255},
    {"yellowgreen", Light, "#000000", true, 0x9acd32, 255},
    {"transparent", Light, "#000000", true, 0xffffff, 0},
    {"redd", Light, "#000000", false, 0x000000, 0},
    {"", Light, "#000000", false, 0x000000, 0},
    {"\"red\"", Light, "#000000", false, 0x000000, 0},
    {"none", Light, "#000000", false, 0x000000, 0},
    {"  #fff  ", Light, "#000000", true, 0xffffff, 255},
    {"#fff /* c */", Light, "#000000", true, 0xffffff, 255},
    {"rgb(255, 0, 128)", Light, "#000000", true, 0xff0080, 255},
    {"RGB(255,0,128)", Light, "#000000", true, 0xff0080, 255},
    {"rgba(255, 0, 128, 0.5)", Light, "#000000", true, 0xff7fbf, 128},
    {"rgb(255 0 128)", Light, "#000000", true, 0xff0080, 255},
    {"rgb(255 0 128 / 50%)", Light, "#000000", true, 0xff7fbf, 128},
    {"rgba(100%, 0%, 50%, 1)", Light, "#000000", true, 0xff0080, 255},
    {"rgb(300, -5, 127.5)", Light, "#000000", true, 0xff0080, 255},
    {"rgb(1e2, 0, 0)", Light, "#000000", true, 0x640000, 255},
    {"rgb(none 0 0)", Light, "#000000", true, 0x000000, 255},
    {"rgb(/*x*/10,20,30)", Light, "#000000", true, 0x0a141e, 255},
    {"rgb(1, 2)", Light, "#000000", false, 0x000000, 0},
    {"rgb(1 2, 3)", Light, "#000000", false, 0x000000, 0},
    {"rgb(1, 2, 3 / 1)", Light, "#000000", false, 0x000000, 0},
    {"rgb(1 2 3 4)", Light, "#000000", false, 0x000000, 0},
    {"rgb(1,,2,3)", Light, "#000000", false, 0x000000, 0},
    {"rgb(none, 0, 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(1 2 3) red", Light, "#000000", false, 0x000000, 0},
    {"rgb(255, 50%, 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(255 50% 0)", Light, "#000000", true, 0xff8000, 255},
    {"rgb(10 20 30 / none)", Light, "#000000", true, 0xffffff, 0},
    {"rgb(10 20 30 / 0.25)", Light, "#000000", true, 0xc2c4c7, 64},
    {"rgba(10, 20, 30, 25%)", Light, "#000000", true, 0xc2c4c7, 64},
    {"rgb(255 0 0 / -1)", Light, "#000000", true, 0xffffff, 0},
    {"rgb(255 0 0 / 2)", Light, "#000000", true, 0xff0000, 255},
    {"rgb(1 2 3", Light, "#000000", true, 0x010203, 255},
    {"rgb(127.5 0 0)", Light, "#000000", true, 0x800000, 255},
    {"rgb(0.5 0.4 254.6)", Light, "#000000", true, 0x0100ff, 255},
    {"rgb(10 20 30 / 50%, 1)", Light, "#000000", false, 0x000000, 0},
    {"rgb(10deg 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgba()", Light, "#000000", false, 0x000000, 0},
    {"hsl(0, 100%, 50%)", Light, "#000000", true, 0xff0000, 255},
    {"hsl(120deg 100% 25%)", Light, "#000000", true, 0x008000, 255},
    {"hsla(240, 100%, 50%, .3)", Light, "#000000", true, 0xb2b2ff, 77},
    {"hsl(0.5turn 100% 50%)", Light, "#000000", true, 0x00ffff, 255},
    {"hsl(200grad 100% 50%)", Light, "#000000", true, 0x00ffff, 255},
    {"hsl(3.14159rad 100% 50%)", Light, "#000000", true, 0x00ffff, 255},
    {"hsl(-120 100% 50%)", Light, "#000000", true, 0x0000ff, 255},
    {"hsl(750 100% 50%)", Light, "#000000", true, 0xff8000, 255},
    {"hsl(0 0% 100%)", Light, "#000000", true, 0xffffff, 255},
    {"hsl(30 50 50)", Light, "#000000", true, 0xbf8040, 255},
    {"hsl(30, 50, 50)", Light, "#000000", false, 0x000000, 0},
    {"hsl(30, 50%, 50%)", Light, "#000000", true, 0xbf8040, 255},
    {"hsl(30px, 50%, 50%)", Light, "#000000", false, 0x000000, 0},
    {"hsl(none 0% 50%)", Light, "#000000", true, 0x808080, 255},
    {"hsl(0 200% 50%)", Light, "#000000", true, 0xff0000, 255},
    {"hsl(0 -50% 50%)", Light, "#000000", true, 0x808080, 255},
    {"hsl(200 60% 40% / 0.7)", Light, "#000000", true, 0x69a2be, 179},
    {"hsl(200 60% 140%)", Light, "#000000", true, 0xffffff, 255},
    {"hwb(0 0% 0%)", Light, "#000000", true, 0xff0000, 255},
    {"hwb(120 20% 30%)", Light, "#000000", true, 0x33b333, 255},
    {"hwb(200deg 10 20 / 40%)", Light, "#000000", true, 0xa3d3eb, 102},
    {"hwb(0 60% 60%)", Light, "#000000", true, 0x808080, 255},
    {"hwb(0, 10%, 10%)", Light, "#000000", false, 0x000000, 0},
    {"hwb(none 100% 0%)", Light, "#000000", true, 0xffffff, 255},
    {"hwb(90 -10% 0%)", Light, "#000000", true, 0x80ff00, 255},
    {"lab(50 20 -30)", Light, "#000000", true, 0x856caa, 255},
    {"lab(50% 20% -30%)", Light, "#000000", true, 0x8769b7, 255},
    {"lab(150 0 0)", Light, "#000000", true, 0xffffff, 255},
    {"lab(-10 0 0)", Light, "#000000", true, 0x000000, 255},
    {"lab(60 200 0)", Light, "#000000", true, 0xff009e, 255},
    {"lab(90 -100 80)", Light, "#000000", true, 0x00ff16, 255},
    {"lab(29.2345 39.3825 20.0664)", Light, "#000000", true, 0x7d2329, 255},
    {"lab(50 20 -30 / 0.4)", Light, "#000000", true, 0xcec4dd, 102},
    {"lab(none 10 10)", Light, "#000000", true, 0x1a0000, 255},
    {"lch(50 30 120)", Light, "#000000", true, 0x697e49, 255},
    {"lch(50% 20% 270deg)", Light, "#000000", true, 0x5d78aa, 255},
    {"lch(50 -10 0)", Light, "#000000", true, 0x777777, 255},
    {"lch(70 150 30)", Light, "#000000", true, 0xff0033, 255},
    {"lch(40 50 none)", Light, "#000000", true, 0xa43261, 255},
    {"oklab(0.6 0.1 -0.1)", Light, "#000000", true, 0x9f63ba, 255},
    {"oklab(60% 25% -25%)", Light, "#000000", true, 0x9f63ba, 255},
    {"oklab(1.5 0 0)", Light, "#000000", true, 0xffffff, 255},
    {"oklab(0.5 0.4 0.4)", Light, "#000000", true, 0xff0000, 255},
    {"oklch(0.7 0.1 200)", Light, "#000000", true, 0x40b1b7, 255},
    {"oklch(70% 25% 200deg)", Light, "#000000", true, 0x40b1b7, 255},
    {"oklch(0.7 0.4 30)", Light, "#000000", true, 0xff0000, 255},
    {"oklch(0.5 -0.1 0)", Light, "#000000", true, 0x636363, 255},
    {"oklch(0.628 0.2577 29.23)", Light, "#000000", true, 0xff0000, 255},
    {"oklch(0.9 0.3 140 / 30%)", Light, "#000000", true, 0xc9ffb2, 76},
    {"oklch(0.7 0.1 0.5turn)", Light, "#000000", true, 0x4bb3a1, 255},
    {"oklch(0.7, 0.1, 200)", Light, "#000000", false, 0x000000, 0},
    {"oklch(0.7 0.1)", Light, "#000000", false, 0x000000, 0},
    {"lab(50 20)", Light, "#000000", false, 0x000000, 0},
    {"color(srgb 1 0.5 0)", Light, "#000000", true, 0xff8000, 255},
    {"color(srgb 100% 50% 0%)", Light, "#000000", true, 0xff8000, 255},
    {"color(srgb 1.5 -0.5 0.5)", Light, "#000000", true, 0xff0080, 255},
    {"color(srgb-linear 0.2 0.5 0.8)", Light, "#000000", true, 0x7cbce7, 255},
    {"color(display-p3 1 0 0)", Light, "#000000", true, 0xff0000, 255},
    {"color(display-p3 0.5 0.8 0.3)", Light, "#000000", true, 0x64ce2f, 255},
    {"color(display-p3 1 0 0 / 25%)", Light, "#000000", true, 0xffbfbf, 64},
    {"color(a98-rgb 0.3 0.6 0.9)", Light, "#000000", true, 0x009ae9, 255},
    {"color(a98-rgb 1 0 0)", Light, "#000000", true, 0xff0000, 255},
    {"color(prophoto-rgb 0.4 0.5 0.6)", Light, "#000000", true, 0x4597ad, 255},
    {"color(prophoto-rgb 0.01 0.02 0.005)", Light, "#000000", true, 0x000300, 255},
    {"color(rec2020 0.4 0.5 0.6)", Light, "#000000", true, 0x5c8ea6, 255},
    {"color(rec2020 1 0 0)", Light, "#000000", true, 0xff0000, 255},
    {"color(rec2020 0.01 0.005 0.002)", Light, "#000000", true, 0x0a0301, 255},
    {"color(xyz 0.2 0.3 0.4)", Light, "#000000", true, 0x00a7a4, 255},
    {"color(xyz-d65 0.5 0.5 0.5)", Light, "#000000", true, 0xccb7b4, 255},
    {"color(xyz-d50 0.3 0.3 0.2)", Light, "#000000", true, 0xa19285, 255},
    {"color(srgb none 0.5 0.5)", Light, "#000000", true, 0x008080, 255},
    {"color(srgb 1 0 0 / none)", Light, "#000000", true, 0xffffff, 0},
    {"color(foo 1 0 0)", Light, "#000000", false, 0x000000, 0},
    {"color(srgb 1 0)", Light, "#000000", false, 0x000000, 0},
    {"color(srgb, 1, 0, 0)", Light, "#000000", false, 0x000000, 0},
    {"color(1 0 0)", Light, "#000000", false, 0x000000, 0},
    {"color(display-p3 1deg 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(calc(255) 0 0)", Light, "#000000", true, 0xff0000, 255},
    {"rgb(calc(100 + 55) 0 0)", Light, "#000000", true, 0x9b0000, 255},
    {"rgb(calc(100+55) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(calc(100 +55) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(calc(50% + 10) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(calc(50% + 10%) 0 0)", Light, "#000000", true, 0x990000, 255},
    {"rgb(calc(2 * (10 + 20)) calc(100 / 4) calc(50% * 2))", Light, "#000000", true, 0x3c19ff, 255},
    {"rgb(calc(10 * 10%) 0 0)", Light, "#000000", true, 0xff0000, 255},
    {"rgb(calc(10% * 10%) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(calc(100 / 10%) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(min(255, 300) max(0, 10) clamp(0, 500, 128))", Light, "#000000", true, 0xff0a80, 255},
    {"rgb(calc(pi * 10) 0 0)", Light, "#000000", true, 0x1f0000, 255},
    {"rgb(calc(e * 20) 0 0)", Light, "#000000", true, 0x360000, 255},
    {"rgb(pi 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(calc(255 / 0) 0 0)", Light, "#000000", true, 0xff0000, 255},
    {"rgb(calc(-1 * infinity) 0 0)", Light, "#000000", true, 0x000000, 255},
    {"rgb(calc(255) 0 calc(0)", Light, "#000000", true, 0xff0000, 255},
    {"hsl(calc(0.5turn) 100% 50%)", Light, "#000000", true, 0x00ffff, 255},
    {"hsl(calc(90deg + 90deg) 100% 50%)", Light, "#000000", true, 0x00ffff, 255},
    {"hsl(calc(90 + 90deg) 100% 50%)", Light, "#000000", false, 0x000000, 0},
    {"hsl(calc(90deg * 2) calc(50% + 50%) 50%)", Light, "#000000", true, 0x00ffff, 255},
    {"oklch(calc(0.5 + 0.2) calc(0.05 * 2) calc(180deg + 20deg))", Light, "#000000", true, 0x40b1b7,
     255},
    {"lab(calc(100% / 2) 0 0)", Light, "#000000", true, 0x777777, 255},
    {"rgb(10 20 30 / calc(0.25 + 0.25))", Light, "#000000", true, 0x84898e, 128},
    {"rgb(10 20 30 / calc(25% + 25%))", Light, "#000000", true, 0x84898e, 128},
    {"rgb(calc(min(10, 20) * 10) 0 0)", Light, "#000000", true, 0x640000, 255},
    {"rgb(calc(((10))) 0 0)", Light, "#000000", true, 0x0a0000, 255},
    {"rgb(calc() 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(calc(10 *) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(calc(10 px) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(clamp(1, 2) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(max(10%, 50) 0 0)", Light, "#000000", false, 0x000000, 0},
    {"rgb(from red r g b)", Light, "#000000", true, 0xff0000, 255},
    {"rgb(from red r g b / alpha)", Light, "#000000", true, 0xff0000, 255},
    {"rgb(from red r g b alpha)", Light, "#000000", false, 0x000000, 0},
    {"rgba(from red r g b)", Light, "#000000", true, 0xff0000, 255},
    {"rgb(from red, r, g, b)", Light, "#000000", false, 0x000000, 0},
    {"rgb(from #336699 b g r)", Light, "#000000", true, 0x996633, 255},
    {"rgb(from #336699 calc(r * 2) g calc(b / 2))", Light, "#000000", true, 0x66664d, 255},
    {"rgb(from #336699 r g b / 50%)", Light, "#000000", true, 0x99b2cc, 128},
    {"rgb(from rgb(10 20 30 / 0.4) r g b / calc(alpha * 2))", Light, "#000000", true, 0x3b434b,
     204},
    {"rgb(from #336699 50% 10 none)", Light, "#000000", true, 0x800a00, 255},
    {"rgb(from #336699 calc(r + 10%) g b)", Light, "#000000", false, 0x000000, 0},
    {"hsl(from red h s l)", Light, "#000000", true, 0xff0000, 255},
    {"hsl(from red calc(h + 120) s l)", Light, "#000000", true, 0x00ff00, 255},
    {"hsl(from #336699 h s calc(l * 1.5))", Light, "#000000", true, 0x6699cc, 255},
    {"hsl(from red h calc(s * 2) l)", Light, "#000000", true, 0xff0000, 255},
    {"hsl(from red h s calc(l * 3))", Light, "#000000", true, 0xffffff, 255},
    {"hsl(from rgb(10 20 30) h s l)", Light, "#000000", true, 0x0a141e, 255},
    {"hwb(from #336699 h calc(w + 20) b)", Light, "#000000", true, 0x668099, 255},
    {"lab(from #336699 l a b)", Light, "#000000", true, 0x336699, 255},
    {"lab(from #336699 calc(l + 10) a calc(b * -1))", Light, "#000000", true, 0x817c40, 255},
    {"lch(from #336699 l c calc(h + 180))", Light, "#000000", true, 0x755e29, 255},
    {"oklab(from #336699 l a b)", Light, "#000000", true, 0x336699, 255},
    {"oklab(from #336699 calc(l * 0.8) a b)", Light, "#000000", true, 0x14497a, 255},
    {"oklch(from red calc(l * 0.8) c h / 50%)", Light, "#000000", true, 0xe77f7f, 128},
    {"oklch(from #336699 l calc(c * 2) h)", Light, "#000000", true, 0x0061cd, 255},
    {"oklch(from #336699 l c calc(h + 0.5turn))", Light, "#000000", false, 0x000000, 0},
    {"oklch(from #336699 l c calc(h + 90deg))", Light, "#000000", false, 0x000000, 0},
    {"oklch(from oklch(0.5 0.1 30) l c h / calc(alpha - 0.5))", Light, "#000000", true, 0xc9a59f,
     128},
    {"oklch(from #336699 x c h)", Light, "#000000", false, 0x000000, 0},
    {"oklch(from #336699 l c)", Light, "#000000", false, 0x000000, 0},
    {"oklch(from l c h)", Light, "#000000", false, 0x000000, 0},
    {"color(from #336699 srgb r g b)", Light, "#000000", true, 0x336699, 255},
    {"color(from #336699 srgb calc(r * 2) g b)", Light, "#000000", true, 0x666699, 255},
    {"color(from #336699 display-p3 r g b)", Light, "#000000", true, 0x336699, 255},
    {"color(from #336699 xyz x y z)", Light, "#000000", true, 0x336699, 255},
    {"color(from #336699 xyz calc(x * 1.2) y z)", Light, "#000000", true, 0x5d5d99, 255},
    {"color(from #336699 srgb-linear r g b / 0.5)", Light, "#000000", true, 0x99b2cc, 128},
    {"color(from #336699 srgb x y z)", Light, "#000000", false, 0x000000, 0},
    {"lab(from color(display-p3 1 0 0) l a b)", Light, "#000000", true, 0xff0000, 255},
    {"rgb(from color(display-p3 1 0 0) r g b)", Light, "#000000", true, 0xff0000, 255},
    {"hsl(from color(display-p3 1 0 0) h s l)", Light, "#000000", true, 0xff0000, 255},
    {"oklch(from color-mix(in srgb, red, blue) l c h)", Light, "#000000", true, 0x80007f, 255},
    {"rgb(from light-dark(red, blue) r g b)", Light, "#000000", true, 0xff0000, 255},
    {"oklch(from hsl(from red h s l) l c h)", Light, "#000000", true, 0xff0000, 255},
    {"currentcolor", Light, "#0a96c8", true, 0x0a96c8, 255},
    {"currentColor", Light, "#0a96c8", true, 0x0a96c8, 255},
    {"rgb(from currentcolor r g b / 0.5)", Light, "#0a96c8", true, 0x84cae3, 128},
    {"oklch(from currentcolor calc(l * 0.8) c h)", Light, "#0a96c8", true, 0x006f9f, 255},
    {"color-mix(in srgb, currentcolor, white)", Light, "#0a96c8", true, 0x85cbe4, 255},
    {"color-mix(in oklch, currentcolor 30%, black)", Light, "#0a96c8", true, 0x001621, 255},
    {"light-dark(currentcolor, red)", Light, "#0a96c8", true, 0x0a96c8, 255},
    {"currentcolor", Light, "#ff000080", true, 0xff7f7f, 128},
    {"currentColor", Light, "#ff000080", true, 0xff7f7f, 128},
    {"rgb(from currentcolor r g b / 0.5)", Light, "#ff000080", true, 0xff7f7f, 128},
    {"oklch(from currentcolor calc(l * 0.8) c h)", Light, "#ff000080", true, 0xe77f7f, 128},
    {"color-mix(in srgb, currentcolor, white)", Light, "#ff000080", true, 0xffbfbf, 191},
    {"color-mix(in oklch, currentcolor 30%, black)", Light, "#ff000080", true, 0x342626, 217},
    {"light-dark(currentcolor, red)", Light, "#ff000080", true, 0xff7f7f, 128},
    {"color-mix(in srgb, red, blue)", Light, "#000000", true, 0x800080, 255},
    {"color-mix(in srgb, red 30%, blue)", Light, "#000000", true, 0x4d00b3, 255},
    {"color-mix(in srgb, 30% red, blue)", Light, "#000000", true, 0x4d00b3, 255},
    {"color-mix(in srgb, red, blue 30%)", Light, "#000000", true, 0xb3004d, 255},
    {"color-mix(in srgb, red 20%, blue 20%)", Light, "#000000", true, 0xcc99cc, 102},
    {"color-mix(in srgb, red 80%, blue 80%)", Light, "#000000", true, 0x800080, 255},
    {"color-mix(in srgb, red 0%, blue 0%)", Light, "#000000", true, 0xffffff, 0},
    {"color-mix(in srgb, red 120%, blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb, red -10%, blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb, red 30% 20%, blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb-linear, red, blue)", Light, "#000000", true, 0xbc00bc, 255},
    {"color-mix(in display-p3, red, lime)", Light, "#000000", true, 0xb4961a, 255},
    {"color-mix(in a98-rgb, red, lime)", Light, "#000000", true, 0xc88000, 255},
    {"color-mix(in prophoto-rgb, red, lime)", Light, "#000000", true, 0xc4a905, 255},
    {"color-mix(in rec2020, red, lime)", Light, "#000000", true, 0xc5a010, 255},
    {"color-mix(in xyz, red, lime)", Light, "#000000", true, 0xbcbc00, 255},
    {"color-mix(in xyz-d50, red, lime)", Light, "#000000", true, 0xbcbc00, 255},
    {"color-mix(in xyz-d65, red, lime)", Light, "#000000", true, 0xbcbc00, 255},
    {"color-mix(in lab, red, lime)", Light, "#000000", true, 0xc8ac00, 255},
    {"color-mix(in oklab, red, lime)", Light, "#000000", true, 0xd0a800, 255},
    {"color-mix(in lch, red, lime)", Light, "#000000", true, 0xd1a900, 255},
    {"color-mix(in oklch, red, lime)", Light, "#000000", true, 0xf99500, 255},
    {"color-mix(in hsl, red, lime)", Light, "#000000", true, 0xffff00, 255},
    {"color-mix(in hwb, red, lime)", Light, "#000000", true, 0xffff00, 255},
    {"color-mix(red, blue)", Light, "#000000", true, 0x8c53a2, 255},
    {"color-mix(red)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb, red, blue, lime)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb red, blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in foo, red, blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in hsl, white, blue)", Light, "#000000", true, 0x9f9fdf, 255},
    {"color-mix(in hwb, white, blue)", Light, "#000000", true, 0x8080ff, 255},
    {"color-mix(in oklch, white, blue)", Light, "#000000", true, 0x73a3ff, 255},
    {"color-mix(in lch, white, blue)", Light, "#000000", true, 0xaf89ff, 255},
    {"color-mix(in oklch, #777, #fa0)", Light, "#000000", true, 0xba925d, 255},
    {"color-mix(in hsl, red, blue)", Light, "#000000", true, 0xff00ff, 255},
    {"color-mix(in hsl shorter hue, red, blue)", Light, "#000000", true, 0xff00ff, 255},
    {"color-mix(in hsl longer hue, red, blue)", Light, "#000000", true, 0x00ff00, 255},
    {"color-mix(in hsl increasing hue, red, blue)", Light, "#000000", true, 0x00ff00, 255},
    {"color-mix(in hsl decreasing hue, red, blue)", Light, "#000000", true, 0xff00ff, 255},
    {"color-mix(in lch longer hue, red, blue)", Light, "#000000", true, 0x008240, 255},
    {"color-mix(in lch increasing hue, blue, red)", Light, "#000000", true, 0xf50086, 255},
    {"color-mix(in oklch decreasing hue, red, blue)", Light, "#000000", true, 0xba00c2, 255},
    {"color-mix(in oklch longer hue, hsl(10 80% 50%), hsl(350 80% 50%))", Light, "#000000", true,
     0x009ec1, 255},
    {"color-mix(in oklch shorter hue, hsl(10 80% 50%), hsl(350 80% 50%))", Light, "#000000", true,
     0xe62d2c, 255},
    {"color-mix(in srgb longer hue, red, blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in oklch long hue, red, blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb, transparent, blue)", Light, "#000000", true, 0x7f7fff, 128},
    {"color-mix(in hsl, transparent, blue)", Light, "#000000", true, 0x7f7fff, 128},
    {"color-mix(in oklab, rgb(255 0 0 / 0.2), blue)", Light, "#000000", true, 0x898bed, 153},
    {"color-mix(in oklab, rgb(255 0 0 / 0.2) 75%, rgb(0 0 255 / 0.8))", Light, "#000000", true,
     0xd1c3e3, 89},
    {"color-mix(in oklab, white 20%, blue 20%)", Light, "#000000", true, 0xc7daff, 102},
    {"color-mix(in srgb, rgb(none 0 0), rgb(200 100 50))", Light, "#000000", true, 0xc83219, 255},
    {"color-mix(in srgb, rgb(10 20 30 / none), rgb(200 100 50 / 0.5))", Light, "#000000", true,
     0xb49d93, 128},
    {"color-mix(in oklch, oklch(0.5 0.1 none), oklch(0.7 0.2 120))", Light, "#000000", true,
     0x758c00, 255},
    {"color-mix(in oklch, oklch(0.5 none 40), oklch(0.7 0.2 120))", Light, "#000000", true,
     0xbc6b00, 255},
    {"color-mix(in lab, lch(50 none 40), oklab(0.7 0.1 0.1))", Light, "#000000", true, 0xb17c64,
     255},
    {"color-mix(in srgb, color(display-p3 1 0 0), white)", Light, "#000000", true, 0xff636c, 255},
    {"color-mix(in oklch, oklch(0.7 0.3 150), oklch(0.6 0.35 300))", Light, "#000000", true,
     0x00a5ff, 255},
    {"color-mix(in srgb, color-mix(in oklch, red, blue), yellow 25%)", Light, "#000000", true,
     0xcb1e91, 255},
    {"color-mix(in srgb, red calc(20% + 10%), blue)", Light, "#000000", true, 0x4d00b3, 255},
    {"color-mix(in srgb, red 50, blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb , red 30%, blue)", Light, "#000000", true, 0x4d00b3, 255},
    {"color-mix(IN SRGB, red, blue)", Light, "#000000", true, 0x800080, 255},
    {"light-dark(red, blue)", Light, "#000000", true, 0xff0000, 255},
    {"light-dark(#fff, #000)", Light, "#000000", true, 0xffffff, 255},
    {"light-dark(oklch(0.9 0.05 80), oklch(0.3 0.05 80))", Light, "#000000", true, 0xf0dbb9, 255},
    {"light-dark(red)", Light, "#000000", false, 0x000000, 0},
    {"light-dark(red, blue, lime)", Light, "#000000", false, 0x000000, 0},
    {"light-dark(red blue)", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb, light-dark(red, blue), white)", Light, "#000000", true, 0xff8080, 255},
    {"light-dark(Canvas, CanvasText)", Light, "#000000", true, 0xffffff, 255},
    {"light-dark(red, blue)", Dark, "#000000", true, 0x0000ff, 255},
    {"light-dark(#fff, #000)", Dark, "#000000", true, 0x000000, 255},
    {"light-dark(oklch(0.9 0.05 80), oklch(0.3 0.05 80))", Dark, "#000000", true, 0x3b2b0d, 255},
    {"light-dark(red)", Dark, "#000000", false, 0x000000, 0},
    {"light-dark(red, blue, lime)", Dark, "#000000", false, 0x000000, 0},
    {"light-dark(red blue)", Dark, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb, light-dark(red, blue), white)", Dark, "#000000", true, 0x8080ff, 255},
    {"light-dark(Canvas, CanvasText)", Dark, "#000000", true, 0xffffff, 255},
    {"Canvas", Light, "#000000", true, 0xffffff, 255},
    {"Canvas", Dark, "#000000", true, 0x121212, 255},
    {"CanvasText", Light, "#000000", true, 0x000000, 255},
    {"CanvasText", Dark, "#000000", true, 0xffffff, 255},
    {"LinkText", Light, "#000000", true, 0x0000ee, 255},
    {"LinkText", Dark, "#000000", true, 0x9e9eff, 255},
    {"VisitedText", Light, "#000000", true, 0x551a8b, 255},
    {"VisitedText", Dark, "#000000", true, 0xd0adf0, 255},
    {"ActiveText", Light, "#000000", true, 0xff0000, 255},
    {"ActiveText", Dark, "#000000", true, 0xff0000, 255},
    {"ButtonFace", Light, "#000000", true, 0xefefef, 255},
    {"ButtonFace", Dark, "#000000", true, 0x6b6b6b, 255},
    {"ButtonText", Light, "#000000", true, 0x000000, 255},
    {"ButtonText", Dark, "#000000", true, 0xffffff, 255},
    {"ButtonBorder", Light, "#000000", true, 0x000000, 255},
    {"ButtonBorder", Dark, "#000000", true, 0xffffff, 255},
    {"Field", Light, "#000000", true, 0xffffff, 255},
    {"Field", Dark, "#000000", true, 0x3b3b3b, 255},
    {"FieldText", Light, "#000000", true, 0x000000, 255},
    {"FieldText", Dark, "#000000", true, 0xffffff, 255},
    {"Highlight", Light, "#000000", true, 0x3367d1, 204},
    {"Highlight", Dark, "#000000", true, 0x3367d1, 204},
    {"HighlightText", Light, "#000000", true, 0xffffff, 255},
    {"HighlightText", Dark, "#000000", true, 0xffffff, 255},
    {"SelectedItem", Light, "#000000", true, 0x1967d2, 255},
    {"SelectedItem", Dark, "#000000", true, 0x99c8ff, 255},
    {"SelectedItemText", Light, "#000000", true, 0xffffff, 255},
    {"SelectedItemText", Dark, "#000000", true, 0x3b3b3b, 255},
    {"Mark", Light, "#000000", true, 0xffff00, 255},
    {"Mark", Dark, "#000000", true, 0xffff00, 255},
    {"MarkText", Light, "#000000", true, 0x000000, 255},
    {"MarkText", Dark, "#000000", true, 0x000000, 255},
    {"GrayText", Light, "#000000", true, 0x808080, 255},
    {"GrayText", Dark, "#000000", true, 0x808080, 255},
    {"AccentColor", Light, "#000000", true, 0x0075ff, 255},
    {"AccentColor", Dark, "#000000", true, 0x0075ff, 255},
    {"AccentColorText", Light, "#000000", true, 0xffffff, 255},
    {"AccentColorText", Dark, "#000000", true, 0xffffff, 255},
    {"ActiveBorder", Light, "#000000", true, 0x000000, 255},
    {"ActiveBorder", Dark, "#000000", true, 0xffffff, 255},
    {"ActiveCaption", Light, "#000000", true, 0xffffff, 255},
    {"ActiveCaption", Dark, "#000000", true, 0x121212, 255},
    {"AppWorkspace", Light, "#000000", true, 0xffffff, 255},
    {"AppWorkspace", Dark, "#000000", true, 0x121212, 255},
    {"Background", Light, "#000000", true, 0xffffff, 255},
    {"Background", Dark, "#000000", true, 0x121212, 255},
    {"ButtonHighlight", Light, "#000000", true, 0xefefef, 255},
    {"ButtonHighlight", Dark, "#000000", true, 0x6b6b6b, 255},
    {"ButtonShadow", Light, "#000000", true, 0xefefef, 255},
    {"ButtonShadow", Dark, "#000000", true, 0x6b6b6b, 255},
    {"CaptionText", Light, "#000000", true, 0x000000, 255},
    {"CaptionText", Dark, "#000000", true, 0xffffff, 255},
    {"InactiveBorder", Light, "#000000", true, 0x000000, 255},
    {"InactiveBorder", Dark, "#000000", true, 0xffffff, 255},
    {"InactiveCaption", Light, "#000000", true, 0xffffff, 255},
    {"InactiveCaption", Dark, "#000000", true, 0x121212, 255},
    {"InactiveCaptionText", Light, "#000000", true, 0x808080, 255},
    {"InactiveCaptionText", Dark, "#000000", true, 0x808080, 255},
    {"InfoBackground", Light, "#000000", true, 0xffffff, 255},
    {"InfoBackground", Dark, "#000000", true, 0x121212, 255},
    {"InfoText", Light, "#000000", true, 0x000000, 255},
    {"InfoText", Dark, "#000000", true, 0xffffff, 255},
    {"Menu", Light, "#000000", true, 0xffffff, 255},
    {"Menu", Dark, "#000000", true, 0x121212, 255},
    {"MenuText", Light, "#000000", true, 0x000000, 255},
    {"MenuText", Dark, "#000000", true, 0xffffff, 255},
    {"Scrollbar", Light, "#000000", true, 0xffffff, 255},
    {"Scrollbar", Dark, "#000000", true, 0x121212, 255},
    {"ThreeDDarkShadow", Light, "#000000", true, 0x000000, 255},
    {"ThreeDDarkShadow", Dark, "#000000", true, 0xffffff, 255},
    {"ThreeDFace", Light, "#000000", true, 0xefefef, 255},
    {"ThreeDFace", Dark, "#000000", true, 0x6b6b6b, 255},
    {"ThreeDHighlight", Light, "#000000", true, 0x000000, 255},
    {"ThreeDHighlight", Dark, "#000000", true, 0xffffff, 255},
    {"ThreeDLightShadow", Light, "#000000", true, 0x000000, 255},
    {"ThreeDLightShadow", Dark, "#000000", true, 0xffffff, 255},
    {"ThreeDShadow", Light, "#000000", true, 0x000000, 255},
    {"ThreeDShadow", Dark, "#000000", true, 0xffffff, 255},
    {"Window", Light, "#000000", true, 0xffffff, 255},
    {"Window", Dark, "#000000", true, 0x121212, 255},
    {"WindowFrame", Light, "#000000", true, 0x000000, 255},
    {"WindowFrame", Dark, "#000000", true, 0xffffff, 255},
    {"WindowText", Light, "#000000", true, 0x000000, 255},
    {"WindowText", Dark, "#000000", true, 0xffffff, 255},
    {"canvastext", Dark, "#000000", true, 0xffffff, 255},
    {"color-mix(in srgb, Canvas, CanvasText)", Dark, "#000000", true, 0x888888, 255},
    {"color-mix(in srgb, Canvas, CanvasText)", Light, "#000000", true, 0x808080, 255},
    {"10px", Light, "#000000", false, 0x000000, 0},
    {"red blue", Light, "#000000", false, 0x000000, 0},
    {"rgb(10 20 30) / 0.5", Light, "#000000", false, 0x000000, 0},
    {"#12345g", Light, "#000000", false, 0x000000, 0},
    {"light dark", Light, "#000000", false, 0x000000, 0},
    {"url(a.png)", Light, "#000000", false, 0x000000, 0},
    {"linear-gradient(red, blue)", Light, "#000000", false, 0x000000, 0},
    {"calc(1)", Light, "#000000", false, 0x000000, 0},
    {"rgb(10 20 30 / 0.5 / 1)", Light, "#000000", false, 0x000000, 0},
    {"hsl(10 20% 30% 0.5)", Light, "#000000", false, 0x000000, 0},
    {"lab(50 20 -30 / 0.4 0.5)", Light, "#000000", false, 0x000000, 0},
    {"oklch(from)", Light, "#000000", false, 0x000000, 0},
    {"rgb(from r g b)", Light, "#000000", false, 0x000000, 0},
    {"color(from srgb r g b)", Light, "#000000", false, 0x000000, 0},
    {"color-mix()", Light, "#000000", false, 0x000000, 0},
    {"color-mix(in srgb,)", Light, "#000000", false, 0x000000, 0},
    {"light-dark()", Light, "#000000", false, 0x000000, 0},
    {"color(prophoto-rgb 0.03 0.02 0.01)", Light, "#000000", true, 0x0a0200, 255},
    {"color(prophoto-rgb 0.1 0.2 0.05)", Light, "#000000", true, 0x004800, 255},
    {"color-mix(in oklch, oklch(0.5 0 40), oklch(0.7 0.2 120))", Light, "#000000", true, 0x9f7932,
     255},
    {"color-mix(in hsl, hsl(0 0% 50%), hsl(120 100% 50%))", Light, "#000000", true, 0xbfbf40, 255},
    {"color-mix(in hsl, #808080, hsl(120 100% 50%))", Light, "#000000", true, 0x40bf40, 255},
};

// The same for the 'background' shorthand: whether Chromium takes the value, and the colour it
// sets (transparent when it names none). From tools/colour-oracle/background.txt.
constexpr Drawn kChromiumBackground[] = {
    {"#fff url(a.png) no-repeat", Light, "#0a96c8", true, 0xffffff, 255},
    {"url(\"a,b.png\") left top / cover rgb(1, 2, 3)", Light, "#0a96c8", true, 0x010203, 255},
    {"linear-gradient(red, blue), white", Light, "#0a96c8", true, 0xffffff, 255},
    {"linear-gradient(red, blue)", Light, "#0a96c8", true, 0xffffff, 0},
    {"url(a.png), url(b.png) navy", Light, "#0a96c8", true, 0x000080, 255},
    {"none", Light, "#0a96c8", true, 0xffffff, 0},
    {"transparent", Light, "#0a96c8", true, 0xffffff, 0},
    {"red", Light, "#0a96c8", true, 0xff0000, 255},
    {"oklch(0.7 0.1 200)", Light, "#0a96c8", true, 0x40b1b7, 255},
    {"url(a.png) oklch(0.7 0.1 200 / 50%) repeat-x", Light, "#0a96c8", true, 0x9fd8db, 128},
    {"color-mix(in srgb, red, blue) fixed", Light, "#0a96c8", true, 0x800080, 255},
    {"light-dark(red, blue) center", Light, "#0a96c8", true, 0xff0000, 255},
    {"red, url(a.png)", Light, "#0a96c8", false, 0x000000, 0},
    {"red blue", Light, "#0a96c8", false, 0x000000, 0},
    {"url(a.png) red red", Light, "#0a96c8", false, 0x000000, 0},
    {"url(a.png),, red", Light, "#0a96c8", false, 0x000000, 0},
    {"url(a.png),", Light, "#0a96c8", false, 0x000000, 0},
    {"foo", Light, "#0a96c8", false, 0x000000, 0},
    {"red foo", Light, "#0a96c8", false, 0x000000, 0},
    {"center / 50% auto no-repeat #123456", Light, "#0a96c8", true, 0x123456, 255},
    {"0 0 / 10px 10px repeat-y rgba(0 0 0 / 0.25)", Light, "#0a96c8", true, 0xbfbfbf, 64},
    {"radial-gradient(circle, red, blue) border-box padding-box #eee", Light, "#0a96c8", true,
     0xeeeeee, 255},
    {"\"a.png\" red", Light, "#0a96c8", false, 0x000000, 0},
    {"rgb(from red r g b / 0.5) scroll", Light, "#0a96c8", true, 0xff7f7f, 128},
    {"red/50%", Light, "#0a96c8", false, 0x000000, 0},
    {"calc(10px + 5%) 0 red", Light, "#0a96c8", true, 0xff0000, 255},
    {"url(a.png) red inherit", Light, "#0a96c8", false, 0x000000, 0},
    {"currentcolor", Light, "#0a96c8", true, 0x0a96c8, 255},
    {"image-set(\"a.png\" 1x) green", Light, "#0a96c8", true, 0x008000, 255},
};

// Turns a channel from 0..1 into 0..255 with halves rounded up: 0.5 gives 127.5 + 0.5, so 128. It
// does not clamp: 1.5 would give 383, so a channel that leaves its range fails the comparison
// instead of being hidden.
int Byte(double v) {
    return static_cast<int>(std::floor(v * 255.0 + 0.5));
}

// Each 8-bit channel may differ from Chromium's by one: Chromium computes in single precision
// and rounds its alpha to a byte before it blends, so a half step can fall either way.
void ExpectNear(std::uint32_t want, const Rgba& got, const char* value) {
    // Red, green, blue, in the order in which the bytes lie in the packed value from the top down,
    // so that one index serves both sides.
    const int bytes[] = {Byte(got.red), Byte(got.green), Byte(got.blue)};
    for (int i = 0; i < 3; ++i) {
        // The shift is 16, 8 and then 0. For 0xff8000 that picks 0xff, 0x80 and 0x00.
        const int w = static_cast<int>((want >> (16 - 8 * i)) & 0xFF);
        // Example: "rgb(255 0 128 / 50%)" has green 0 at half alpha, so over white it is 0.5 and
        // Byte gives 128, while the table says 0x7f, or 127. The message prints the whole colour,
        // since a single channel seldom shows what went wrong.
        EXPECT_NEAR(bytes[i], w, 1) << value << " channel " << i << " got " << HexCode(got);
    }
}

} // namespace

// Each row is computed in its own context and then checked in steps: validity first, then the
// alpha, then the pixel. The checks are of the EXPECT kind and name the value, so one wrong row is
// reported and the rest of the table still runs.
TEST(ComputeCssColour, DrawsEveryFormAsChromiumDraws) {
    // An opaque backdrop makes the blended alpha 1 whatever the value's own alpha is, so the three
    // channels that come out can be compared directly with the recorded pixel.
    const Rgba white{1, 1, 1, 1};
    for (const Drawn& d : kChromium) {
        // Made anew for each row, so that no scheme or current colour is carried over from the row
        // before.
        ColourContext context;
        context.scheme = d.scheme;
        // The current colour is itself read by the function under test. value() throws if that
        // fails, so a mistyped code in the table ends the test instead of passing as some default
        // colour.
        context.currentColour = ComputeCssColour(d.current, {}).value();
        // The scheme also reaches colours nested in the value. "light-dark(Canvas, CanvasText)" in
        // Dark takes its second side, and CanvasText is white in Dark, so the row expects
        // 0xffffff.
        const auto got = ComputeCssColour(d.value, context);
        EXPECT_EQ(got.has_value(), d.valid) << d.value;
        // The yes-or-no function gets no context, yet has to agree with the computation on every
        // row. Whether a value is a colour must therefore not depend on the scheme or on the
        // current colour.
        EXPECT_EQ(IsCssColour(d.value), d.valid) << d.value;
        // Both conditions are needed. Without a result there is nothing to dereference, and a row
        // marked invalid has just filler zeros to compare with. A disagreement between the two has
        // already been reported above.
        if (!got || !d.valid)
            continue;
        // Compared before blending, because the pixel alone cannot show it: a wrongly opaque white
        // would paint the same as "transparent".
        EXPECT_NEAR(Byte(got->alpha), d.alpha, 1) << d.value;
        // The value is the top layer and white the bottom one; the order matters, since an opaque
        // white on top would hide each value.
        ExpectNear(d.overWhite, CompositeOver(*got, white), d.value);
    }
}

// Runs the same steps as the test above on whole 'background' values. A colour counts in the last
// layer only: "url(a.png), url(b.png) navy" gives navy, while "red, url(a.png)" is refused as a
// whole. Two colours in one layer, an empty layer and an unknown word make the value invalid too.
TEST(ComputeBackgroundColour, TakesTheColourOfTheLastLayerAsChromiumDoes) {
    const Rgba white{1, 1, 1, 1};
    for (const Drawn& d : kChromiumBackground) {
        ColourContext context;
        context.scheme = d.scheme;
        // Every row of this table names #0a96c8, but it shows only in the row "currentcolor",
        // which must come out as that same colour.
        context.currentColour = ComputeCssColour(d.current, {}).value();
        // A valid value that names no colour still gives a result, a transparent one.
        // "linear-gradient(red, blue)" therefore has a value here with alpha 0, and must not be
        // confused with the empty result of "foo".
        const auto got = ComputeBackgroundColour(d.value, context);
        EXPECT_EQ(got.has_value(), d.valid) << d.value;
        // As with IsCssColour, the check that needs no context must accept and refuse the same
        // values as the computation does.
        EXPECT_EQ(IsBackgroundShorthand(d.value), d.valid) << d.value;
        // Passes over refused rows, whose zeros are not a recorded black, and keeps an empty
        // result from being dereferenced.
        if (!got || !d.valid)
            continue;
        EXPECT_NEAR(Byte(got->alpha), d.alpha, 1) << d.value;
        // For "0 0 / 10px 10px repeat-y rgba(0 0 0 / 0.25)" black at a quarter over white leaves
        // 0.75 in each channel, 191.25, which is the recorded 0xbf.
        ExpectNear(d.overWhite, CompositeOver(*got, white), d.value);
    }
}

// Values whose outcome needs no browser to tell: exact bytes, and what the cascade must read
// before a colour (CSS-wide keywords, which are no colours here).
TEST(ComputeCssColour, KnownValuesComeOutExactly) {
    // Here the channels are seen before any blending. "rgb(255 0 0 / 0)" keeps its red at alpha 0
    // while "transparent" is zero throughout, a difference that vanishes over white. A short code
    // doubles its digits, so the 8 of "#f80" becomes 0x88, or 136. In "color(srgb 2 -1 0.5)" the
    // first two channels are clamped to 1 and 0.
    const std::pair<const char*, Rgba> cases[] = {
        {"#ff8000", {1, 128 / 255.0, 0, 1}},
        {"#FF800080", {1, 128 / 255.0, 0, 128 / 255.0}},
        {"#f80", {1, 136 / 255.0, 0, 1}},
        {"transparent", {0, 0, 0, 0}},
        {"rgb(255 0 0 / 0)", {1, 0, 0, 0}},
        {"rgb(0 255 0 / 150%)", {0, 1, 0, 1}},
        {"color(srgb 2 -1 0.5)", {1, 0, 0.5, 1}},
        {"color-mix(in srgb, #000, #fff)", {0.5, 0.5, 0.5, 1}},
    };
    // An empty context is enough, as none of these values depends on the scheme or the current
    // colour.
    for (const auto& [value, want] : cases) {
        const auto got = ComputeCssColour(value, {});
        // This one has to be an ASSERT, because the lines after it dereference the result.
        ASSERT_TRUE(got.has_value()) << value;
        // The tolerance allows for floating-point error and no more. Half of an 8-bit step is
        // about 0.002, so a channel that had been rounded to a byte on its way would be caught:
        // the 0.5 of the mix would become 128 / 255, about 0.50196.
        EXPECT_NEAR(got->red, want.red, 1e-9) << value;
        EXPECT_NEAR(got->green, want.green, 1e-9) << value;
        EXPECT_NEAR(got->blue, want.blue, 1e-9) << value;
        EXPECT_NEAR(got->alpha, want.alpha, 1e-9) << value;
    }
    // The keywords and var() may stand where a colour is expected, but IsCssColour has to refuse
    // them, so a caller must look for them first. An empty value and one of blanks alone are
    // refused as well.
    for (const char* notColour :
         {"inherit", "initial", "unset", "revert", "revert-layer", "var(--x)", "", "  "})
        EXPECT_FALSE(IsCssColour(notColour)) << notColour;
}

// A reader that calls itself for each nested function would use stack in step with the input, so
// nesting has to be cut off at some depth. The test fixes two points: 8 levels must be read and
// 10000 must give an empty result. Where the limit lies between them is left open.
TEST(ComputeCssColour, HostileNestingEndsAsInvalidWithoutExhaustingTheStack) {
    // Two inputs, because nested colours and nested arithmetic are different constructs and each
    // has to be bounded. The second starts inside rgb(), where a calc() can stand as a channel.
    std::string mix, calc = "rgb(";
    for (int i = 0; i < 10000; ++i) {
        // Opens one more mix as the second colour of the one before, and leaves its bracket open.
        mix += "color-mix(in srgb, red, ";
        calc += "calc(";
    }
    // The innermost colour and one closing bracket per level complete the text. It is well formed,
    // so only its depth can be the reason for refusing it.
    EXPECT_FALSE(ComputeCssColour(mix + "blue" + std::string(10000, ')'), {}));
    // Completed in the same way, with the last bracket closing rgb(). With few levels this would
    // be the plain colour rgb(1 0 0), since brackets around a number do not change it.
    EXPECT_FALSE(ComputeCssColour(calc + "1" + std::string(10000, ')') + " 0 0)", {}));
    // Each of the 8 rounds wraps the text so far as the first colour of a new mix, so this case
    // also covers nesting on the other side of the comma.
    std::string nested = "red";
    for (int i = 0; i < 8; ++i)
        nested = "color-mix(in srgb, " + nested + ", red)";
    EXPECT_TRUE(ComputeCssColour(nested, {})); // reasonable depth still reads
}

// The keyword has to be the whole value. Case does not matter, and blanks or comments around it
// are skipped, but a second word, a longer word or quotes give None.
TEST(ReadCssWideKeyword, ReadsTheFiveKeywordsAlone) {
    // None covers both an ordinary colour such as "red" and text that means nothing here, such as
    // an empty value. It says that there is no keyword, and not that the value is invalid.
    const std::pair<const char*, CssWideKeyword> cases[] = {
        {"inherit", CssWideKeyword::Inherit},
        {" INHERIT\t", CssWideKeyword::Inherit},
        {"\tInitial \n", CssWideKeyword::Initial},
        {"unset", CssWideKeyword::Unset},
        {"revert", CssWideKeyword::Revert},
        {"Revert-Layer", CssWideKeyword::RevertLayer},
        {"/* c */ unset", CssWideKeyword::Unset},
        {"inherit red", CssWideKeyword::None},
        {"inherits", CssWideKeyword::None},
        {"\"inherit\"", CssWideKeyword::None},
        {"red", CssWideKeyword::None},
        {"", CssWideKeyword::None},
    };
    // The table holds C strings and the failing one is printed, blanks included.
    for (const auto& [value, want] : cases)
        EXPECT_EQ(ReadCssWideKeyword(value), want) << value;
}

// The value lists the schemes an element supports and the preference chooses among them. With one
// scheme listed the preference has no say: "dark" is dark either way. With both listed it decides,
// in whatever order they stand, so "dark light" and "light dark" give the same answers.
TEST(ReadColourScheme, GivesTheUsedSchemeForEachPreference) {
    using S = std::optional<ColourScheme>;
    // An empty optional means that the value is refused. That differs from falling back to light,
    // which is what "normal" and a list of unknown names do.
    const S light = ColourScheme::Light, dark = ColourScheme::Dark, invalid = std::nullopt;
    struct Case {
        const char* value;
        // The scheme expected when the user prefers light, then when the user prefers dark. They
        // differ just where the value names both schemes.
        S preferLight, preferDark;
    };
    // Unknown names are skipped, so "my-theme dark" is dark and "my-theme" alone is light. The
    // word "only" may stand once, first or last, beside a scheme: alone, doubled or between two
    // schemes it is invalid. "normal" cannot be combined with a scheme, and commas, quotes and
    // CSS-wide keywords inside a list are refused.
    const Case cases[] = {
        {"normal", light, light},
        {"light", light, light},
        {"dark", dark, dark},
        {"light dark", light, dark},
        {"dark light", light, dark},
        {"only dark", dark, dark},
        {"dark only", dark, dark},
        {"only light", light, light},
        {"DARK", dark, dark},
        {"my-theme", light, light},
        {"my-theme dark", dark, dark},
        {"", invalid, invalid},
        {"only", invalid, invalid},
        {"only only dark", invalid, invalid},
        {"light only dark", invalid, invalid},
        {"normal dark", invalid, invalid},
        {"dark inherit", invalid, invalid},
        {"dark, light", invalid, invalid},
        {"\"dark\"", invalid, invalid},
    };
    for (const Case& c : cases) {
        // Each value is read once per preference. A reader that ignored its second argument would
        // pass most rows and fail on "light dark" and "dark light".
        EXPECT_EQ(ReadColourScheme(c.value, ColourScheme::Light), c.preferLight) << c.value;
        EXPECT_EQ(ReadColourScheme(c.value, ColourScheme::Dark), c.preferDark) << c.value;
    }
}

// Channels go in and come out not multiplied by alpha. The resulting alpha is top + bottom * (1 -
// top), and each channel is the sum of both layers weighted by their share of it, divided by it.
TEST(CompositeOver, BlendsStraightAlphaSourceOver) {
    struct Case {
        // The layer above, the layer below, and the blend, each as red, green, blue and alpha.
        Rgba top, bottom, want;
    };
    // In the fifth row the alpha is 0.5 + 0.5 * 0.5 = 0.75. Red is 0.5 / 0.75 = 2/3 and blue 0.25
    // / 0.75 = 1/3, which a blend that forgot the division would give as 0.5 and 0.25. In the last
    // row both layers are fully transparent, so the divisor would be zero; the result must be zero
    // throughout, and the colour of the top layer is dropped.
    const Case cases[] = {
        {{1, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {{1, 0, 0, 0.5}, {0, 0, 1, 1}, {0.5, 0, 0.5, 1}},
        {{1, 1, 1, 0.25}, {0, 0, 0, 1}, {0.25, 0.25, 0.25, 1}},
        // over a translucent background: the alphas combine and the colour stays unpremultiplied
        {{1, 0, 0, 0.5}, {0, 0, 1, 0.5}, {2 / 3.0, 0, 1 / 3.0, 0.75}},
        {{0.2, 0.4, 0.6, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The first argument lies on top. The opaque first row would give blue instead of red if
        // the two were swapped.
        const Rgba got = CompositeOver(c.top, c.bottom);
        // A NaN also fails this comparison, so a division by a zero alpha could not slip through
        // in the last row.
        EXPECT_NEAR(got.red, c.want.red, 1e-9);
        EXPECT_NEAR(got.green, c.want.green, 1e-9);
        EXPECT_NEAR(got.blue, c.want.blue, 1e-9);
        EXPECT_NEAR(got.alpha, c.want.alpha, 1e-9);
    }
}

// The code is compared as text, so the case of the letters, the leading '#' and the zeros that pad
// a small channel all count.
TEST(HexCode, GivesSixLowerCaseDigitsRoundingHalvesUp) {
    // In the third row 0.5 and 127.5 / 255 both reach 128, or 80, while 127.49 stays at 127, or
    // 7f. The last row has a channel below the range, one above it and a NaN: they give 00, ff and
    // 00, so the result is six digits even then.
    const std::pair<Rgba, const char*> cases[] = {
        {{0, 0, 0, 1}, "#000000"},
        {{1, 1, 1, 1}, "#ffffff"},
        {{0.5, 127.5 / 255.0, 127.49 / 255.0, 1}, "#80807f"},
        {{171 / 255.0, 205 / 255.0, 239 / 255.0, 1}, "#abcdef"},
        {{-0.5, 1.5, std::nan(""), 1}, "#00ff00"},
    };
    for (const auto& [colour, want] : cases)
        EXPECT_EQ(HexCode(colour), want);
}

// This reader gives a kind and a code and knows neither scheme nor current colour. The alpha is
// checked for syntax but then dropped: "rgba(255, 0, 128, 0.5)" has the same code as the opaque
// colour. Names that depend on the element or the scheme, such as currentColor and Canvas, are
// accepted without a code.
TEST(ReadCssColour, ReadsEveryFormToSixLowerCaseDigits) {
    // Two rows worked out: in "rgb(300, -5, 127.5)" the channels are clamped to 255 and 0 and the
    // half is rounded up to 128, hence #ff0080. "hsl(30 50 50)" spans 0.25 to 0.75 in lightness,
    // with green half-way at 0.5, so the bytes are 191, 128 and 64: #bf8040.
    const std::pair<const char*, CssColour> cases[] = {
        {"#abc", Hex("#aabbcc")},
        {"#ABCD", Hex("#aabbcc")},
        {"#A1b2C3", Hex("#a1b2c3")},
        {"#a1b2c3d4", Hex("#a1b2c3")},
        {"  #fff  ", Hex("#ffffff")},
        {"#ab", kInvalid},
        {"#abcde", kInvalid},
        {"#ggg", kInvalid},
        {"rgb(255, 0, 128)", Hex("#ff0080")},
        {"RGB(255,0,128)", Hex("#ff0080")},
        {"rgba(255, 0, 128, 0.5)", Hex("#ff0080")},
        {"rgb(255 0 128)", Hex("#ff0080")},
        {"rgb(255 0 128 / 50%)", Hex("#ff0080")},
        {"rgba(100%, 0%, 50%, 1)", Hex("#ff0080")},
        {"rgb(300, -5, 127.5)", Hex("#ff0080")},
        {"rgb(1e2, 0, 0)", Hex("#640000")},
        {"rgb(none 0 0)", Hex("#000000")},
        {"rgb(/*x*/10,20,30)", Hex("#0a141e")},
        {"rgb(1, 2)", kInvalid},
        {"rgb(1 2, 3)", kInvalid},
        {"rgb(1, 2, 3 / 1)", kInvalid},
        {"rgb(1 2 3 4)", kInvalid},
        {"rgb(1,,2,3)", kInvalid},
        {"rgb(none, 0, 0)", kInvalid},
        {"rgb(1 2 3) red", kInvalid},
        {"hsl(0, 100%, 50%)", Hex("#ff0000")},
        {"hsl(120deg 100% 25%)", Hex("#008000")},
        {"hsla(240, 100%, 50%, .3)", Hex("#0000ff")},
        {"hsl(0.5turn 100% 50%)", Hex("#00ffff")},
        {"hsl(-120 100% 50%)", Hex("#0000ff")},
        {"hsl(0 0% 100%)", Hex("#ffffff")},
        {"hsl(30 50 50)", Hex("#bf8040")},
        {"hsl(30px, 50%, 50%)", kInvalid},
        {"red", Hex("#ff0000")},
        {"RebeccaPurple", Hex("#663399")},
        {"aliceblue", Hex("#f0f8ff")},
        {"yellowgreen", Hex("#9acd32")},
        {"transparent", kNone},
        {"currentColor", kNone},
        {"inherit", kNone},
        {"initial", kNone},
        {"unset", kNone},
        {"Canvas", kNone},
        {"WindowText", kNone},
        {"redd", kInvalid},
        {"", kInvalid},
        {"\"red\"", kInvalid},
        {"var(--x)", kInvalid}, // substituted before it comes here
    };
    // Compares kind and code together, so a valid value without a code cannot pass for an invalid
    // one.
    for (const auto& [value, want] : cases)
        EXPECT_EQ(ReadCssColour(value), want) << value;
}

// The counterpart of ReadCssColour for the shorthand, with the alpha dropped in the same way. Here
// a CSS-wide keyword and a value without a colour are both NoColour, and just the empty value is
// invalid.
TEST(ReadBackgroundColour, FindsTheColourOfTheLastLayer) {
    // The second row has commas inside a quoted address and inside rgb(). Neither separates
    // layers, so the whole value is one layer and its colour is #010203. In the third row the
    // comma after the gradient does separate, while the one within it does not.
    const std::pair<const char*, CssColour> cases[] = {
        {"#fff url(a.png) no-repeat", Hex("#ffffff")},
        {"url(\"a,b.png\") left top / cover rgb(1, 2, 3)", Hex("#010203")},
        {"linear-gradient(red, blue), white", Hex("#ffffff")},
        {"linear-gradient(red, blue)", kNone},
        {"url(a.png), url(b.png) navy", Hex("#000080")},
        {"none", kNone},
        {"transparent", kNone},
        {"inherit", kNone},
        {"", kInvalid},
    };
    for (const auto& [value, want] : cases)
        EXPECT_EQ(ReadBackgroundColour(value), want) << value;
}

// Brackets, braces and quotes must not count as syntax when they stand inside a comment, a string,
// an escape or an address. Each case gives the full run of token types, and separately the texts,
// so both the cuts between tokens and their decoded contents are fixed.
TEST(TokenizeCss, CommentsStringsEscapesAndUrlsHideWhatTheyHold) {
    struct Case {
        // The input ends at its first zero byte, being a C string, so none of the cases can
        // contain one.
        const char* css;
        // The types include white space, because where it is reported is part of the result: the
        // newline that ends a broken string, for example, comes out as a token of its own.
        std::vector<CssTokenType> types;
        std::vector<std::string> texts; // of the non-whitespace tokens, in order
    };
    using T = CssTokenType;
    // In the fifth case 7B is the hex code of '{' and the blank after it merely ends the escape,
    // so the result is one identifier, "{x{". In the tenth, 72 is 'r', so the name reads "url" and
    // the brace belongs to the address. A quoted address is different: it gives a Function, a
    // String and a CloseParen. A blank inside an unquoted one spoils it up to the bracket, and the
    // "c" after it is read normally. For a number with a unit the text is the unit alone.
    const Case cases[] = {
        {"a/* } { */b", {T::Ident, T::Ident}, {"a", "b"}},
        {"\"a}b\" 'c\\'d'", {T::String, T::Whitespace, T::String}, {"a}b", "c'd"}},
        {"\"ab\ncd", {T::BadString, T::Whitespace, T::Ident}, {"ab", "cd"}},
        {"\"a\\\r\nb\"", {T::String}, {"ab"}},
        {"\\7B x\\{", {T::Ident}, {"{x{"}},
        {"url( a{b}.png )", {T::Url}, {"a{b}.png"}},
        {"url(a b)c", {T::BadUrl, T::Ident}, {"", "c"}},
        {"url( \"a\" )",
         {T::Function, T::Whitespace, T::String, T::Whitespace, T::CloseParen},
         {"url", "a", ""}},
        {"xurl(a)", {T::Function, T::Ident, T::CloseParen}, {"xurl", "a", ""}},
        {"u\\72l(a{)", {T::Url}, {"a{"}},
        {"#fff 1.5em 50% -2",
         {T::Hash, T::Whitespace, T::Dimension, T::Whitespace, T::Percentage, T::Whitespace,
          T::Number},
         {"fff", "em", "", ""}},
        {"<!-- @media -->",
         {T::Cdo, T::Whitespace, T::AtKeyword, T::Whitespace, T::Cdc},
         {"", "media", ""}},
        {"\\\n", {T::Delim, T::Whitespace}, {"\\"}},
        {"\xEF\xBB\xBFred", {T::Ident}, {"\xEF\xBB\xBFred"}}, // not a sheet's first bytes
    };
    for (const Case& c : cases) {
        // Reads the text as a fragment, in which the three leading bytes of the last case are
        // ordinary non-ASCII characters and so part of the name.
        const std::vector<CssToken> tokens = TokenizeCss(c.css);
        std::vector<CssTokenType> types;
        std::vector<std::string> texts;
        for (const CssToken& t : tokens) {
            types.push_back(t.type);
            // The expected texts leave white space out, so it is dropped here as well; otherwise
            // the two lists would not line up. Its type has already been recorded.
            if (t.type != T::Whitespace)
                texts.push_back(t.text);
        }
        // Types and texts are compared as whole lists, so a missing or an extra token fails too.
        EXPECT_EQ(types, c.types) << c.css;
        EXPECT_EQ(texts, c.texts) << c.css;
    }
    // At the start of a whole sheet the same bytes are a byte-order mark, counted in the offsets.
    const std::vector<CssToken> sheet = TokenizeCssSheet("\xEF\xBB\xBFred");
    // Ends the test if the count is wrong, because the next lines read the first element. Exactly
    // one token also shows that the mark yields none of its own.
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0].text, "red");
    // The mark takes three bytes, so the name starts at 3. Offsets refer to the text as it was
    // passed in, not to what remains after the mark.
    EXPECT_EQ(sheet[0].begin, 3u);
}
