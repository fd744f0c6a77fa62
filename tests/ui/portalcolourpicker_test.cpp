/*
 * Checks the colour picker that asks the desktop portal, and the button it adds to Qt's colour
 * dialog, on a machine where no portal can be reached. The conversion of channels is a plain
 * table. The other tests build the picker on a dead bus connection and wait for its signals, which
 * must arrive through the event loop and not from inside the call that asked.
 */
#include "ui/portalcolourpicker.h"
#include "ui/portalpickcontrols.h"

#include "tests/support/wait.h"

#include <QColorDialog>
#include <QDBusConnection>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using quelmo::PortalColourPicker;
using quelmo::PortalPickControls;

namespace {

// A connection to an address nobody listens on: a session without a bus.
QDBusConnection NoBus() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quelmo-bus"),
                                         QStringLiteral("quelmo-no-bus"));
}

// NaN or an infinity in one channel voids the whole colour, whereas a finite value out of range is
// clamped: 1.5 gives 255.
TEST(PortalColourPicker, ChannelsInZeroToOneBecomeEightBitsRoundedAndClamped) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double r, g, b;
        std::optional<QColor> want;
    } const cases[] = {
        {0.2, 0.4, 0.6, QColor(0x33, 0x66, 0x99)},
        {0.0, 1.0, 0.5, QColor(0, 255, 128)},      // 127.5 rounds up
        {0.001, 0.999, 0.0019, QColor(0, 255, 0)}, // 0.255, 254.7, 0.48
        {-0.5, 1.5, 0.0, QColor(0, 255, 0)},       // outside the range: clamped
        {kNaN, 0.0, 0.0, std::nullopt},
        {0.0, kInf, 0.0, std::nullopt},
        {0.0, 0.0, -kInf, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QColor> got = PortalColourPicker::ColourFromChannels(c.r, c.g, c.b);
        EXPECT_EQ(got, c.want) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(PortalColourPicker, WithoutABusItSaysUnavailableLaterAndRefusesToPick) {
    PortalColourPicker picker(NoBus());
    // Both spies exist before Probe runs, so that a signal sent too early is counted too.
    QSignalSpy known(&picker, &PortalColourPicker::AvailabilityKnown);
    QSignalSpy failed(&picker, &PortalColourPicker::Failed);
    picker.Probe();
    EXPECT_EQ(known.count(), 0) << "answered from inside Probe";
    QUELMO_WAIT_EQ(known.count(), 1, 2000);
    EXPECT_FALSE(known.at(0).at(0).toBool());
    EXPECT_TRUE(picker.Known());
    EXPECT_FALSE(picker.Available());

    picker.Pick(QString());
    EXPECT_EQ(failed.count(), 0) << "failed from inside Pick";
    QUELMO_WAIT_EQ(failed.count(), 1, 2000);
    EXPECT_FALSE(picker.Busy());
}

TEST(PortalPickControls, WithoutAPortalTheDialogGetsNoButtonOfOursAndKeepsQtsOwn) {
    PortalColourPicker picker(NoBus());
    QColorDialog dialog(Qt::red);
    dialog.setOptions(QColorDialog::DontUseNativeDialog);
    // Taken before the controls exist, so the list holds Qt's own buttons alone.
    const QList<QPushButton*> before = dialog.findChildren<QPushButton*>();
    QList<bool> shownBefore;
    for (QPushButton* b : before)
        shownBefore << b->isVisibleTo(&dialog);
    {
        // The test never calls Probe; building the controls has to bring the answer about.
        QSignalSpy known(&picker, &PortalColourPicker::AvailabilityKnown);
        PortalPickControls controls(dialog, picker);
        QUELMO_WAIT_EQ(known.count(), 1, 2000);
        auto* ours = dialog.findChild<QPushButton*>(QStringLiteral("PortalPickButton"));
        ASSERT_NE(ours, nullptr);
        // Asked relative to the dialog, because the dialog is never shown and isVisible() would be
        // false for every button.
        EXPECT_FALSE(ours->isVisibleTo(&dialog));
        EXPECT_FALSE(ours->text().isEmpty());
        for (qsizetype i = 0; i < before.size(); ++i)
            EXPECT_EQ(before[i]->isVisibleTo(&dialog), shownBefore[i])
                << before[i]->text().toStdString();
    }
    EXPECT_EQ(dialog.currentColor(), QColor(Qt::red));
}

} // namespace
