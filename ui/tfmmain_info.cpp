// Help menu: the home page and the About box.
#include "ui/tfmmain.h"

namespace quelmo {

void TfmMain::WireInfoCommands() {}

void TfmMain::actHomepageExecute() {}
void TfmMain::actAboutExecute() {}

} // namespace quelmo
