#pragma once

#include <array>

namespace quelmo {

// The colour spaces a CSS colour value can be written in or mixed in. Hsl and Hwb keep their
// saturation, lightness, whiteness and blackness on a 0..100 scale and every hue in degrees;
// the rectangular spaces keep the channels their CSS functions take (Lab's L 0..100, Oklab's
// L 0..1, the RGB spaces 0..1).
enum class ColourSpace {
    Srgb,
    SrgbLinear,
    DisplayP3,
    A98Rgb,
    ProphotoRgb,
    Rec2020,
    XyzD50,
    XyzD65,
    Lab,
    Lch,
    Oklab,
    Oklch,
    Hsl,
    Hwb,
};

using Channels = std::array<double, 3>;

// The same colour in another space, unbounded: nothing is clipped on the way, so a colour
// outside a gamut survives a round trip through a smaller space.
Channels ConvertColour(ColourSpace from, ColourSpace to, const Channels& channels);

// The index of the hue channel of a cylindrical space, or -1.
int HueChannel(ColourSpace space);

// Whether the hue of a colour of a cylindrical space means nothing (a grey: no chroma, no
// saturation, or whiteness and blackness that fill it), so that mixing takes the other hue.
bool HueIsPowerless(ColourSpace space, const Channels& channels);

} // namespace quelmo
