/*
 * Rates the preview's text and background pair and offers the nearest colours that would pass.
 * Show recomputes the ratio, the four fits, their menu items and the tooltip; Take hands a chosen
 * proposal to the colour commands. The fits, the actions and the tooltip lines are tied together
 * by index alone, so their order must change together.
 */
#include "ui/contrastpanel.h"

#include "core/colour/contrast.h"
#include "ui/colourcommands.h"
#include "ui/errorreport.h"
#include "ui/text.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace quelmo {

namespace {

const QString kOutOfReach = QStringLiteral("届きません");

QString Code(const std::optional<NearestColour>& proposal) {
    if (!proposal)
        return kOutOfReach;
    // Two hex digits a channel, padded with zeros: red 10, green 200, blue 255 gives #0AC8FF.
    return QStringLiteral("#%1%2%3")
        .arg(proposal->colour.red, 2, 16, QLatin1Char('0'))
        .arg(proposal->colour.green, 2, 16, QLatin1Char('0'))
        .arg(proposal->colour.blue, 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

ContrastPanel::ContrastPanel(const ContrastPanelParts& parts, ColourCommands& colours,
                             ErrorReport& errors, QObject* parent)
    : QObject(parent), parts_(parts), colours_(colours) {
    // In the order of the menu's items.
    fits_ = {{{true, kAaNormal, QStringLiteral("文字色を AA に合わせる"), {}},
              {true, kAaaNormal, QStringLiteral("文字色を AAA に合わせる"), {}},
              {false, kAaNormal, QStringLiteral("背景色を AA に合わせる"), {}},
              {false, kAaaNormal, QStringLiteral("背景色を AAA に合わせる"), {}}}};
    // fits_ and parts_.fit run in parallel. The handler captures the index, not the fit, so it
    // takes the proposal of the latest Show.
    for (std::size_t i = 0; i < fits_.size(); ++i) {
        parts_.fit[i]->setText(fits_[i].caption);
        parts_.menu->addAction(parts_.fit[i]);
        WireCommand(parts_.fit[i], errors, [this, i] { Take(fits_[i]); });
    }
    // Without this policy the label does not emit customContextMenuRequested. The signal gives a
    // position within the panel, while exec wants a screen position.
    parts_.panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(parts_.panel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { parts_.menu->exec(parts_.panel->mapToGlobal(at)); });
}

void ContrastPanel::Show(Rgb8 text, Rgb8 background) {
    const double ratio = ContrastRatio(text, background);
    parts_.panel->setText(Utf8(ContrastRatioText(ratio)));
    QString tip = Utf8(ContrastVerdictText(ratio));
    for (std::size_t i = 0; i < fits_.size(); ++i) {
        Fit& fit = fits_[i];
        const bool passes = ratio >= fit.threshold;
        // An empty proposal has two meanings, already passing or out of reach, so the lines below
        // test `passes` as well. The first argument is the colour that may move, the second the
        // one that stays.
        fit.proposal = passes ? std::nullopt
                              : NearestPassingColour(fit.text ? text : background,
                                                     fit.text ? background : text, fit.threshold);
        QAction* action = parts_.fit[i];
        action->setEnabled(!passes && fit.proposal);
        // The caption is set anew each time, so an out-of-reach note from an earlier pair goes
        // away.
        action->setText(passes || fit.proposal ? fit.caption
                                               : fit.caption + QStringLiteral("（") + kOutOfReach +
                                                     QStringLiteral("）"));
    }
    // One line a failed level, both proposals side by side: the text colour's, then the
    // background colour's.
    for (std::size_t level = 0; level < 2; ++level) {
        // Fits 0 and 1 are the text colour's AA and AAA, 2 and 3 the background's: level 1 pairs
        // fit 1 with fit 3.
        const Fit& forText = fits_[level];
        const Fit& forBackground = fits_[level + 2];
        if (ratio >= forText.threshold)
            continue;
        tip += QStringLiteral("\n%1: 文字色 %2 / 背景色 %3")
                   .arg(level == 0 ? QStringLiteral("AA") : QStringLiteral("AAA"),
                        Code(forText.proposal), Code(forBackground.proposal));
    }
    parts_.panel->setToolTip(tip);
    parts_.panel->setAccessibleDescription(tip);
}

void ContrastPanel::Take(Fit fit) {
    // WireCommand leaves the actions enabled before the first Show, when no proposal exists yet.
    if (!fit.proposal)
        return;
    const ColourValue c = PackRgb(fit.proposal->colour);
    if (fit.text)
        colours_.TakeTextColour(c);
    else
        colours_.TakeBackgroundColour(c);
}

} // namespace quelmo
