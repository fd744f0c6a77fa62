#pragma once

#include <QString>

class QLabel;

namespace quelmo {

class StatusTimer;

// The status line as the areas of the window use it: a message that clears itself when its
// time is up, and a tooltip that lasts until the next message. It holds the label and the timer
// the window owns and nothing else.
class StatusLine {
public:
    StatusLine(QLabel* line, StatusTimer* timer);

    // The text, then the timer's interval, then the timer on.
    void Show(const QString& text, int ms);
    void SetToolTip(const QString& text);
    QString Text() const;

private:
    void Clear();

    QLabel* line_;
    StatusTimer* timer_;
};

} // namespace quelmo
