#include "ui/unwrappedtextbox.h"

#include <QResizeEvent>

namespace quelmo {

UnwrappedTextBox::UnwrappedTextBox(QWidget* parent) : QPlainTextEdit(parent) {
    // Switching the wrap off hands the layout the viewport's width once; at size 0 that width is
    // 0, the layout's "no limit".
    resize(0, 0);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void UnwrappedTextBox::resizeEvent(QResizeEvent* event) {
    if (lineWrapMode() == QPlainTextEdit::NoWrap &&
        event->oldSize().width() != event->size().width()) {
        // The same resize with the width unchanged: the scroll bars follow, the layout stays.
        QResizeEvent sameWidth(event->size(),
                               QSize(event->size().width(), event->oldSize().height()));
        QPlainTextEdit::resizeEvent(&sameWidth);
        return;
    }
    QPlainTextEdit::resizeEvent(event);
}

} // namespace quelmo
