/*
 * Converts colour triples between spaces, with CIE XYZ under a D65 white as the meeting point.
 * ToXyzD65 undoes the source's polar form, transfer curve and white, and FromXyzD65 applies the
 * target's in the opposite order. ConvertColour joins the two, but takes shorter ways between
 * sRGB, HSL and HWB and between a Lab-like space and its own polar form. Channels are never
 * clipped, so the helpers have to cope with negative values and values above 1. The shared data
 * are constant tables, two of them computed by Inverse.
 */
#include "core/colour/colourspace.h"

#include <algorithm>
#include <cmath>

namespace quelmo {

namespace {

using Matrix = std::array<Channels, 3>;

// Treats v as a column: row r of m holds the weights for output r. In nested calls the inner
// matrix therefore applies first, and swapping two of them changes the result.
Channels Multiply(const Matrix& m, const Channels& v) {
    Channels out{};
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    return out;
}

constexpr double kPi = 3.14159265358979323846;

// Linear-light RGB to and from CIE XYZ, D65 white unless noted.
constexpr Matrix kSrgbToXyz{{{0.41239079926595934, 0.357584339383878, 0.1804807884018343},
                             {0.21263900587151027, 0.715168678767756, 0.07219231536073371},
                             {0.01933081871559182, 0.11919477979462598, 0.9505321522496607}}};
// The inverse of the table above, written out as numbers. The two must change together, or a round
// trip through XYZ drifts; the same goes for the other pairs below.
constexpr Matrix kXyzToSrgb{{{3.2409699419045226, -1.537383177570094, -0.4986107602930034},
                             {-0.9692436362808796, 1.8759675015077202, 0.04155505740717559},
                             {0.05563007969699366, -0.20397695888897652, 1.0569715142428786}}};
constexpr Matrix kP3ToXyz{{{0.4865709486482162, 0.26566769316909306, 0.1982172852343625},
                           {0.2289745640697488, 0.6917385218365064, 0.079286914093745},
                           {0.0, 0.04511338185890264, 1.043944368900976}}};
constexpr Matrix kXyzToP3{{{2.493496911941425, -0.9313836179191239, -0.40271078445071684},
                           {-0.8294889695615747, 1.7626640603183463, 0.023624685841943577},
                           {0.03584583024378447, -0.07617238926804182, 0.9568845240076872}}};
constexpr Matrix kA98ToXyz{{{0.5766690429101305, 0.1855582379065463, 0.1882286462349947},
                            {0.29734497525053605, 0.6273635662554661, 0.07529145849399788},
                            {0.02703136138641234, 0.07068885253582723, 0.9913375368376388}}};
constexpr Matrix kXyzToA98{{{2.0415879038107465, -0.5650069742788596, -0.34473135077832956},
                            {-0.9692436362808795, 1.8759675015077202, 0.04155505740717557},
                            {0.013444280632031142, -0.11836239223101838, 1.0151749943912054}}};
constexpr Matrix kRec2020ToXyz{{{0.6369580483012914, 0.14461690358620832, 0.1688809751641721},
                                {0.2627002120112671, 0.6779980715188708, 0.05930171646986196},
                                {0.0, 0.028072693049087428, 1.060985057710791}}};
constexpr Matrix kXyzToRec2020{{{1.716651187971268, -0.355670783776392, -0.253366281373660},
                                {-0.666684351832489, 1.616481236634939, 0.0157685458139111},
                                {0.017639857445311, -0.042770613257809, 0.942103121235474}}};
// ProPhoto's primaries are defined against a D50 white.
constexpr Matrix kProphotoToXyzD50{{{0.7977604896723027, 0.13518583717574031, 0.0313493495815248},
                                    {0.2880711282292934, 0.7118432178101014, 0.0000856539606052},
                                    {0.0, 0.0, 0.8251046025104601}}};
constexpr Matrix kXyzD50ToProphoto{
    {{1.3457989731028281, -0.25558010007997534, -0.05110628506753401},
     {-0.5446224939028347, 1.5082327413132781, 0.02053603239147973},
     {0.0, 0.0, 1.2119675456389454}}};
// Bradford chromatic adaptation between the D65 and D50 whites.
constexpr Matrix kD65ToD50{{{1.0479297925449969, 0.022946870601609652, -0.05019226628920524},
                            {0.02962780877005599, 0.9904344267538799, -0.017073799063418826},
                            {-0.009243040646204504, 0.015055191490298152, 0.7518742814281371}}};
constexpr Matrix kD50ToD65{{{0.955473421488075, -0.02309845494876471, 0.06325924320057072},
                            {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
                            {0.012314014864481998, -0.020507649298898964, 1.330365926242124}}};
// Oklab's cone responses.
constexpr Matrix kXyzToLms{{{0.8190224379967030, 0.3619062600528904, -0.1288737815209879},
                            {0.0329836539323885, 0.9292868615863434, 0.0361446663506424},
                            {0.0481771893596242, 0.2642395317527308, 0.6335478284694309}}};
constexpr Matrix kLmsToOklab{{{0.2104542683093140, 0.7936177747023054, -0.0040720430116193},
                              {1.9779985324311684, -2.4285922420485799, 0.4505937096174110},
                              {0.0259040424655478, 0.7827717124575296, -0.8086757548230774}}};

// Inverts by cofactors over the determinant. There is no check for a zero determinant, so m must
// be invertible, as the two tables passed below are.
Matrix Inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r), from the cyclic neighbours of each index.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            // The cyclic indices already carry the cofactor's sign, so no alternating minus is
            // needed. For r = 0, c = 1 they give m[2][1] * m[0][2] - m[2][2] * m[0][1], which is
            // the negated minor.
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return out;
}

// The way back from Oklab is the exact inverse of the way there, so that a colour survives a
// round trip.
const Matrix kOklabToLms = Inverse(kLmsToOklab);
// Inverse is not constexpr, so these two tables may be filled at program start. The constexpr
// tables they read are ready before that, but a static initialiser in another source file could
// run earlier and find these still zero.
const Matrix kLmsToXyz = Inverse(kXyzToLms);

// Transfer functions, odd so that values outside 0..1 keep their sign.
template <typename F> Channels EachSigned(const Channels& c, F f) {
    Channels out{};
    // f sees the magnitude alone, because std::pow of a negative base with a fractional exponent
    // is NaN; copysign then puts the sign back.
    for (int i = 0; i < 3; ++i)
        out[i] = std::copysign(f(std::fabs(c[i])), c[i]);
    return out;
}
Channels SrgbToLinear(const Channels& c) {
    return EachSigned(
        c, [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); });
}
// The break here is the one in SrgbToLinear seen from the linear side: 0.04045 / 12.92 is about
// 0.0031308.
Channels SrgbFromLinear(const Channels& c) {
    return EachSigned(c, [](double v) {
        return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    });
}
// A pure power with no linear part; A98FromLinear uses the reciprocal exponent, so the two
// fractions must stay mirrored.
Channels A98ToLinear(const Channels& c) {
    return EachSigned(c, [](double v) { return std::pow(v, 563.0 / 256.0); });
}
Channels A98FromLinear(const Channels& c) {
    return EachSigned(c, [](double v) { return std::pow(v, 256.0 / 563.0); });
}
// ProPhoto as Chromium draws it: a pure 1.8 power, without the short linear part near black.
Channels ProphotoToLinear(const Channels& c) {
    return EachSigned(c, [](double v) { return std::pow(v, 1.8); });
}
Channels ProphotoFromLinear(const Channels& c) {
    return EachSigned(c, [](double v) { return std::pow(v, 1 / 1.8); });
}
// kRecBeta is the break on the linear side. The encoded side has it at kRecBeta * 4.5, about
// 0.0812, so both directions change formula at the same colour.
constexpr double kRecAlpha = 1.09929682680944, kRecBeta = 0.018053968510807;
Channels Rec2020ToLinear(const Channels& c) {
    return EachSigned(c, [](double v) {
        return v < kRecBeta * 4.5 ? v / 4.5 : std::pow((v + kRecAlpha - 1) / kRecAlpha, 1 / 0.45);
    });
}
Channels Rec2020FromLinear(const Channels& c) {
    return EachSigned(c, [](double v) {
        return v > kRecBeta ? kRecAlpha * std::pow(v, 0.45) - (kRecAlpha - 1) : 4.5 * v;
    });
}

