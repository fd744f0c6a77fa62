#pragma once

#include "ui/countdownclock.h"

#include <QTimer>

namespace quelmo {

// The count on Qt's precise timer, driven by the window's event loop.
class QtCountdownClock final : public CountdownClock {
public:
    QtCountdownClock();

    void Start(int ms) override;
    void Stop() override;
    int RemainingTime() const override;

private:
    QTimer timer_;
};

} // namespace quelmo
