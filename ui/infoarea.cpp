// Help menu: the home page and the About box.
#include "ui/infoarea.h"

#include "core/settings/history.h"
#include "core/version/version.h"
#include "ui/errorreport.h"
#include "ui/services.h"
#include "ui/text.h"

#include <QAction>
#include <QCoreApplication>

namespace quelmo {

void WireInfoArea(const InfoParts& parts, IUrlOpener& opener, IAboutBox& about, QWidget* owner,
                  ErrorReport& errors) {
    // Whether a browser could be started is not looked at.
    WireCommand(parts.openHomePage, errors,
                [&opener] { opener.Open(std::string(kHomePageAddress)); });
    WireCommand(parts.showAbout, errors, [&about, owner] {
        // The version comes from the version information the build wrote into the executable's
        // file, so a binary whose information was changed or removed shows exactly what it
        // carries.
        const std::string extra =
            VersionText(ReadVersionInfo(QCoreApplication::applicationFilePath().toStdString()));
        about.Show(owner, QStringLiteral("Quelmo"), Utf8(extra));
    });
}

} // namespace quelmo
