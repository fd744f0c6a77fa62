#pragma once

class QAction;
class QWidget;

namespace quelmo {

class ErrorReport;
class IAboutBox;
class IUrlOpener;

// The help menu's two commands.
struct InfoParts {
    QAction* openHomePage = nullptr;
    QAction* showAbout = nullptr;
};

// Wires the home page to the browser and the About box, shown on `owner`. Everything passed
// must outlive the actions.
void WireInfoArea(const InfoParts& parts, IUrlOpener& opener, IAboutBox& about, QWidget* owner,
                  ErrorReport& errors);

} // namespace quelmo
