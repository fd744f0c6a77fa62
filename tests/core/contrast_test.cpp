// Every expected ratio below was worked out apart from this code, with 40-digit decimal
// arithmetic over the standard's formula (Python's decimal module), and cut to 9 places.
#include "core/colour/contrast.h"

#include <gtest/gtest.h>

using namespace quelmo;

namespace {

Rgb8 Hex(unsigned rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb)};
}

struct PairCase {
    unsigned text, back;
    double ratio;
    const char* shown;         // the panel: one place, rounded down
    const char* shown2;        // the tooltip's figure: two places, rounded down
    ContrastVerdicts verdicts; // AA normal, AA large, AAA normal, AAA large
};

constexpr ContrastVerdicts kNone{false, false, false, false};
constexpr ContrastVerdicts kAll{true, true, true, true};

TEST(ContrastRatio, MatchesTheStandardsFormulaWorkedApart) {
    const PairCase cases[] = {
        {0x000000, 0xFFFFFF, 21.0, "21.0:1", "21.00:1", kAll},
        {0xFFFFFF, 0xFFFFFF, 1.0, "1.0:1", "1.00:1", kNone},
        {0x000000, 0x000000, 1.0, "1.0:1", "1.00:1", kNone},
        // Grey on white either side of AA for normal text: 4.478 would round to 4.5.
        {0x777777, 0xFFFFFF, 4.478089454, "4.4:1", "4.47:1", {false, true, false, false}},
        {0x767676, 0xFFFFFF, 4.542224960, "4.5:1", "4.54:1", {true, true, false, true}},
        // Either side of AA for large text and of AAA for normal text.
        {0x959595, 0xFFFFFF, 2.995346136, "2.9:1", "2.99:1", kNone},
        {0x949494, 0xFFFFFF, 3.033469826, "3.0:1", "3.03:1", {false, true, false, false}},
        {0x5A5A5A, 0xFFFFFF, 6.896926215, "6.8:1", "6.89:1", {true, true, false, true}},
        {0x595959, 0xFFFFFF, 7.004729208, "7.0:1", "7.00:1", kAll},
        // Pure primaries on white and on black.
        {0xFF0000, 0xFFFFFF, 3.998476771, "3.9:1", "3.99:1", {false, true, false, false}},
        {0x00FF00, 0xFFFFFF, 1.372190277, "1.3:1", "1.37:1", kNone},
        {0x0000FF, 0xFFFFFF, 8.592471358, "8.5:1", "8.59:1", kAll},
        {0xFF0000, 0x000000, 5.252, "5.2:1", "5.25:1", {true, true, false, true}},
        {0x00FF00, 0x000000, 15.304, "15.3:1", "15.30:1", kAll},
        {0x0000FF, 0x000000, 2.444, "2.4:1", "2.44:1", kNone},
        // A page's pair (the end-to-end page) and orange on blue.
        {0x336699, 0xFFFFCC, 5.834397609, "5.8:1", "5.83:1", {true, true, false, true}},
        {0xFF8000, 0x0000FF, 3.412303025, "3.4:1", "3.41:1", {false, true, false, false}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.text << " on " << c.back);
        const double ratio = ContrastRatio(Hex(c.text), Hex(c.back));
        EXPECT_NEAR(ratio, c.ratio, 1e-9);
        EXPECT_EQ(ContrastRatio(Hex(c.back), Hex(c.text)), ratio) << "the order does not matter";
        EXPECT_EQ(ContrastRatioText(ratio), c.shown);
        EXPECT_EQ(ContrastRatioText(ratio, 2), c.shown2);
        EXPECT_EQ(JudgeContrast(ratio), c.verdicts);
    }
}

TEST(RelativeLuminance, LinearisesEachChannelOnItsSideOfTheKnee) {
    const std::pair<Rgb8, double> cases[] = {
        {Hex(0x000000), 0.0},
        {Hex(0xFFFFFF), 1.0},
        {Hex(0xFF0000), 0.2126},
        {Hex(0x00FF00), 0.7152},
        {Hex(0x0000FF), 0.0722},
        {Hex(0x0A0A0A), 0.003035269835}, // 10/255 lies below the knee: divided by 12.92
        {Hex(0x0B0B0B), 0.003346535764}, // 11/255 lies above it: the power curve
        {Hex(0x808080), 0.215860500114},
    };
    for (const auto& [colour, luminance] : cases)
        EXPECT_NEAR(RelativeLuminance(colour), luminance, 1e-12)
            << int(colour.red) << "," << int(colour.green) << "," << int(colour.blue);
}

TEST(JudgeContrast, ComparesTheUnroundedRatioWithEachThreshold) {
    const std::pair<double, ContrastVerdicts> cases[] = {
        {2.9999999, kNone},
        {3.0, {false, true, false, false}},
        {4.4999999, {false, true, false, false}},
        {4.5, {true, true, false, true}},
        {6.9999999, {true, true, false, true}},
        {7.0, kAll},
    };
    for (const auto& [ratio, verdicts] : cases)
        EXPECT_EQ(JudgeContrast(ratio), verdicts) << ratio;
}

TEST(ContrastText, RoundsDownAndNamesEveryVerdict) {
    const std::tuple<double, int, const char*> figures[] = {
        {4.4999999, 1, "4.4:1"}, {4.4999999, 2, "4.49:1"}, {4.5, 1, "4.5:1"}, {20.999, 1, "20.9:1"},
        {10.05, 1, "10.0:1"},    {1.0, 2, "1.00:1"},       {7.0, 0, "7:1"},
    };
    for (const auto& [ratio, places, text] : figures)
        EXPECT_EQ(ContrastRatioText(ratio, places), text) << ratio << " to " << places;

    EXPECT_EQ(ContrastVerdictText(ContrastRatio(Hex(0x767676), Hex(0xFFFFFF))),
              "コントラスト比 4.54:1 — 通常の文字 AA 合格 / AAA 不合格、"
              "大きな文字 AA 合格 / AAA 合格");
    EXPECT_EQ(ContrastVerdictText(ContrastRatio(Hex(0x777777), Hex(0xFFFFFF))),
              "コントラスト比 4.47:1 — 通常の文字 AA 不合格 / AAA 不合格、"
              "大きな文字 AA 合格 / AAA 不合格");
    EXPECT_EQ(ContrastVerdictText(1.0), "コントラスト比 1.00:1 — 通常の文字 AA 不合格 / AAA "
                                        "不合格、大きな文字 AA 不合格 / AAA 不合格");
}

} // namespace
