/*
 * Puts messages in a label and empties it when a timer runs out.
 */
#include "ui/statusline.h"

#include "ui/statustimer.h"

#include <QLabel>

namespace quelmo {

StatusLine::StatusLine(QLabel* line, StatusTimer* timer) : line_(line), timer_(timer) {
    QObject::connect(timer_, &StatusTimer::timedOut, line_, [this] { Clear(); });
}

void StatusLine::Show(const QString& text, int ms) {
    line_->setText(text);
    line_->setToolTip({});
    // With the timer still on, an unchanged interval keeps the running count.
    timer_->SetInterval(ms);
    timer_->SetEnabled(true);
}

void StatusLine::SetToolTip(const QString& text) {
    line_->setToolTip(text);
}

QString StatusLine::Text() const {
    return line_->text();
}

void StatusLine::Clear() {
    line_->clear();
    // Switching off lets the next Show start a fresh count.
    timer_->SetEnabled(false);
}

} // namespace quelmo
