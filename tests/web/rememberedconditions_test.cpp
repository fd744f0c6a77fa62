// Remembered answers of stylesheet conditions: the same answers as the conditions asked, with
// each text asked once while it is among the last few.
#include "core/web/csssheetscanner.h"
#include "core/web/rememberedconditions.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace quelmo;

namespace {

// Answers that depend on the text alone, and count how often each question was put.
class CountingConditions : public CssConditions {
public:
    bool MediaMatches(std::string_view list) const override {
        ++media[std::string(list)];
        return list.find("print") == std::string_view::npos;
    }
    bool SupportsMatches(std::string_view condition) const override {
        ++supports[std::string(condition)];
        return condition.find("nope") == std::string_view::npos;
    }
    mutable std::map<std::string, int> media;
    mutable std::map<std::string, int> supports;
};

TEST(RememberedConditions, AsksEachRecentTextOnceAndKeepsMediaAndSupportsApart) {
    CountingConditions real;
    const RememberedConditions remembered(&real);
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(remembered.MediaMatches("screen"));
        EXPECT_FALSE(remembered.MediaMatches("print"));
        // The same text as the other question gets that question's own answer.
        EXPECT_TRUE(remembered.SupportsMatches("print"));
        EXPECT_FALSE(remembered.SupportsMatches("(nope: 1)"));
        EXPECT_TRUE(remembered.MediaMatches("(nope: 1)"));
        // A text that differs only in case and spacing is a text of its own.
        EXPECT_TRUE(remembered.MediaMatches("PRINT "));
    }
    EXPECT_EQ(real.media["screen"], 1);
    EXPECT_EQ(real.media["print"], 1);
    EXPECT_EQ(real.media["(nope: 1)"], 1);
    EXPECT_EQ(real.media["PRINT "], 1);
    EXPECT_EQ(real.supports["print"], 1);
    EXPECT_EQ(real.supports["(nope: 1)"], 1);
}

TEST(RememberedConditions, LongTextsAndManyTextsStillGetTheRealAnswer) {
    CountingConditions real;
    const RememberedConditions remembered(&real);
    const std::string longPrint = std::string(RememberedConditions::kMaxText, ' ') + "print";
    const std::string longScreen = std::string(RememberedConditions::kMaxText, ' ') + "screen";
    EXPECT_FALSE(remembered.MediaMatches(longPrint));
    EXPECT_FALSE(remembered.MediaMatches(longPrint));
    EXPECT_TRUE(remembered.MediaMatches(longScreen));
    EXPECT_EQ(real.media[longPrint], 2); // too long to be kept: asked each time

    // More texts than slots, in a seeded random order: every answer is the real one.
    std::mt19937 random(19);
    for (int k = 0; k < 2000; ++k) {
        const unsigned n = random() % (3 * RememberedConditions::kSlots);
        const std::string text = (n % 3 == 0 ? "print " : "screen ") + std::to_string(n);
        const bool media = random() % 2 == 0;
        const bool want = media ? real.MediaMatches(text) : real.SupportsMatches(text);
        ASSERT_EQ(media ? remembered.MediaMatches(text) : remembered.SupportsMatches(text), want)
            << text;
    }
}

class NullSink : public CssSheetSink {
public:
    void OnDeclaration(const CssRule&, std::string_view, std::string_view value, bool) override {
        values += std::string(value) + ";";
    }
    void OnImport(std::string_view, std::optional<std::string_view>) override {}
    void OnLayer(std::string_view) override {}
    std::string values;
};

// The scanner asks its conditions through remembered answers: a sheet that repeats one
// condition asks it once and still enters exactly the blocks whose conditions hold.
TEST(RememberedConditions, SheetScanAsksARepeatedConditionOnce) {
    CountingConditions real;
    NullSink sink;
    CssSheetScanner scanner(sink, ScanKernel::Best, &real);
    scanner.Begin(CssSheetScanner::Start::Sheet);
    std::string sheet;
    for (int k = 0; k < 50; ++k)
        sheet += "@media (max-width: 700px) { a { color: #" + std::to_string(100 + k) +
                 " } } @media print { a { color: #000 } } @supports (nope: 1) { a { color: "
                 "#fff } }\n";
    scanner.Feed(sheet);
    scanner.End();
    std::string want;
    for (int k = 0; k < 50; ++k)
        want += "#" + std::to_string(100 + k) + ";";
    EXPECT_EQ(sink.values, want);
    EXPECT_EQ(real.media["(max-width: 700px)"], 1);
    EXPECT_EQ(real.media["print"], 1);
    EXPECT_EQ(real.supports["(nope: 1)"], 1);
}

} // namespace
