#include "ui/ttimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using quelmo::TTimer;

namespace {

// Waits until the timer fires once and returns how long that took from `clock`'s start.
qint64 FirstTick(TTimer& timer, const QElapsedTimer& clock) {
    QSignalSpy spy(&timer, &TTimer::OnTimer);
    if (!spy.wait(5000))
        return -1;
    return clock.elapsed();
}

TEST(TTimer, SwitchingOnAnEnabledTimerDoesNotRestartTheCount) {
    TTimer timer;
    timer.SetInterval(1000);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(600);
    timer.SetEnabled(true);
    timer.SetInterval(1000);
    const qint64 tick = FirstTick(timer, clock);
    EXPECT_GT(tick, 0);
    EXPECT_LT(tick, 1000 + 600); // a restarted count would end at 1600
}

TEST(TTimer, ANewIntervalRestartsTheCount) {
    TTimer timer;
    timer.SetInterval(600);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(400);
    timer.SetInterval(1000);
    const qint64 tick = FirstTick(timer, clock);
    EXPECT_GE(tick, 400 + 1000 - 5); // the old count would have ended at 600
}

TEST(TTimer, ASwitchedOffTimerIsSilentAndKeepsItsInterval) {
    TTimer timer;
    timer.SetInterval(50);
    timer.SetEnabled(false);
    QSignalSpy spy(&timer, &TTimer::OnTimer);
    QTest::qWait(200);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(timer.Interval(), 50);
    timer.SetEnabled(true);
    EXPECT_TRUE(spy.wait(1000));
}

} // namespace
