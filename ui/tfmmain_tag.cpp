// Font tag: building it, showing it, copying it.
#include "ui/tfmmain.h"

namespace quelmo {

void TfmMain::WireTagCommands() {}

std::string TfmMain::MakeFontTag(const std::string&, const std::string&, const std::string&) {
    return {};
}
void TfmMain::actOutHtmlExecute() {}
void TfmMain::edtMojiKeyDown(QKeyEvent*) {}
void TfmMain::actMojiClearExecute() {}
void TfmMain::actMojiOutHtmlChangeExecute() {}

} // namespace quelmo
