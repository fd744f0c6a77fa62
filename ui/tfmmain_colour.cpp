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
    WireAction(actHaikeishokuHenkou, &TfmMain::actHaikeishokuHenkouExecute);
    WireAction(actMojishokuHenkou, &TfmMain::actMojishokuHenkouExecute);
    // btnRgbColor triggers this action and follows its availability.
    WireAction(atrRGBToVandrel, &TfmMain::atrRGBToVandrelExecute);
}

void TfmMain::actMojishokuHenkouExecute() {
    ColorDialog1->Color = colourWork_.textColour;
    if (!ColorDialog1->Execute())
        return;
    colourWork_.textColour = ColorDialog1->Color;
    ColourToHtmlCode(colourWork_, ColorDialog1->Color);
    edtColor->setText(QString::fromStdString(colourWork_.htmlCode));
    SetPreviewTextColour(colourWork_.textColour);
    ShowRgbDecimal(colourWork_.textColour);
    actOutHtmlExecute();
}

void TfmMain::actHaikeishokuHenkouExecute() {
    ColorDialog1->Color = colourWork_.backgroundColour;
    if (!ColorDialog1->Execute())
        return;
    colourWork_.backgroundColour = ColorDialog1->Color;
    ColourToHtmlCode(colourWork_, ColorDialog1->Color);
    edtBgColor->setText(QString::fromStdString(colourWork_.htmlCode));
    SetPreviewBackgroundColour(colourWork_.backgroundColour);
    ShowRgbDecimal(colourWork_.backgroundColour);
    // No tag rebuild: the tag carries no background.
}

void TfmMain::atrRGBToVandrelExecute() {
    const ColourValue c = RgbToColour(ReadInteger(edtRed->text().toStdString(), 0),
                                      ReadInteger(edtGreen->text().toStdString(), 0),
                                      ReadInteger(edtBlue->text().toStdString(), 0));
    colourWork_.textColour = c;
    SetPreviewTextColour(c);
    ColourToHtmlCode(colourWork_, colourWork_.textColour);
    edtColor->setText(QString::fromStdString(colourWork_.htmlCode));
    // The decimal fields keep what the user typed, readable or not, and the tag waits for the
    // next rebuild.
}

void TfmMain::edtColorKeyDown(QKeyEvent* key) {
    if (!IsEnterKey(key))
        return;
    const ColourValue c = HtmlCodeToColour(colourWork_, edtColor->text().toStdString());
    SetPreviewTextColour(c);
    ShowRgbDecimal(c);
    actOutHtmlExecute();
}

void TfmMain::edtBgColorKeyDown(QKeyEvent* key) {
    if (!IsEnterKey(key))
        return;
    const ColourValue c = HtmlCodeToColour(colourWork_, edtBgColor->text().toStdString());
    SetPreviewBackgroundColour(c);
    ShowRgbDecimal(c);
    actOutHtmlExecute();
}

} // namespace quelmo
