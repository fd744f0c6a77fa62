#pragma once

#include "core/colour/colour.h"
#include "core/colour/nearestcolour.h"

#include <QObject>
#include <QString>

#include <array>
#include <optional>

class QAction;
class QLabel;
class QMenu;

namespace quelmo {

class ColourCommands;
class ErrorReport;

// The status bar's first panel and its pop-up menu.
struct ContrastPanelParts {
    QLabel* panel = nullptr;
    QMenu* menu = nullptr; // opens on a right click on the panel
    // The menu's four commands in their order: the text colour to AA, to AAA, the background
    // colour to AA, to AAA.
    std::array<QAction*, 4> fit{};
};

// The contrast of the preview's pair: the ratio on the panel, the verdicts and the nearest
// readable colours of each failed level in its tooltip, and the commands that take them.
//
// Usage: made once after the widgets and the colour commands, all of which outlive it; the
// window calls Show with the two colours the preview draws whenever either changes. A command
// takes its colour as the matching colour dialog does after OK (ColourCommands).
class ContrastPanel final : public QObject {
public:
    ContrastPanel(const ContrastPanelParts& parts, ColourCommands& colours, ErrorReport& errors,
                  QObject* parent);

    void Show(Rgb8 text, Rgb8 background);

private:
    struct Fit {
        bool text;        // the text colour changes, else the background colour
        double threshold; // kAaNormal or kAaaNormal
        QString caption;
        std::optional<NearestColour> proposal; // none: out of reach
    };

    // By value: taking the colour shows the new pair, which makes the fits anew.
    void Take(Fit fit);

    ContrastPanelParts parts_;
    ColourCommands& colours_;
    std::array<Fit, 4> fits_;
};

} // namespace quelmo
