/*
 * Finds the least change of OKLCH lightness that brings one colour to a wanted contrast ratio
 * against another. NearestPassingColour returns early when the pair already passes; otherwise it
 * runs SmallestChange once towards black and once towards white and keeps the shorter way. Each
 * change is judged on what CandidateAtLightness returns, already fitted to sRGB and rounded to
 * bytes, so the test sees the very colour the caller gets.
 */
#include "core/colour/nearestcolour.h"

#include "core/colour/colourspace.h"
#include "core/colour/contrast.h"

#include <algorithm>
#include <cmath>

namespace quelmo {

namespace {

// Rounding in the conversion can put a colour on the gamut's edge slightly outside 0..1; without
// the slack it would lose chroma for nothing.
constexpr double kGamutSlack = 1e-9;
constexpr int kChromaHalvings = 16;
constexpr double kCoarseStep = 1.0 / 256;
constexpr double kLightnessPrecision = 1e-9;

bool InGamut(const Channels& rgb) {
    return std::all_of(rgb.begin(), rgb.end(),
                       [](double v) { return v >= -kGamutSlack && v <= 1 + kGamutSlack; });
}

std::uint8_t Byte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

Channels AtChroma(const Oklch& from, double lightness, double chroma) {
    return ConvertColour(ColourSpace::Oklch, ColourSpace::Srgb, {lightness, chroma, from.hue});
}

bool Passes(Rgb8 candidate, Rgb8 keep, double threshold) {
    return ContrastRatio(candidate, keep) >= threshold;
}

// The smallest change of lightness, in the direction `sign`, whose candidate passes; none when
// even the end of that way (black or white) fails.
std::optional<double> SmallestChange(const Oklch& from, Rgb8 keep, double threshold, int sign) {
    // Rounding can also leave a lightness just above 1, so the room is kept from going negative.
    const double room = std::max(0.0, sign < 0 ? from.lightness : 1 - from.lightness);
    const auto passesAt = [&](double change) {
        return Passes(CandidateAtLightness(from, from.lightness + sign * change), keep, threshold);
    };
    // The ratio against one colour only grows as the candidate's luminance moves away from it,
    // so a way whose end fails has no candidate that passes.
    if (!passesAt(room))
        return std::nullopt;
    // A change of 0 counts as failed without a test, so the caller must already know that the pair
    // fails.
    double failed = 0;
    for (double change = kCoarseStep;; change += kCoarseStep) {
        const bool last = change >= room;
        // The last step is cut short to land on black or white: with a room of 0.3, step 77 would
        // reach 0.3008.
        change = std::min(change, room);
        if (passesAt(change)) {
            double passed = change;
            // Through every halving, passed holds a change that passes and failed one that does
            // not. A gap of 1/256 falls below 1e-9 after 22 halvings.
            while (passed - failed > kLightnessPrecision) {
                const double middle = (failed + passed) / 2;
                (passesAt(middle) ? passed : failed) = middle;
            }
            return passed;
        }
        failed = change;
        if (last)
            return std::nullopt;
    }
}

} // namespace

Oklch ToOklch(Rgb8 c) {
    const Channels lch = ConvertColour(ColourSpace::Srgb, ColourSpace::Oklch,
                                       {c.red / 255.0, c.green / 255.0, c.blue / 255.0});
    return {lch[0], lch[1], lch[2]};
}

Rgb8 CandidateAtLightness(const Oklch& from, double lightness) {
    lightness = std::clamp(lightness, 0.0, 1.0);
    Channels rgb = AtChroma(from, lightness, from.chroma);
    if (!InGamut(rgb)) {
        // In gamut at no chroma (a grey); the edge lies between.
        double inside = 0, outside = from.chroma;
        for (int i = 0; i < kChromaHalvings; ++i) {
            const double middle = (inside + outside) / 2;
            (InGamut(AtChroma(from, lightness, middle)) ? inside : outside) = middle;
        }
        // The last middle may lie outside the gamut; inside is the highest chroma found to fit.
        rgb = AtChroma(from, lightness, inside);
    }
    return {Byte(rgb[0]), Byte(rgb[1]), Byte(rgb[2])};
}

std::optional<NearestColour> NearestPassingColour(Rgb8 change, Rgb8 keep, double threshold) {
    const Oklch from = ToOklch(change);
    if (Passes(change, keep, threshold))
        return NearestColour{change, from.lightness};
    const std::optional<double> darker = SmallestChange(from, keep, threshold, -1);
    const std::optional<double> lighter = SmallestChange(from, keep, threshold, +1);
    if (!darker && !lighter)
        return std::nullopt;
    // At least one way exists here, so lighter is read only when it holds a value.
    const double lightness = darker && (!lighter || *darker <= *lighter)
                                 ? from.lightness - *darker
                                 : from.lightness + *lighter;
    return NearestColour{CandidateAtLightness(from, lightness), lightness};
}

} // namespace quelmo
