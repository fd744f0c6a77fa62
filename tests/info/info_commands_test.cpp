#include "core/settings/history.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_parts.h"
#include "ui/mainwindow.h"
#include "ui/partnames.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quelmo {
using quelmo::testing::Part;

namespace {

#ifdef QUELMO_TEST_WITHOUT_VERSION
constexpr const char* kExpectedExtra = "";
// Both executables run these tests; the names tell their results apart.
#define InfoCommands InfoCommandsWithoutVersionInfo
#else
constexpr const char* kExpectedExtra = "Quelmo\r\nVer 2.1.1.27";
#endif

// Stands in for the user's browser: the desktop's opener hands http addresses to it.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class InfoCommands : public testing::WindowTest {
protected:
    // The desktop's own opener or About box where the test does not want the double.
    std::unique_ptr<MainWindow> MakeWindow(bool fakeOpener, bool fakeAbout) {
        MainWindowOptions options = Options();
        if (!fakeOpener)
            options.services.urlOpener.reset();
        if (!fakeAbout)
            options.services.aboutBox.reset();
        return std::make_unique<MainWindow>(std::move(options));
    }

    testing::FakeUrlOpener& opened_ = fakes.urlOpener;
    testing::FakeAboutBox& about_ = fakes.aboutBox;
};

TEST_F(InfoCommands, HelpMenuCarriesBothCommandsAvailable) {
    auto window = MakeWindow(true, true);
    EXPECT_TRUE(Part<QAction>(window, partname::openHomePage)->isEnabled());
    EXPECT_TRUE(Part<QAction>(window, partname::showAbout)->isEnabled());
    auto* help = window->findChild<QMenu*>(QLatin1String(partname::helpMenu));
    ASSERT_TRUE(help);
    const QList<QAction*> items = help->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], Part<QAction>(window, partname::openHomePage));
    EXPECT_EQ(items[2], Part<QAction>(window, partname::showAbout));
}

TEST_F(InfoCommands, HomePageGoesToTheOpenerExactlyOnceAndChangesNothing) {
    auto window = MakeWindow(true, true);
    const std::string moji = window->InputText();
    Part<QAction>(window, partname::openHomePage)->trigger();
    EXPECT_EQ(opened_.addresses, std::vector<std::string>{std::string(kHomePageAddress)});
    EXPECT_EQ(window->InputText(), moji);
    EXPECT_EQ(window->StatusText(), QString());
    EXPECT_EQ(about_.count, 0);
}

TEST_F(InfoCommands, DesktopOpenerHandsTheExactAddressToTheBrowser) {
    Browser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    auto window = MakeWindow(false, true);
    Part<QAction>(window, partname::openHomePage)->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].toEncoded().toStdString(), std::string(kHomePageAddress));
}

TEST_F(InfoCommands, AboutShowsTheVersionOfThisExecutableOwnedByTheWindow) {
    auto window = MakeWindow(true, true);
    Part<QAction>(window, partname::showAbout)->trigger();
    EXPECT_EQ(about_.count, 1);
    EXPECT_EQ(about_.owner, window.get());
    EXPECT_EQ(about_.title, QStringLiteral("Quelmo"));
    EXPECT_EQ(about_.extra.toStdString(), kExpectedExtra);
    EXPECT_FALSE(about_.extra.contains(QStringLiteral("1.0.0.0")));
    EXPECT_TRUE(opened_.addresses.empty());
}

TEST_F(InfoCommands, DesktopAboutBoxShowsTitleIconAndTheTextOnTwoLines) {
    auto window = MakeWindow(true, false);
    QString title, text;
    bool hasIcon = false;
    QSize iconSize;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        title = box->windowTitle();
        text = box->text();
        const QPixmap icon = box->iconPixmap();
        hasIcon = !icon.isNull();
        iconSize = icon.deviceIndependentSize().toSize();
        box->button(QMessageBox::Ok)->click();
    });
    Part<QAction>(window, partname::showAbout)->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, QStringLiteral("Quelmo"));
    EXPECT_TRUE(hasIcon);
    EXPECT_EQ(iconSize, QSize(32, 32));
    // CR LF becomes one line break; nothing of the product version appears.
    EXPECT_EQ(text.toStdString(), QString::fromUtf8(kExpectedExtra)
                                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                      .toStdString());
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
}

} // namespace
} // namespace quelmo

#include "info_commands_test.moc"
