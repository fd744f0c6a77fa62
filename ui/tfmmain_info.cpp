// Help menu: the home page and the About box.
#include "ui/text.h"
#include "ui/tfmmain.h"

#include "core/history.h"
#include "core/version.h"

#include <QAction>
#include <QCoreApplication>

namespace quelmo {

void TfmMain::WireInfoCommands() {
    WireAction(openHomePage_, &TfmMain::OpenHomePage);
    WireAction(showAbout_, &TfmMain::ShowAbout);
}

void TfmMain::OpenHomePage() {
    // Whether a browser could be started is not looked at.
    services_.urlOpener->Open(std::string(kHomePageAddress));
}

void TfmMain::ShowAbout() {
    // The version comes from the version information the build wrote into the executable's
    // file, so a binary whose information was changed or removed shows exactly what it carries.
    const std::string extra =
        VersionText(ReadVersionInfo(QCoreApplication::applicationFilePath().toStdString()));
    services_.aboutBox->Show(this, QStringLiteral("Quelmo"), Utf8(extra));
}

} // namespace quelmo
