#include "ui/statustimer.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using quelmo::StatusTimer;

namespace {

// The counts are read from the timer itself, so a busy machine can only make the waits longer,
// never the verdicts different: after a wait of at least `kWait` a count that kept running has
// at most its interval minus kWait left, one that restarted has nearly all of it.
constexpr int kWait = 100;
constexpr int kLong = 60000; // never ends during a test

TEST(StatusTimer, SwitchingOnAnEnabledTimerOrRepeatingItsIntervalDoesNotRestartTheCount) {
    StatusTimer timer;
    timer.SetInterval(kLong);
    QTest::qWait(kWait);
    const int left = timer.RemainingTime();
    ASSERT_GE(left, 0);
    ASSERT_LE(left, kLong - kWait);
    timer.SetEnabled(true);
    timer.SetInterval(kLong);
    EXPECT_LE(timer.RemainingTime(), left);
    EXPECT_GE(timer.RemainingTime(), 0);
}

TEST(StatusTimer, ANewIntervalRestartsTheCountOnlyWhenTheTimerIsOn) {
    StatusTimer timer;
    timer.SetInterval(kLong);
    QTest::qWait(kWait);
    ASSERT_LE(timer.RemainingTime(), kLong - kWait);
    timer.SetInterval(2 * kLong);
    EXPECT_GT(timer.RemainingTime(), kLong); // the old count had less than kLong left
    EXPECT_LE(timer.RemainingTime(), 2 * kLong);

    timer.SetEnabled(false);
    timer.SetInterval(kLong);
    EXPECT_EQ(timer.RemainingTime(), -1);
    timer.SetEnabled(true);
    EXPECT_GT(timer.RemainingTime(), kLong - kWait);
}

TEST(StatusTimer, ASwitchedOffTimerIsSilentAndKeepsItsInterval) {
    StatusTimer timer;
    timer.SetInterval(50);
    timer.SetEnabled(false);
    EXPECT_EQ(timer.RemainingTime(), -1);
    QSignalSpy spy(&timer, &StatusTimer::timedOut);
    QTest::qWait(200);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(timer.Interval(), 50);
    timer.SetEnabled(true);
    EXPECT_TRUE(spy.wait(1000));
}

TEST(StatusTimer, NoPositiveIntervalNeverCounts) {
    StatusTimer timer;
    timer.SetInterval(0);
    EXPECT_EQ(timer.RemainingTime(), -1);
    timer.SetInterval(-5);
    EXPECT_EQ(timer.RemainingTime(), -1);
    timer.SetInterval(kLong);
    EXPECT_GT(timer.RemainingTime(), kLong - kWait);
}

} // namespace