// XYZ of the D50 white from its chromaticity x = 0.3457, y = 0.3585, scaled to Y = 1: x / y, 1 and
// (1 - x - y) / y, about 0.964, 1 and 0.825.
constexpr Channels kD50White{0.3457 / 0.3585, 1.0, (1.0 - 0.3457 - 0.3585) / 0.3585};
// Kept as exact fractions so that the cube root and the straight line of Lab meet: at kEpsilon
// both give 6/29. Their product is 8, the lightness at which LabToXyzD50 changes formula.
constexpr double kKappa = 24389.0 / 27.0, kEpsilon = 216.0 / 24389.0;

// Expects XYZ relative to D50, so D65 values must be adapted first. The white itself gives f = 1
// three times, hence L 100, a 0, b 0. Negative inputs fall to the linear branch.
Channels LabFromXyzD50(const Channels& xyz) {
    Channels f{};
    for (int i = 0; i < 3; ++i) {
        const double v = xyz[i] / kD50White[i];
        f[i] = v > kEpsilon ? std::cbrt(v) : (kKappa * v + 16.0) / 116.0;
    }
    return {116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
}
Channels LabToXyzD50(const Channels& lab) {
    // Solves the L formula for f1 first, since a and b are stored as differences from it. For L
    // 50, a 0, b 0 all three f values are 66 / 116, whose cube is about 0.184 of the white.
    const double f1 = (lab[0] + 16.0) / 116.0;
    const double f0 = lab[1] / 500.0 + f1;
    const double f2 = f1 - lab[2] / 200.0;
    const double x = f0 * f0 * f0 > kEpsilon ? f0 * f0 * f0 : (116.0 * f0 - 16.0) / kKappa;
    const double y = lab[0] > kKappa * kEpsilon ? f1 * f1 * f1 : lab[0] / kKappa;
    const double z = f2 * f2 * f2 > kEpsilon ? f2 * f2 * f2 : (116.0 * f2 - 16.0) / kKappa;
    return {x * kD50White[0], y * kD50White[1], z * kD50White[2]};
}

// Works on D65 XYZ directly, with no adaptation step. std::cbrt accepts negative cone responses,
// which colours outside a gamut can produce, where std::pow would give NaN.
Channels OklabFromXyz(const Channels& xyz) {
    Channels lms = Multiply(kXyzToLms, xyz);
    for (double& v : lms)
        v = std::cbrt(v);
    return Multiply(kLmsToOklab, lms);
}
Channels OklabToXyz(const Channels& lab) {
    Channels lms = Multiply(kOklabToLms, lab);
    // Cubing keeps the sign, so it undoes the signed cube root of OklabFromXyz.
    for (double& v : lms)
        v = v * v * v;
    return Multiply(kLmsToXyz, lms);
}

double NormalHue(double degrees) {
    double h = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its first argument: -30 stays -30 and becomes 330 here.
    if (h < 0)
        h += 360.0;
    return h;
}

// Reads channels 1 and 2 as a plane and leaves channel 0 alone, which suits Lab and Oklab alike.
// With both at 0, atan2 gives 0, so a pure grey gets hue 0 as a placeholder; HueIsPowerless tells
// when to disregard it.
Channels PolarFromRect(const Channels& c) {
    const double chroma = std::hypot(c[1], c[2]);
    return {c[0], chroma, NormalHue(std::atan2(c[2], c[1]) * 180.0 / kPi)};
}
Channels RectFromPolar(const Channels& c) {
    const double h = c[2] * kPi / 180.0;
    return {c[0], c[1] * std::cos(h), c[1] * std::sin(h)};
}

Channels SrgbFromHsl(const Channels& hsl) {
    const double hue = NormalHue(hsl[0]), s = hsl[1] / 100.0, l = hsl[2] / 100.0;
    // One formula serves all three channels, each with its own offset n on a hue circle of 12
    // steps. For hue 0, saturation 100, lightness 50, f(0) has k = 0 and gives 0.5 + 0.5 = 1,
    // while f(8) and f(4) give 0.5 - 0.5 = 0: pure red.
    const auto f = [&](double n) {
        const double k = std::fmod(n + hue / 30.0, 12.0);
        const double amount = s * std::min(l, 1.0 - l);
        return l - amount * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
    };
    return {f(0), f(8), f(4)};
}
Channels HslFromSrgb(const Channels& rgb) {
    const double max = std::max({rgb[0], rgb[1], rgb[2]});
    const double min = std::min({rgb[0], rgb[1], rgb[2]});
    const double l = (min + max) / 2.0, d = max - min;
    double h = 0, s = 0;
    // Equal channels skip the divisions by d and keep hue 0 and saturation 0.
    if (d != 0) {
        // Unbounded channels can average to exactly 0 or 1 without being equal, such as -0.1 and
        // 0.1, and the divisor would then be 0.
        s = (l == 0 || l == 1) ? 0 : (max - l) / std::min(l, 1 - l);
        // The largest channel picks the third of the circle, counted in steps of 60 degrees. For
        // (1, 0, 0.5) red leads and green is below blue, so h = -0.5 + 6 = 5.5, or 330 degrees.
        if (max == rgb[0])
            h = (rgb[1] - rgb[2]) / d + (rgb[1] < rgb[2] ? 6 : 0);
        else if (max == rgb[1])
            h = (rgb[2] - rgb[0]) / d + 2;
        else
            h = (rgb[0] - rgb[1]) / d + 4;
        h *= 60;
    }
    // A colour outside the gamut can come out with a negative saturation: the same colour
    // with the opposite hue.
    if (s < 0) {
        h += 180;
        s = -s;
    }
    return {NormalHue(h), s * 100.0, l * 100.0};
}
Channels SrgbFromHwb(const Channels& hwb) {
    const double w = hwb[1] / 100.0, b = hwb[2] / 100.0;
    // Whiteness and blackness that fill the colour leave no room for hue, so they are scaled to
    // sum to 1: 60 and 60 give a grey of 0.5.
    if (w + b >= 1) {
        const double grey = w / (w + b);
        return {grey, grey, grey};
    }
    // Starts from the pure hue and squeezes 0..1 into w..1 - b. With whiteness 20 and blackness
    // 30, a channel of 1 becomes 0.7 and one of 0 becomes 0.2.
    Channels rgb = SrgbFromHsl({hwb[0], 100, 50});
    for (double& v : rgb)
        v = v * (1 - w - b) + w;
    return rgb;
}
// Takes the hue from HslFromSrgb and reads whiteness off the smallest channel and blackness off
// the largest. Channels outside 0..1 make either of them negative, which is kept.
Channels HwbFromSrgb(const Channels& rgb) {
    const Channels hsl = HslFromSrgb(rgb);
    const double max = std::max({rgb[0], rgb[1], rgb[2]});
    const double min = std::min({rgb[0], rgb[1], rgb[2]});
    return {hsl[0], min * 100.0, (1 - max) * 100.0};
}

// The RGB matrices hold for linear light, so the transfer curve comes off before Multiply. Spaces
// defined against D50 pass through kD50ToD65 last.
Channels ToXyzD65(ColourSpace space, const Channels& c) {
    switch (space) {
    case ColourSpace::Srgb:
        return Multiply(kSrgbToXyz, SrgbToLinear(c));
    case ColourSpace::SrgbLinear:
        return Multiply(kSrgbToXyz, c);
    case ColourSpace::DisplayP3:
        // Display P3 shares sRGB's transfer curve and differs in its matrix alone.
        return Multiply(kP3ToXyz, SrgbToLinear(c));
    case ColourSpace::A98Rgb:
        return Multiply(kA98ToXyz, A98ToLinear(c));
    case ColourSpace::ProphotoRgb:
        return Multiply(kD50ToD65, Multiply(kProphotoToXyzD50, ProphotoToLinear(c)));
    case ColourSpace::Rec2020:
        return Multiply(kRec2020ToXyz, Rec2020ToLinear(c));
    case ColourSpace::XyzD50:
        return Multiply(kD50ToD65, c);
    case ColourSpace::XyzD65:
        return c;
    case ColourSpace::Lab:
        return Multiply(kD50ToD65, LabToXyzD50(c));
    case ColourSpace::Lch:
        return Multiply(kD50ToD65, LabToXyzD50(RectFromPolar(c)));
    case ColourSpace::Oklab:
        return OklabToXyz(c);
    case ColourSpace::Oklch:
        return OklabToXyz(RectFromPolar(c));
    case ColourSpace::Hsl:
        return Multiply(kSrgbToXyz, SrgbToLinear(SrgbFromHsl(c)));
    case ColourSpace::Hwb:
        return Multiply(kSrgbToXyz, SrgbToLinear(SrgbFromHwb(c)));
    }
    // Reached just by a value that is no enumerator. Leaving out a default case lets a compiler
    // warn when a new space is added without a branch here.
    return c;
}

// Each case runs the steps of its twin in ToXyzD65 backwards, so a change to one needs the
// matching change in the other.
Channels FromXyzD65(ColourSpace space, const Channels& xyz) {
    switch (space) {
    case ColourSpace::Srgb:
        return SrgbFromLinear(Multiply(kXyzToSrgb, xyz));
    case ColourSpace::SrgbLinear:
        return Multiply(kXyzToSrgb, xyz);
    case ColourSpace::DisplayP3:
        return SrgbFromLinear(Multiply(kXyzToP3, xyz));
    case ColourSpace::A98Rgb:
        return A98FromLinear(Multiply(kXyzToA98, xyz));
    case ColourSpace::ProphotoRgb:
        // The white must be adapted before the ProPhoto matrix, which expects D50 values, and the
        // curve comes last.
        return ProphotoFromLinear(Multiply(kXyzD50ToProphoto, Multiply(kD65ToD50, xyz)));
    case ColourSpace::Rec2020:
        return Rec2020FromLinear(Multiply(kXyzToRec2020, xyz));
    case ColourSpace::XyzD50:
        return Multiply(kD65ToD50, xyz);
    case ColourSpace::XyzD65:
        return xyz;
    case ColourSpace::Lab:
        return LabFromXyzD50(Multiply(kD65ToD50, xyz));
    case ColourSpace::Lch:
        return PolarFromRect(LabFromXyzD50(Multiply(kD65ToD50, xyz)));
    case ColourSpace::Oklab:
        return OklabFromXyz(xyz);
    case ColourSpace::Oklch:
        return PolarFromRect(OklabFromXyz(xyz));
    case ColourSpace::Hsl:
        return HslFromSrgb(SrgbFromLinear(Multiply(kXyzToSrgb, xyz)));
    case ColourSpace::Hwb:
        return HwbFromSrgb(SrgbFromLinear(Multiply(kXyzToSrgb, xyz)));
    }
    return xyz;
}

bool SrgbBased(ColourSpace s) {
    return s == ColourSpace::Srgb || s == ColourSpace::Hsl || s == ColourSpace::Hwb;
}

} // namespace

