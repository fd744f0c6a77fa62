#include "core/colour/contrast.h"

#include <algorithm>
#include <cmath>

namespace quelmo {

namespace {

double Linear(std::uint8_t channel) {
    const double s = channel / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

const char* Verdict(bool passes) {
    return passes ? "合格" : "不合格";
}

} // namespace

double RelativeLuminance(Rgb8 c) {
    return 0.2126 * Linear(c.red) + 0.7152 * Linear(c.green) + 0.0722 * Linear(c.blue);
}

double ContrastRatio(Rgb8 a, Rgb8 b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ContrastVerdicts JudgeContrast(double ratio) {
    return {ratio >= kAaNormal, ratio >= kAaLarge, ratio >= kAaaNormal, ratio >= kAaaLarge};
}

std::string ContrastRatioText(double ratio, int decimals) {
    decimals = std::clamp(decimals, 0, 2);
    long scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Sums in binary floating point can land a hair under an exact step (black on white under
    // 21): the margin keeps such a ratio on its step. It is far below any figure the text shows,
    // so the text still never rounds up by anything a reader could see.
    const long units = static_cast<long>(std::floor(std::clamp(ratio, 0.0, 100.0) * scale + 1e-9));
    std::string text = std::to_string(units / scale);
    if (decimals > 0) {
        std::string fraction = std::to_string(units % scale);
        fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
        text += "." + fraction;
    }
    return text + ":1";
}

std::string ContrastVerdictText(double ratio) {
    const ContrastVerdicts v = JudgeContrast(ratio);
    return std::string("コントラスト比 ") + ContrastRatioText(ratio, 2) + " — 通常の文字 AA " +
           Verdict(v.aaNormal) + " / AAA " + Verdict(v.aaaNormal) + "、大きな文字 AA " +
           Verdict(v.aaLarge) + " / AAA " + Verdict(v.aaaLarge);
}

} // namespace quelmo
