#include "ui/statustimer.h"

namespace quelmo {

StatusTimer::StatusTimer(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(false);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &StatusTimer::fire);
    // Like a platform timer, a new one is on and counting.
    restart();
}

void StatusTimer::SetInterval(int ms) {
    if (ms == interval_)
        return;
    interval_ = ms;
    if (enabled_)
        restart();
}

void StatusTimer::SetEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    restart();
}

void StatusTimer::restart() {
    // A timer with no positive interval never fires, as a platform timer of 0 ms would not.
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
    else
        timer_.stop();
}

void StatusTimer::fire() {
    emit timedOut();
}

} // namespace quelmo
