#pragma once
// Everything the fetch tells its owner, and every step that must wait until the owner has heard
// it, runs from here, in order, on a later turn of the event loop: a slot that aborts the fetch,
// starts another one or spins a nested loop never runs inside one of the fetch's own steps.

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

namespace quelmo::net {

class Outbox {
public:
    // `context` owns the delivery: once it is gone, nothing more is delivered.
    explicit Outbox(QObject* context) : context_(context) {}

    void Post(std::function<void()> item);
    void Clear() { items_.clear(); }

private:
    void Flush();

    QPointer<QObject> context_;
    std::deque<std::function<void()>> items_;
    bool scheduled_ = false;
    bool flushing_ = false;
};

} // namespace quelmo::net
