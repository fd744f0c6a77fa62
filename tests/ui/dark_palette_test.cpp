// The window on a dark desktop: every text it draws keeps a readable contrast against what it is
// drawn on, and the preview box keeps the colours the user chose.
#include "tests/support/window_fixture.h"

#include "core/colour/contrast.h"
#include "ui/desktopcolourscheme.h"
#include "ui/partnames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace quelmo::testing {
namespace {

// Only the 8-bit red, green and blue channels are passed on. Alpha is dropped, so a translucent
// colour is measured as if it were opaque.
double Contrast(const QColor& a, const QColor& b) {
    const auto srgb = [](const QColor& c) {
        return Rgb8{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                    static_cast<std::uint8_t>(c.blue())};
    };
    return ContrastRatio(srgb(a), srgb(b));
}

// What a widget without a background of its own is drawn on: the first one up that fills it.
QColor BackgroundBehind(const QWidget* w) {
    // The walk starts at the widget itself. A window ends it even without autoFillBackground,
    // since nothing of this program lies behind a window. For a non-null widget the loop therefore
    // finds an answer.
    for (const QWidget* up = w; up; up = up->parentWidget()) {
        if (up->autoFillBackground() || up->isWindow())
            return up->palette().color(up->backgroundRole());
    }
    // Reached for a null widget. The invalid colour has the channels 0, 0, 0, so Contrast would
    // measure it as black.
    return {};
}

std::string Name(const QObject* o) {
    return o->objectName().toStdString();
}

class DarkDesktop : public WindowTest {
protected:
    // The application palette is shared by the whole process. It is saved before a test changes it
    // and put back in TearDown, or the tests that follow in the same run would start dark.
    void SetUp() override { start = QApplication::palette(); }
    void TearDown() override { QApplication::setPalette(start); }
    QPalette start;
};

TEST_F(DarkDesktop, EveryTextOfTheWindowKeepsItsContrast) {
    // Set before the window is built, so this test covers a window that starts dark.
    // ThePreviewKeepsTheChosenColours covers a window that is already open when the palette
    // changes.
    QApplication::setPalette(DesktopColourScheme::DarkPalette());
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    constexpr double kReadable = 4.5;

    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // The label's own foreground role is asked for, because a label may be set to draw in a
        // role other than WindowText.
        const QColor text = label->palette().color(label->foregroundRole());
        EXPECT_GE(Contrast(text, BackgroundBehind(label)), kReadable) << Name(label);
    }
    for (const QGroupBox* group : window->findChildren<QGroupBox*>()) {
        const QColor title = group->palette().color(QPalette::WindowText);
        EXPECT_GE(Contrast(title, BackgroundBehind(group)), kReadable) << Name(group);
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        const QPalette p = button->palette();
        // The same text colour has to pass on two backgrounds: the button's own face, and whatever
        // lies behind the button when it is drawn flat and paints no face.
        EXPECT_GE(Contrast(p.color(QPalette::ButtonText), p.color(QPalette::Button)), kReadable)
            << Name(button);
        EXPECT_GE(Contrast(p.color(QPalette::ButtonText), BackgroundBehind(button)), kReadable)
            << Name(button) << " (flat)";
    }
    std::vector<const QWidget*> fields;
    for (const QLineEdit* w : window->findChildren<QLineEdit*>())
        fields.push_back(w);
    for (const QPlainTextEdit* w : window->findChildren<QPlainTextEdit*>()) {
        if (w->objectName() !=
            QLatin1String(partname::outputBox)) // the preview: the user's colours
            fields.push_back(w);
    }
    // Guards against an empty pass: if the lookups found no fields, the loop below would check
    // nothing and succeed. findChildren searches the whole tree, so line edits inside editable
    // combo boxes count too.
    ASSERT_GE(fields.size(), 7u);
    for (const QWidget* field : fields) {
        const QPalette p = field->palette();
        // A palette can hold other colours for a window that has lost the focus, and a selection
        // stays visible there, so both groups are read explicitly.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_GE(Contrast(p.color(group, QPalette::Text), p.color(group, QPalette::Base)),
                      kReadable)
                << Name(field);
            EXPECT_GE(Contrast(p.color(group, QPalette::HighlightedText),
                               p.color(group, QPalette::Highlight)),
                      kReadable)
                << Name(field) << " (selection)";
        }
    }
    for (const QMenu* menu : window->findChildren<QMenu*>()) {
        const QPalette p = menu->palette();
        EXPECT_GE(Contrast(p.color(QPalette::WindowText), p.color(QPalette::Window)), kReadable)
            << Name(menu);
        EXPECT_GE(Contrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)),
                  kReadable)
            << Name(menu) << " (the item under the pointer)";
    }
    const QPalette p = window->palette();
    // Taken from the window's palette roles; no tooltip or placeholder has to be on screen for
    // these two checks.
    EXPECT_GE(Contrast(p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase)), kReadable);
    EXPECT_GE(Contrast(p.color(QPalette::PlaceholderText), p.color(QPalette::Base)), kReadable);
}

