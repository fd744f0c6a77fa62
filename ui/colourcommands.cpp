/*
 * Carries a colour from where it is picked to the places that show it: its code field, the
 * preview, the decimal fields and, for the text colour, the tag. The actions run through
 * WireCommand and Enter through an event filter, so both report exceptions in the error box. The
 * routes differ in what they write: the dialogs go through the Take methods, while the decimal
 * route, Enter and a page's colours each leave something out.
 */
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

ColourCommands::ColourCommands(const ColourParts& parts, RememberedColours& remembered,
                               ColourDialog& dialog, PreviewColours& preview, TagArea& tag,
                               ErrorReport& errors, QObject* parent)
    : QObject(parent), parts_(parts), remembered_(remembered), dialog_(dialog), preview_(preview),
      tag_(tag), errors_(errors) {
    // WireCommand also enables the action, so these commands become available only once their
    // handlers exist.
    WireCommand(parts_.chooseBackgroundColour, errors_, [this] { ChooseBackgroundColour(); });
    WireCommand(parts_.chooseTextColour, errors_, [this] { ChooseTextColour(); });
    // The RGB button triggers this action and follows its availability.
    WireCommand(parts_.decimalToTextColour, errors_, [this] { TakeDecimalAsTextColour(); });
    // As event filter this object sees a field's key presses before the field does; eventFilter
    // tells the two fields apart by pointer.
    parts_.textColour->installEventFilter(this);
    parts_.backgroundColour->installEventFilter(this);
}

// With c = 0x336699 red gets 0x99 = 153, green 0x66 = 102 and blue 0x33 = 51: the lowest byte is
// red.
void ColourCommands::ShowDecimal(ColourValue c) {
    const RgbDecimal d = RgbDecimalOf(c);
    parts_.red->setText(Utf8(d.red));
    parts_.green->setText(Utf8(d.green));
    parts_.blue->setText(Utf8(d.blue));
}

void ColourCommands::ShowPageColours(const std::string& text, const std::string& background) {
    parts_.textColour->setText(Utf8(text));
    parts_.backgroundColour->setText(Utf8(background));
    // Parsed from the field's text after it is set, so the preview matches what the field holds.
    preview_.SetPreviewBackgroundColour(
        ReadHtmlCode(parts_.backgroundColour->text().toStdString()));
    const ColourValue textColour = ReadHtmlCode(parts_.textColour->text().toStdString());
    preview_.SetPreviewTextColour(textColour);
    ShowDecimal(textColour);
}

void ColourCommands::ChooseTextColour() {
    // The dialog object serves both commands, so its colour is set before each run. It starts from
    // the remembered colour, not from a code typed into the field.
    dialog_.colour = remembered_.textColour;
    if (dialog_.Execute())
        TakeTextColour(dialog_.colour);
}

void ColourCommands::ChooseBackgroundColour() {
    dialog_.colour = remembered_.backgroundColour;
    if (dialog_.Execute())
        TakeBackgroundColour(dialog_.colour);
}

void ColourCommands::TakeTextColour(ColourValue c) {
    remembered_.textColour = c;
    parts_.textColour->setText(Utf8(HtmlCode(c)));
    preview_.SetPreviewTextColour(c);
    ShowDecimal(c);
    // Rebuilt last, when the field and the preview already hold the new colour.
    tag_.RebuildCommand();
}

void ColourCommands::TakeBackgroundColour(ColourValue c) {
    remembered_.backgroundColour = c;
    parts_.backgroundColour->setText(Utf8(HtmlCode(c)));
    preview_.SetPreviewBackgroundColour(c);
    ShowDecimal(c);
    // No tag rebuild: the tag carries no background.
}

void ColourCommands::TakeDecimalAsTextColour() {
    // Each field is read on its own with 0 as the fallback, so one unreadable field does not stop
    // the command.
    const ColourValue c = RgbToColour(ReadInteger(parts_.red->text().toStdString(), 0),
                                      ReadInteger(parts_.green->text().toStdString(), 0),
                                      ReadInteger(parts_.blue->text().toStdString(), 0));
    remembered_.textColour = c;
    preview_.SetPreviewTextColour(c);
    parts_.textColour->setText(Utf8(HtmlCode(c)));
    // The decimal fields keep what the user typed, readable or not, and the tag waits for the
    // next rebuild.
}

bool ColourCommands::eventFilter(QObject* watched, QEvent* event) {
    // The key is looked at and never consumed: it goes on to the field.
    if (event->type() != QEvent::KeyPress || !IsEnterKey(static_cast<QKeyEvent*>(event)))
        return false;
    // Enter in a field the filter does not know is left alone; past the next check, false can only
    // mean the background field.
    const bool text = watched == parts_.textColour;
    if (!text && watched != parts_.backgroundColour)
        return false;
    // Guarded keeps a std::exception from escaping into Qt's event dispatch. The remembered
    // colours are not written here, so the next dialog still opens on the old one.
    errors_.Guarded([this, text] {
        QLineEdit* field = text ? parts_.textColour : parts_.backgroundColour;
        const ColourValue c = ReadHtmlCode(field->text().toStdString());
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
