#pragma once

#include "ui/countdownclock.h"

namespace quelmo::testing {

// A count that moves only when the test says how much time has passed.
class ManualClock final : public CountdownClock {
public:
    void Start(int ms) override {
        interval_ = ms;
        left_ = ms;
    }
    void Stop() override { left_ = -1; }
    int RemainingTime() const override { return left_; }

    // Lets `ms` pass: the tick comes each time the count runs out, and the count starts again.
    void Advance(int ms) {
        while (left_ > 0 && ms >= left_) {
            ms -= left_;
            left_ = interval_;
            Tick(); // may stop or restart the count
        }
        if (left_ >= 0)
            left_ -= ms;
    }

private:
    int interval_ = 0;
    int left_ = -1;
};

} // namespace quelmo::testing
