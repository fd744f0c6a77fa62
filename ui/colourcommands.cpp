#include "ui/colourcommands.h"

#include "core/base/integer.h"
#include "ui/colourdialog.h"
#include "ui/errorreport.h"
#include "ui/tagarea.h"
#include "ui/text.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>

namespace quelmo {

ColourCommands::ColourCommands(const ColourParts& parts, ColourWorkArea& work, ColourDialog& dialog,
                               PreviewColours& preview, TagArea& tag, ErrorReport& errors,
                               QObject* parent)
    : QObject(parent), parts_(parts), work_(work), dialog_(dialog), preview_(preview), tag_(tag),
      errors_(errors) {
    WireCommand(parts_.chooseBackgroundColour, errors_, [this] { ChooseBackgroundColour(); });
    WireCommand(parts_.chooseTextColour, errors_, [this] { ChooseTextColour(); });
    // The RGB button triggers this action and follows its availability.
    WireCommand(parts_.decimalToTextColour, errors_, [this] { TakeDecimalAsTextColour(); });
    parts_.textColour->installEventFilter(this);
    parts_.backgroundColour->installEventFilter(this);
}

void ColourCommands::ShowDecimal(ColourValue c) {
    const RgbDecimal d = RgbDecimalOf(c);
    parts_.red->setText(Utf8(d.red));
    parts_.green->setText(Utf8(d.green));
    parts_.blue->setText(Utf8(d.blue));
}

void ColourCommands::ShowPageColours(const std::string& text, const std::string& background) {
    parts_.textColour->setText(Utf8(text));
    parts_.backgroundColour->setText(Utf8(background));
    preview_.SetPreviewBackgroundColour(
        HtmlCodeToColour(work_, parts_.backgroundColour->text().toStdString()));
    const ColourValue textColour = HtmlCodeToColour(work_, parts_.textColour->text().toStdString());
    preview_.SetPreviewTextColour(textColour);
    ShowDecimal(textColour);
}

void ColourCommands::ChooseTextColour() {
    dialog_.colour = work_.textColour;
    if (dialog_.Execute())
        TakeTextColour(dialog_.colour);
}

void ColourCommands::ChooseBackgroundColour() {
    dialog_.colour = work_.backgroundColour;
    if (dialog_.Execute())
        TakeBackgroundColour(dialog_.colour);
}

void ColourCommands::TakeTextColour(ColourValue c) {
    work_.textColour = c;
    ColourToHtmlCode(work_, c);
    parts_.textColour->setText(QString::fromStdString(work_.htmlCode));
    preview_.SetPreviewTextColour(work_.textColour);
    ShowDecimal(work_.textColour);
    tag_.RebuildCommand();
}

void ColourCommands::TakeBackgroundColour(ColourValue c) {
    work_.backgroundColour = c;
    ColourToHtmlCode(work_, c);
    parts_.backgroundColour->setText(QString::fromStdString(work_.htmlCode));
    preview_.SetPreviewBackgroundColour(work_.backgroundColour);
    ShowDecimal(work_.backgroundColour);
    // No tag rebuild: the tag carries no background.
}

void ColourCommands::TakeDecimalAsTextColour() {
    const ColourValue c = RgbToColour(ReadInteger(parts_.red->text().toStdString(), 0),
                                      ReadInteger(parts_.green->text().toStdString(), 0),
                                      ReadInteger(parts_.blue->text().toStdString(), 0));
    work_.textColour = c;
    preview_.SetPreviewTextColour(c);
    ColourToHtmlCode(work_, work_.textColour);
    parts_.textColour->setText(QString::fromStdString(work_.htmlCode));
    // The decimal fields keep what the user typed, readable or not, and the tag waits for the
    // next rebuild.
}

bool ColourCommands::eventFilter(QObject* watched, QEvent* event) {
    // The key is looked at and never consumed: it goes on to the field.
    if (event->type() != QEvent::KeyPress || !IsEnterKey(static_cast<QKeyEvent*>(event)))
        return false;
    const bool text = watched == parts_.textColour;
    if (!text && watched != parts_.backgroundColour)
        return false;
    errors_.Guarded([this, text] {
        QLineEdit* field = text ? parts_.textColour : parts_.backgroundColour;
        const ColourValue c = HtmlCodeToColour(work_, field->text().toStdString());
        if (text)
            preview_.SetPreviewTextColour(c);
        else
            preview_.SetPreviewBackgroundColour(c);
        ShowDecimal(c);
        tag_.RebuildCommand();
    });
    return false;
}

} // namespace quelmo
