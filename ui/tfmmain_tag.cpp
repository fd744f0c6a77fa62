// Font tag: building it, showing it, copying it.
#include "ui/text.h"
#include "ui/tfmmain.h"

#include "core/fonttag.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <functional>
#include <utility>

namespace quelmo {

namespace {

// Tells the size box's list picks apart from the activation QComboBox emits by itself when
// editing finishes (focus out, Enter) on a text that matches an item: that one changes nothing
// and must not rebuild the tag a second time. A pick counts when it changed the text.
class SizeBoxPicks final : public QObject {
public:
    SizeBoxPicks(QComboBox* box, std::function<void()> rebuild)
        : QObject(box), box_(box), line_(box->lineEdit()), rebuild_(std::move(rebuild)) {
        // The combo box holds the focus and hands its key and focus events to the line edit
        // by a direct call, so the line edit's own filters never see them: watch both.
        box->installEventFilter(this);
        line_->installEventFilter(this);
        connect(box, &QComboBox::editTextChanged, this, [this] { changed_ = true; });
        connect(box, &QComboBox::textActivated, this, [this] {
            if (std::exchange(changed_, false))
                rebuild_();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Runs before the line edit finishes editing, so the activation that follows sees only
        // changes made by itself.
        // Compares addresses only: events still arrive while the box is being destroyed.
        if (watched == box_ || watched == line_) {
            if (event->type() == QEvent::FocusOut)
                changed_ = false;
            else if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter)
                    changed_ = false;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QObject* box_;
    QObject* line_;
    std::function<void()> rebuild_;
    bool changed_ = false;
};

} // namespace

void TfmMain::WireTagCommands() {
    WireAction(rebuildTag_, &TfmMain::RebuildTagCommand);
    WireAction(clearInput_, &TfmMain::ClearInput);
    WireAction(makeTag_, &TfmMain::MakeTag);

    // The size box rebuilds once for each change of its text by the user. textEdited covers
    // typing, pasting, deleting and undo in the line edit and never fires when code sets the
    // text (loading the settings, say); list picks arrive through SizeBoxPicks.
    const auto rebuild = [this] { Guarded([this] { RebuildTagCommand(); }); };
    connect(sizeBox_->lineEdit(), &QLineEdit::textEdited, this, rebuild);
    new SizeBoxPicks(sizeBox_, rebuild);
}

Result TfmMain::PublishTag() {
    const std::string text = InputText();
    if (text.empty()) {
        SetOutputText({});
        return {};
    }
    const std::string tag = FontTagText(text, sizeBox_->currentText().toStdString(),
                                        textColourField_->text().toStdString());
    // A clipboard that refuses leaves no status message and the output box as it was.
    if (Result copied = services_.clipboard->SetText(tag); !copied)
        return copied;
    ShowStatus(QStringLiteral("クリップボードに書き込みました。"), 3000);
    SetOutputText(tag);
    return {};
}

Result TfmMain::RebuildTag() {
    return inputBox_->document()->isEmpty() ? Result() : PublishTag();
}

void TfmMain::RebuildTagCommand() {
    ShowIfFailed(RebuildTag());
}

void TfmMain::InputBoxKey(QKeyEvent* key) {
    if (!IsEnterKey(key))
        return;
    // Exactly Ctrl: Shift and Alt must be up; the keypad flag of the keypad's Enter is no
    // modifier a user holds.
    const auto held =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (held != Qt::ControlModifier)
        return;
    MakeTag();
}

void TfmMain::ClearInput() {
    inputBox_->clear();
    outputBox_->clear();
}

void TfmMain::MakeTag() {
    ShowIfFailed(PublishTag());
}

} // namespace quelmo
