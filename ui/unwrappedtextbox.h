#pragma once

#include <QPlainTextEdit>

class QResizeEvent;

namespace quelmo {

// The multi-line boxes: plain text, no line wrap.
//
// Whenever a box's width changes, QPlainTextEdit hands the new width to its document layout,
// which then gives every line of the document a QTextLayout of its own, some 300 bytes and
// microseconds a line: opening the window with a box of half a million lines took seconds and
// hundreds of megabytes that way, and so did the first resize of the window afterwards. Without
// line wrap no line depends on the width, so the layout is kept at width 0 (no limit) from the
// start, and a width change only updates the scroll bars. Each line then gets its QTextLayout
// only when it is shown.
class UnwrappedTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit UnwrappedTextBox(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace quelmo
