// The tag: building it, showing it, copying it.
#include "ui/tagarea.h"

#include "core/colour/fonttag.h"
#include "ui/boxtext.h"
#include "ui/errorreport.h"
#include "ui/services.h"
#include "ui/statusline.h"
#include "ui/text.h"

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

TagArea::TagArea(const TagParts& parts, IClipboard& clipboard, StatusLine& status,
                 ErrorReport& errors, QObject* parent)
    : QObject(parent), parts_(parts), clipboard_(clipboard), status_(status), errors_(errors) {
    WireCommand(parts_.rebuild, errors_, [this] { RebuildCommand(); });
    WireCommand(parts_.clear, errors_, [this] { Clear(); });
    WireCommand(parts_.make, errors_, [this] { Make(); });

    // The size box rebuilds once for each change of its text by the user. textEdited covers
    // typing, pasting, deleting and undo in the line edit and never fires when code sets the
    // text (loading the settings, say); list picks arrive through SizeBoxPicks.
    const auto rebuild = [this] { errors_.Guarded([this] { RebuildCommand(); }); };
    connect(parts_.size->lineEdit(), &QLineEdit::textEdited, this, rebuild);
    new SizeBoxPicks(parts_.size, rebuild);

    parts_.input->installEventFilter(this);
}

Result<void, ClipboardError> TagArea::Publish() {
    const std::string text = BoxText(parts_.input);
    if (text.empty()) {
        SetBoxText(parts_.output, {});
        return {};
    }
    const bool span = parts_.spanForm && parts_.spanForm->isChecked();
    const TagForm form = span ? TagForm::Span : TagForm::Font;
    const std::string tag = TagText(form, text, parts_.size->currentText().toStdString(),
                                    parts_.textColour->text().toStdString());
    // A clipboard that refuses leaves no status message and the output box as it was.
    if (auto copied = clipboard_.SetText(tag); !copied)
        return copied;
    status_.Show(QStringLiteral("クリップボードに書き込みました。"), 3000);
    SetBoxText(parts_.output, tag);
    return {};
}

Result<void, ClipboardError> TagArea::Rebuild() {
    if (parts_.input->document()->isEmpty())
        return {};
    return Publish();
}

void TagArea::RebuildCommand() {
    errors_.ShowIfFailed(Rebuild());
}

bool TagArea::eventFilter(QObject* watched, QEvent* event) {
    // The key is looked at and never consumed: it goes on to the box.
    if (watched != parts_.input || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!IsEnterKey(key))
        return false;
    // Exactly Ctrl: Shift and Alt must be up; the keypad flag of the keypad's Enter is no
    // modifier a user holds.
    const auto held =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (held == Qt::ControlModifier)
        errors_.Guarded([this] { Make(); });
    return false;
}

void TagArea::Clear() {
    parts_.input->clear();
    parts_.output->clear();
}

void TagArea::Make() {
    errors_.ShowIfFailed(Publish());
}

} // namespace quelmo
