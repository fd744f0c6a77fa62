#pragma once

#include "core/base/result.h"
#include "ui/errors.h"

#include <QObject>

class QAction;
class QComboBox;
class QEvent;
class QLineEdit;
class QPlainTextEdit;

namespace quelmo {

class ErrorReport;
class IClipboard;
class StatusLine;

// The parts of the window the tag area works on. It reads the size box and the text colour
// field, and owns what the input and output boxes hold.
struct TagParts {
    QPlainTextEdit* input = nullptr;
    QPlainTextEdit* output = nullptr;
    QComboBox* size = nullptr;
    QLineEdit* textColour = nullptr;
    QAction* rebuild = nullptr;  // the tag again, when the input box holds anything
    QAction* clear = nullptr;    // empties both boxes
    QAction* make = nullptr;     // the tag, whatever the input box holds
    QAction* spanForm = nullptr; // checked: the SPAN form; unchecked or none: the FONT form
};

// The tag: built from the input box, copied to the clipboard, shown in the output box, in the
// form the user chose (the FONT element, or a SPAN with the same look in CSS).
//
// Usage: the window makes one after its widgets, hands it the parts above, the clipboard, the
// status line and its error report, all of which outlive the area. The area wires the three
// actions, Ctrl+Enter in the input box and every change of the size box's text by the user.
// Other areas call Rebuild (or RebuildCommand, which reports a failure itself) when a colour
// the tag carries has changed.
class TagArea final : public QObject {
public:
    TagArea(const TagParts& parts, IClipboard& clipboard, StatusLine& status, ErrorReport& errors,
            QObject* parent);

    // Builds the tag of the input box's text, copies it to the clipboard and shows it in the
    // output box; an empty input box empties the output box. A clipboard that refuses changes
    // nothing and is returned.
    Result<void, ClipboardError> Publish();
    // Publish, when the input box holds anything.
    Result<void, ClipboardError> Rebuild();
    // Rebuild, with a failure shown in the error box.
    void RebuildCommand();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Clear();
    void Make();

    TagParts parts_;
    IClipboard& clipboard_;
    StatusLine& status_;
    ErrorReport& errors_;
};

} // namespace quelmo
