// Colour commands: the two colour dialogs, the RGB button, Enter in the code fields.
//
// Only the dialogs and the RGB button change the remembered colours (FColor, BGColor); Enter in
// a code field changes what the preview shows and nothing that is saved.
#include "ui/text.h"
#include "ui/tfmmain.h"

#include "core/integer.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>

namespace quelmo {

void TfmMain::WireColourCommands() {
    WireAction(chooseBackgroundColour_, &TfmMain::ChooseBackgroundColour);
    WireAction(chooseTextColour_, &TfmMain::ChooseTextColour);
    // decimalButton_ triggers this action and follows its availability.
    WireAction(decimalToTextColour_, &TfmMain::TakeDecimalAsTextColour);
}

void TfmMain::ChooseTextColour() {
    colourDialog_->colour = colourWork_.textColour;
    if (!colourDialog_->Execute())
        return;
    colourWork_.textColour = colourDialog_->colour;
    ColourToHtmlCode(colourWork_, colourDialog_->colour);
    textColourField_->setText(QString::fromStdString(colourWork_.htmlCode));
    SetPreviewTextColour(colourWork_.textColour);
    ShowRgbDecimal(colourWork_.textColour);
    RebuildTagCommand();
}

void TfmMain::ChooseBackgroundColour() {
    colourDialog_->colour = colourWork_.backgroundColour;
    if (!colourDialog_->Execute())
        return;
    colourWork_.backgroundColour = colourDialog_->colour;
    ColourToHtmlCode(colourWork_, colourDialog_->colour);
    backgroundColourField_->setText(QString::fromStdString(colourWork_.htmlCode));
    SetPreviewBackgroundColour(colourWork_.backgroundColour);
    ShowRgbDecimal(colourWork_.backgroundColour);
    // No tag rebuild: the tag carries no background.
}

void TfmMain::TakeDecimalAsTextColour() {
    const ColourValue c = RgbToColour(ReadInteger(redField_->text().toStdString(), 0),
                                      ReadInteger(greenField_->text().toStdString(), 0),
                                      ReadInteger(blueField_->text().toStdString(), 0));
    colourWork_.textColour = c;
    SetPreviewTextColour(c);
    ColourToHtmlCode(colourWork_, colourWork_.textColour);
    textColourField_->setText(QString::fromStdString(colourWork_.htmlCode));
    // The decimal fields keep what the user typed, readable or not, and the tag waits for the
    // next rebuild.
}

void TfmMain::TextColourFieldKey(QKeyEvent* key) {
    if (!IsEnterKey(key))
        return;
    const ColourValue c = HtmlCodeToColour(colourWork_, textColourField_->text().toStdString());
    SetPreviewTextColour(c);
    ShowRgbDecimal(c);
    RebuildTagCommand();
}

void TfmMain::BackgroundColourFieldKey(QKeyEvent* key) {
    if (!IsEnterKey(key))
        return;
    const ColourValue c =
        HtmlCodeToColour(colourWork_, backgroundColourField_->text().toStdString());
    SetPreviewBackgroundColour(c);
    ShowRgbDecimal(c);
    RebuildTagCommand();
}

} // namespace quelmo
