#include "core/colour/nearestcolour.h"

#include "core/colour/contrast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quelmo;

namespace {

Rgb8 Hex(unsigned rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb)};
}

bool operator==(Rgb8 a, Rgb8 b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

std::string Code(Rgb8 c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

double HueDistance(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

// How far rounding to 8 bits can move the hue of `c`: the hue at the corners of the half-unit
// box around it, read in floating point.
double HueSpreadOfRounding(Rgb8 c) {
    const Oklch centre = ToOklch(c);
    double spread = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const auto shifted = [&](std::uint8_t v, int bit) {
            return std::clamp(v + ((corner >> bit) & 1 ? 0.5 : -0.5), 0.0, 255.0);
        };
        // ToOklch takes bytes: go through the channels' real values instead.
        const double r = shifted(c.red, 0), g = shifted(c.green, 1), b = shifted(c.blue, 2);
        const auto lin = [](double v) {
            v /= 255;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        const double lr = lin(r), lg = lin(g), lb = lin(b);
        const double l = std::cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
        const double m = std::cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
        const double s = std::cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
        const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
        const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
        spread =
            std::max(spread, HueDistance(centre.hue, std::atan2(bb, a) * 180 / 3.14159265358979));
    }
    return spread;
}

} // namespace

TEST(NearestPassingColour, KnownPairs) {
    const Rgb8 white = Hex(0xFFFFFF), grey = Hex(0x777777), black = Hex(0x000000);
    // #777777 on white fails AA (4.48): the next darker grey, #767676, passes at 4.54.
    const auto text = NearestPassingColour(grey, white, kAaNormal);
    ASSERT_TRUE(text);
    EXPECT_EQ(Code(text->colour), "#767676");
    // White text on #777777: neither black (4.69) nor white (4.48) text reaches 7 there ...
    EXPECT_EQ(NearestPassingColour(white, grey, kAaaNormal), std::nullopt);
    // ... but a darker background does.
    const auto back = NearestPassingColour(grey, white, kAaaNormal);
    ASSERT_TRUE(back);
    EXPECT_EQ(Code(back->colour), "#595959");
    // AA for the text is in reach only at the far end: black.
    const auto far = NearestPassingColour(white, grey, kAaNormal);
    ASSERT_TRUE(far);
    EXPECT_GE(ContrastRatio(far->colour, grey), kAaNormal);
    EXPECT_LT(ToOklch(far->colour).lightness, 0.2);
    // A pair that passes keeps its colour.
    const auto kept = NearestPassingColour(black, white, kAaaNormal);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->colour == black);
    // An orange on white darkens and stays orange.
    const auto orange = NearestPassingColour(Hex(0xFF8000), white, kAaNormal);
    ASSERT_TRUE(orange);
    EXPECT_GE(ContrastRatio(orange->colour, white), kAaNormal);
    EXPECT_LT(HueDistance(ToOklch(orange->colour).hue, ToOklch(Hex(0xFF8000)).hue), 1.0);
}

TEST(NearestPassingColour, CandidatesKeepTheColourAtItsOwnLightnessAndStayInGamut) {
    std::mt19937 random(29);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 500; ++i) {
        const Rgb8 c{static_cast<std::uint8_t>(byte(random)),
                     static_cast<std::uint8_t>(byte(random)),
                     static_cast<std::uint8_t>(byte(random))};
        const Oklch from = ToOklch(c);
        EXPECT_TRUE(CandidateAtLightness(from, from.lightness) == c) << Code(c);
        EXPECT_TRUE(CandidateAtLightness(from, 0) == Hex(0x000000)) << Code(c);
        EXPECT_TRUE(CandidateAtLightness(from, 1) == Hex(0xFFFFFF)) << Code(c);
    }
    // Pure blue made lighter cannot keep its chroma in sRGB: chroma goes down, the hue stays.
    const Oklch blue = ToOklch(Hex(0x0000FF));
    const Rgb8 light = CandidateAtLightness(blue, 0.8);
    EXPECT_LT(ToOklch(light).chroma, blue.chroma);
    EXPECT_NEAR(ToOklch(light).lightness, 0.8, 0.01);
    EXPECT_LE(HueDistance(ToOklch(light).hue, blue.hue), HueSpreadOfRounding(light) + 1e-6);
}

// Random pairs, both levels, either colour changed: the result passes as the panel judges it,
// keeps the hue within what rounding moves it, and no candidate with a smaller change of
// lightness passes; an unreachable level is one that neither black nor white reaches.
TEST(NearestPassingColour, PropertiesOverRandomPairs) {
    std::mt19937 random(2029);
    std::uniform_int_distribution<int> byte(0, 255);
    const auto colour = [&] {
        return Rgb8{static_cast<std::uint8_t>(byte(random)),
                    static_cast<std::uint8_t>(byte(random)),
                    static_cast<std::uint8_t>(byte(random))};
    };
    int reached = 0, unreachable = 0;
    for (int i = 0; i < 300; ++i) {
        const Rgb8 change = colour(), keep = colour();
        for (double threshold : {kAaNormal, kAaaNormal}) {
            const auto result = NearestPassingColour(change, keep, threshold);
            const std::string pair = Code(change) + " against " + Code(keep);
            if (!result) {
                ++unreachable;
                EXPECT_LT(ContrastRatio(Hex(0x000000), keep), threshold) << pair;
                EXPECT_LT(ContrastRatio(Hex(0xFFFFFF), keep), threshold) << pair;
                continue;
            }
            ++reached;
            EXPECT_GE(ContrastRatio(result->colour, keep), threshold) << pair;
            const Oklch from = ToOklch(change);
            const Oklch got = ToOklch(result->colour);
            if (from.chroma > 0.02 && got.chroma > 0.02) {
                EXPECT_LE(HueDistance(got.hue, from.hue),
                          HueSpreadOfRounding(result->colour) + 1e-6)
                    << pair << " gave " << Code(result->colour);
            }
            const double moved = std::fabs(result->lightness - from.lightness);
            if (ContrastRatio(change, keep) >= threshold) {
                EXPECT_TRUE(result->colour == change) << pair;
                continue;
            }
            // Evenly over the whole way, and densely just short of the result, where rounding
            // could let an earlier candidate pass.
            for (int k = 0; k < 400; ++k) {
                const double smaller =
                    k < 200 ? moved * k / 200.0 : moved * (1 - 0.02 * (k - 199) / 200.0);
                for (int sign : {-1, 1}) {
                    const double l = from.lightness + sign * smaller;
                    if (l < 0 || l > 1)
                        continue;
                    EXPECT_LT(ContrastRatio(CandidateAtLightness(from, l), keep), threshold)
                        << pair << " at lightness " << l << " (result " << Code(result->colour)
                        << " at " << result->lightness << ")";
                }
            }
        }
    }
    // Both outcomes were seen.
    EXPECT_GT(reached, 100);
    EXPECT_GT(unreachable, 10);
}
