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
    ColorDialog1->Color = Vandrels.FColor;
    if (!ColorDialog1->Execute())
        return;
    Vandrels.FColor = ColorDialog1->Color;
    ColorToHtmlCode(Vandrels, ColorDialog1->Color);
    edtColor->setText(QString::fromStdString(Vandrels.HtmlCode));
    SetPreviewFontColor(Vandrels.FColor);
    ShowRgbDecimal(Vandrels.FColor);
    actOutHtmlExecute();
}

void TfmMain::actHaikeishokuHenkouExecute() {
    ColorDialog1->Color = Vandrels.BGColor;
    if (!ColorDialog1->Execute())
        return;
    Vandrels.BGColor = ColorDialog1->Color;
    ColorToHtmlCode(Vandrels, ColorDialog1->Color);
    edtBgColor->setText(QString::fromStdString(Vandrels.HtmlCode));
    SetPreviewBackColor(Vandrels.BGColor);
    ShowRgbDecimal(Vandrels.BGColor);
    // No tag rebuild: the tag carries no background.
}

void TfmMain::atrRGBToVandrelExecute() {
    const TColor c = RgbToColor(ReadInteger(edtRed->text().toStdString(), 0),
                                ReadInteger(edtGreen->text().toStdString(), 0),
                                ReadInteger(edtBlue->text().toStdString(), 0));
    Vandrels.FColor = c;
    SetPreviewFontColor(c);
    ColorToHtmlCode(Vandrels, Vandrels.FColor);
    edtColor->setText(QString::fromStdString(Vandrels.HtmlCode));
    // The decimal fields keep what the user typed, readable or not, and the tag waits for the
    // next rebuild.
}

void TfmMain::edtColorKeyDown(QKeyEvent* key) {
    if (!IsEnterKey(key))
        return;
    const TColor c = HtmlCodeToColor(Vandrels, edtColor->text().toStdString());
    SetPreviewFontColor(c);
    ShowRgbDecimal(c);
    actOutHtmlExecute();
}

void TfmMain::edtBgColorKeyDown(QKeyEvent* key) {
    if (!IsEnterKey(key))
        return;
    const TColor c = HtmlCodeToColor(Vandrels, edtBgColor->text().toStdString());
    SetPreviewBackColor(c);
    ShowRgbDecimal(c);
    actOutHtmlExecute();
}

} // namespace quelmo
