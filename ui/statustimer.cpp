#include "ui/statustimer.h"

#include "ui/qtcountdownclock.h"

namespace quelmo {

StatusTimer::StatusTimer(QObject* parent, std::unique_ptr<CountdownClock> clock)
    : QObject(parent), clock_(clock ? std::move(clock) : std::make_unique<QtCountdownClock>()) {
    clock_->SetTick([this] { emit timedOut(); });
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
        clock_->Start(interval_);
    else
        clock_->Stop();
}

} // namespace quelmo
