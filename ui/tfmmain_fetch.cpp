// Page colours: the fetch on Enter in the address box and the address history it feeds.
#include "ui/tfmmain.h"

namespace quelmo {

void TfmMain::WireFetch() {}

void TfmMain::edtUrlKeyDown(QKeyEvent*) {}
void TfmMain::IdHTTP1Connected() {}
void TfmMain::IdHTTP1Status(net::HttpStatus, const QString&) {}
std::string TfmMain::ExtractPageColor(const std::string&, char) const {
    return {};
}

} // namespace quelmo
