/*
 * Ticks repeatedly from Start until Stop, as long as the event loop runs.
 */
#include "ui/qtcountdownclock.h"

namespace quelmo {

QtCountdownClock::QtCountdownClock() {
    timer_.setSingleShot(false);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

void QtCountdownClock::Start(int ms) {
    timer_.start(ms);
}

void QtCountdownClock::Stop() {
    timer_.stop();
}

int QtCountdownClock::RemainingTime() const {
    // QTimer gives -1 while stopped and 0 when overdue.
    return timer_.remainingTime();
}

} // namespace quelmo
