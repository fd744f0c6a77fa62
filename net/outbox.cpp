#include "net/outbox.h"

#include <QMetaObject>

namespace quelmo::net {

void Outbox::Post(std::function<void()> item) {
    items_.push_back(std::move(item));
    if (scheduled_ || flushing_ || context_ == nullptr)
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        context_, [this] { Flush(); }, Qt::QueuedConnection);
}

void Outbox::Flush() {
    scheduled_ = false;
    // A slot that spins a nested event loop may bring a second flush here: the outer one is
    // still delivering and keeps the order.
    if (flushing_)
        return;
    flushing_ = true;
    const QPointer<QObject> alive(context_);
    while (!items_.empty()) {
        std::function<void()> item = std::move(items_.front());
        items_.pop_front();
        item();
        if (!alive)
            return; // the owner was deleted by a slot: `this` went with it
    }
    flushing_ = false;
}

} // namespace quelmo::net
