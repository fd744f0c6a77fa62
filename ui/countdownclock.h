#pragma once

#include <functional>
#include <utility>

namespace quelmo {

// What the status timer counts on: a count of milliseconds that starts again each time it runs
// out and calls the tick then. The window runs on Qt's timer; a test puts a clock it moves
// itself in its place and reads no wall-clock time.
class CountdownClock {
public:
    virtual ~CountdownClock() = default;

    // Counts `ms` (positive) from now, again and again, until Stop() or the next Start().
    virtual void Start(int ms) = 0;
    virtual void Stop() = 0;
    // Milliseconds left in the running count; -1 when the clock is not counting.
    virtual int RemainingTime() const = 0;

    void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }

protected:
    void Tick() {
        if (tick_)
            tick_();
    }

private:
    std::function<void()> tick_;
};

} // namespace quelmo