// Equal spaces return the input untouched, without even wrapping a hue; the shorter ways are tried
// next, and XYZ is the last resort.
Channels ConvertColour(ColourSpace from, ColourSpace to, const Channels& channels) {
    if (from == to)
        return channels;
    // Between sRGB and its cylindrical forms directly, so that greys stay exact.
    if (SrgbBased(from) && SrgbBased(to)) {
        // Stays as it is when the source is already sRGB; the two branches below bring HSL and HWB
        // to the same footing.
        Channels rgb = channels;
        if (from == ColourSpace::Hsl)
            rgb = SrgbFromHsl(channels);
        else if (from == ColourSpace::Hwb)
            rgb = SrgbFromHwb(channels);
        if (to == ColourSpace::Hsl)
            return HslFromSrgb(rgb);
        if (to == ColourSpace::Hwb)
            return HwbFromSrgb(rgb);
        return rgb;
    }
    // Only a space and its own polar form may skip XYZ. Lab to Oklch must not, since the two
    // measure lightness and chroma differently.
    if ((from == ColourSpace::Lab && to == ColourSpace::Lch) ||
        (from == ColourSpace::Oklab && to == ColourSpace::Oklch))
        return PolarFromRect(channels);
    if ((from == ColourSpace::Lch && to == ColourSpace::Lab) ||
        (from == ColourSpace::Oklch && to == ColourSpace::Oklab))
        return RectFromPolar(channels);
    return FromXyzD65(to, ToXyzD65(from, channels));
}

int HueChannel(ColourSpace space) {
    switch (space) {
    case ColourSpace::Hsl:
    case ColourSpace::Hwb:
        return 0;
    case ColourSpace::Lch:
    case ColourSpace::Oklch:
        return 2;
    default:
        return -1;
    }
}

// Compares with small margins, because a grey that came through XYZ seldom lands on exactly zero
// chroma. The margins follow each space's scale: 0.01 for Lch chroma but 0.0001 for Oklch, whose
// chroma numbers are far smaller. Rectangular spaces have no hue and give false.
bool HueIsPowerless(ColourSpace space, const Channels& c) {
    switch (space) {
    case ColourSpace::Hsl:
        // Takes the magnitude, since a caller's saturation may be negative and a strongly negative
        // one still has a hue.
        return std::fabs(c[1]) < 1e-6;
    case ColourSpace::Hwb:
        return c[1] + c[2] >= 100.0 - 1e-6;
    case ColourSpace::Lch:
        return c[1] < 1e-4 * 100.0;
    case ColourSpace::Oklch:
        return c[1] < 1e-4;
    default:
        return false;
    }
}

} // namespace quelmo
