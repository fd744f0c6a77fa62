// Colour commands: the two colour dialogs, the RGB button, Enter in the code fields.
#include "ui/tfmmain.h"

namespace quelmo {

void TfmMain::WireColourCommands() {}

void TfmMain::actHaikeishokuHenkouExecute() {}
void TfmMain::actMojishokuHenkouExecute() {}
void TfmMain::atrRGBToVandrelExecute() {}
void TfmMain::edtColorKeyDown(QKeyEvent*) {}
void TfmMain::edtBgColorKeyDown(QKeyEvent*) {}

} // namespace quelmo
