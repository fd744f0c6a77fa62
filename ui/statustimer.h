#pragma once

#include "ui/countdownclock.h"

#include <QObject>

#include <memory>

namespace quelmo {

// A timer with the status line's rules, which QTimer alone does not keep: switching on a timer
// that is already on, or setting the interval it already has, leaves the running count alone;
// a different interval restarts the count when the timer is on.
class StatusTimer : public QObject {
    Q_OBJECT
public:
    // Counts on `clock`; without one, on Qt's timer.
    explicit StatusTimer(QObject* parent = nullptr, std::unique_ptr<CountdownClock> clock = {});

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    // Milliseconds left in the running count; -1 when the timer is not counting.
    int RemainingTime() const { return clock_->RemainingTime(); }

signals:
    void timedOut();

private:
    void restart();

    std::unique_ptr<CountdownClock> clock_;
    int interval_ = 1000;
    bool enabled_ = true;
};

} // namespace quelmo
