#pragma once

#include "core/colour/colour.h"

#include <optional>

namespace quelmo {

// The nearest readable colour: for a pair that fails a contrast level, the colour of the same
// OKLCH hue as the one to change whose lightness is the least way from its own and that reaches
// the level against the colour that stays.
//
// Rules:
// - A candidate of lightness L keeps the hue and the chroma of the colour it changes; where
//   that chroma at L is outside sRGB, the chroma is lowered just as far as the gamut needs (so
//   lightness 0 and 1 are black and white whatever the hue). The candidate is then rounded to
//   8 bits a channel, and judged as the window shows the pair: ContrastRatio (contrast.h) of
//   the rounded colours against the threshold, unrounded.
// - Both ways are tried, darker and lighter, and the one with the smaller change of lightness
//   wins (darker on a tie). The change is found to 1e-9 of lightness: candidates are looked at
//   in steps of 1/256 until one passes, then the step is halved down to the edge.
// - Black and white are the last candidates of each way, so the level is out of reach exactly
//   when neither black nor white reaches it against the colour that stays.
//
// Cost: at most some 300 candidates a way (each a conversion, and a search of 16 halvings of
// the chroma where the gamut cuts it): a few milliseconds at worst, a third of one on average.

struct Oklch {
    double lightness = 0; // 0 black .. 1 white
    double chroma = 0;
    double hue = 0; // degrees
};

Oklch ToOklch(Rgb8 c);

// The candidate of lightness `lightness` (clamped to 0..1) for a colour of `from`'s hue and
// chroma, rounded to 8 bits: the rules above.
Rgb8 CandidateAtLightness(const Oklch& from, double lightness);

struct NearestColour {
    Rgb8 colour;
    double lightness = 0; // the candidate's lightness before rounding
};

// The nearest colour to `change` that reaches `threshold` (kAaNormal, kAaaNormal, ...) against
// `keep`; `change` itself when the pair already reaches it; none when no colour of that hue
// does.
std::optional<NearestColour> NearestPassingColour(Rgb8 change, Rgb8 keep, double threshold);

} // namespace quelmo
