// Help menu: the home page and the About box.
#include "ui/tfmmain.h"

#include "core/history.h"
#include "core/version.h"

#include <QAction>
#include <QCoreApplication>

namespace quelmo {

void TfmMain::WireInfoCommands() {
    actHomepage->setEnabled(true);
    actAbout->setEnabled(true);
    connect(actHomepage, &QAction::triggered, this,
            [this] { Guarded([this] { actHomepageExecute(); }); });
    connect(actAbout, &QAction::triggered, this, [this] { Guarded([this] { actAboutExecute(); }); });
}

void TfmMain::actHomepageExecute() {
    // Whether a browser could be started is not looked at.
    services_.urlOpener->Open(std::string(kHomePageAddress));
}

void TfmMain::actAboutExecute() {
    // The version comes from the version information the build wrote into the executable's
    // file, so a binary whose information was changed or removed shows exactly what it carries.
    const std::string extra =
        VersionText(ReadVersionInfo(QCoreApplication::applicationFilePath().toStdString()));
    services_.aboutBox->Show(this, QStringLiteral("Quelmo"),
                             QString::fromUtf8(extra.data(), static_cast<qsizetype>(extra.size())));
}

} // namespace quelmo
