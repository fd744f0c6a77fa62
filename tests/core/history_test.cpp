/*
 * Runs SeedHistory and TrimHistory on lists changed in place and compares the whole result, so the
 * order of entries counts as well as their presence.
 */
#include "core/settings/history.h"

#include <gtest/gtest.h>

using namespace quelmo;
using List = std::vector<std::string>;

// An entry holds the address if it contains it anywhere, with case significant. Seeding a list of
// five gives six: it does not trim.
TEST(SeedHistory, AppendsTheHomePageOnlyWhereNoEntryHoldsIt) {
    const std::string home(kHomePageAddress);
    const std::pair<List, List> cases[] = {
        {{}, {home}},
        {{home + "page.html"}, {home + "page.html"}},
        {{"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e", home}},
        {{"HTTP://QUELMO.EXAMPLE/"}, {"HTTP://QUELMO.EXAMPLE/", home}},
        {{"x" + home + "y"}, {"x" + home + "y"}},
    };
    for (const auto& [before, after] : cases) {
        List list = before;
        SeedHistory(list, kHomePageAddress);
        EXPECT_EQ(list, after);
    }
}

TEST(SeedHistory, JoinsEntriesWithLineBreaksSoNoneIsGluedToTheNext) {
    // "http://quelmo." + "example/" would read as the address only if entries were glued.
    List list = {"http://quelmo.", "example/"};
    SeedHistory(list, kHomePageAddress);
    EXPECT_EQ(list.size(), 3u);
}

// New entries sit at the end, so trimming drops from the front: seven entries with a limit of 5
// lose "1" and "2", and shorter lists stay as they are.
TEST(TrimHistory, KeepsTheNewestEntries) {
    const std::pair<List, List> cases[] = {
        {{"1", "2", "3", "4", "5", "6", "7"}, {"3", "4", "5", "6", "7"}},
        {{"1", "2", "3", "4", "5", "6"}, {"2", "3", "4", "5", "6"}},
        {{"1", "2", "3", "4", "5"}, {"1", "2", "3", "4", "5"}},
        {{"1"}, {"1"}},
        {{}, {}},
    };
    for (const auto& [before, after] : cases) {
        List list = before;
        TrimHistory(list, 5);
        EXPECT_EQ(list, after);
    }
}
