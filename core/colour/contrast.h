#pragma once

#include "core/colour/colour.h"

#include <cstdint>
#include <string>

namespace quelmo {

// Whether a text colour can be read on a background colour, by the measure web authors are held
// to (WCAG 2.2, success criteria 1.4.3 and 1.4.6).
//
// Rules:
// - A colour is 8-bit sRGB. Its relative luminance is 0.2126 R + 0.7152 G + 0.0722 B over the
//   linear channels, where a channel c/255 at or below 0.04045 is divided by 12.92 and one above
//   is ((c/255 + 0.055) / 1.055) ^ 2.4. Black is 0, white 1.
// - The contrast ratio of two colours is (L1 + 0.05) / (L2 + 0.05) with L1 the lighter one: from 1
//   (no contrast) to 21 (black and white); the order of the two colours does not matter.
// - The verdicts compare the unrounded ratio, as the standard does: AA asks 4.5 of normal text
//   and 3 of large text, AAA asks 7 of normal text and 4.5 of large text. A ratio of 4.49 fails
//   AA for normal text, although it shows as 4.4 or 4.49 and would round to 4.5.
// - Texts show the ratio rounded down, never up, so that a pair that fails never shows a figure
//   that passes.

double RelativeLuminance(Rgb8 c);

// Lighter over darker, 1 to 21.
double ContrastRatio(Rgb8 a, Rgb8 b);

// Threshold of each level for normal and large text.
inline constexpr double kAaNormal = 4.5;
inline constexpr double kAaLarge = 3.0;
inline constexpr double kAaaNormal = 7.0;
inline constexpr double kAaaLarge = 4.5;

struct ContrastVerdicts {
    bool aaNormal = false, aaLarge = false, aaaNormal = false, aaaLarge = false;
    bool operator==(const ContrastVerdicts&) const = default;
};

ContrastVerdicts JudgeContrast(double ratio);

// The ratio rounded down to `decimals` places (0 to 2) followed by ":1", as in "4.5:1".
std::string ContrastRatioText(double ratio, int decimals = 1);

// The ratio to two places and every verdict, in the window's language:
// "コントラスト比 4.54:1 — 通常の文字 AA 合格 / AAA 不合格、大きな文字 AA 合格 / AAA 合格"
std::string ContrastVerdictText(double ratio);

} // namespace quelmo