// The desktop's answer comes after the window exists: the colours the user chose stay in the
// preview, and the system colours it starts with follow the new palette.
TEST_F(DarkDesktop, ThePreviewKeepsTheChosenColours) {
    // The colours in the settings are decimal: 2105376 is 0x202020, or 32 in each channel, and
    // 14737632 is 0xE0E0E0, or 224 in each. Both are greys, so the case does not depend on the
    // order of the red and blue bytes.
    struct Case {
        const char* what;
        const char* settings;
        QColor text, back; // invalid: the dark palette's own
    } cases[] = {
        {"chosen", "[Vandrels]\r\nFColor=2105376\r\nBGColor=14737632\r\n", QColor(32, 32, 32),
         QColor(224, 224, 224)},
        {"system colours", "", QColor(), QColor()},
    };
    const QPalette dark = DesktopColourScheme::DarkPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left the application dark. Without this reset the next window would be
        // built dark, and Apply would have no change to bring to it.
        QApplication::setPalette(start);
        QFile file(SettingsPath());
        // Written and closed before MakeWindow, so that the window can start from these settings.
        // Truncate removes what the previous case wrote.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.settings);
        file.close();
        auto window = MakeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // No connection is registered under this name, so no desktop signal can come in through it
        // and Apply alone decides the scheme.
        DesktopColourScheme scheme(QDBusConnection(QStringLiteral("no bus")));
        scheme.Apply(1);
        // Lets queued events run, so that the preview has handled the palette change before its
        // colours are read.
        QCoreApplication::processEvents();
        auto* preview = window->findChild<QPlainTextEdit*>(QLatin1String(partname::outputBox));
        ASSERT_TRUE(preview);
        const QPalette p = preview->palette();
        EXPECT_EQ(p.color(QPalette::Text), c.text.isValid() ? c.text : dark.color(QPalette::Text));
        EXPECT_EQ(p.color(QPalette::Base), c.back.isValid() ? c.back : dark.color(QPalette::Base));
    }
}

TEST_F(DarkDesktop, ThePaletteFollowsTheDesktopsPreference) {
    DesktopColourScheme scheme(QDBusConnection(QStringLiteral("no bus")));
    const QColor light = start.color(QPalette::Window);
    const QColor dark = DesktopColourScheme::DarkPalette().color(QPalette::Window);
    // The steps below tell light from dark by the window colour, so the run has to start from a
    // light palette.
    ASSERT_FALSE(DesktopColourScheme::IsDark(start));
    // Covers the repeated 1, which must leave the palette dark, and the return to light from it.
    // The unknown value 7 ends light, like 0 and 2.
    const struct {
        uint scheme;
        QColor window;
    } steps[] = {{0, light}, {1, dark}, {1, dark}, {2, light}, {1, dark}, {0, light}, {7, light}};
    for (const auto& step : steps) {
        scheme.Apply(step.scheme);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), step.window)
            << "color-scheme " << step.scheme;
    }
    // A platform theme that is dark already keeps its own palette.
    QPalette ownDark = DesktopColourScheme::DarkPalette();
    // A window colour that differs from DarkPalette's, so that replacing this palette would show
    // in the final check.
    ownDark.setColor(QPalette::Window, QColor(10, 20, 30));
    QApplication::setPalette(ownDark);
    // A second scheme is needed because the first one was built while the application was still
    // light.
    DesktopColourScheme onDarkTheme(QDBusConnection(QStringLiteral("no bus")));
    onDarkTheme.Apply(1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(10, 20, 30));
}

} // namespace
} // namespace quelmo::testing
