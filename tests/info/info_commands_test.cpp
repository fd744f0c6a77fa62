#include "core/history.h"
#include "ui/services.h"
#include "ui/tfmmain.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quelmo {
namespace {

#ifdef QUELMO_TEST_WITHOUT_VERSION
constexpr const char* kExpectedExtra = "";
// Both executables run these tests; the names tell their results apart.
#define InfoCommands InfoCommandsWithoutVersionInfo
#else
constexpr const char* kExpectedExtra = "Quelmo\r\nVer 2.1.1.27";
#endif

struct Opened {
    std::vector<std::string> addresses;
};

class FakeUrlOpener final : public IUrlOpener {
public:
    explicit FakeUrlOpener(Opened& log) : log_(log) {}
    void Open(const std::string& address) override { log_.addresses.push_back(address); }

private:
    Opened& log_;
};

struct AboutShown {
    int count = 0;
    QWidget* owner = nullptr;
    QString title;
    QString extra;
};

class FakeAboutBox final : public IAboutBox {
public:
    explicit FakeAboutBox(AboutShown& log) : log_(log) {}
    void Show(QWidget* owner, const QString& title, const QString& extraText) override {
        ++log_.count;
        log_.owner = owner;
        log_.title = title;
        log_.extra = extraText;
    }

private:
    AboutShown& log_;
};

// Stands in for the user's browser: the desktop's opener hands http addresses to it.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class InfoCommands : public ::testing::Test {
protected:
    std::unique_ptr<TfmMain> MakeWindow(bool fakeOpener, bool fakeAbout) {
        TfmMainOptions options;
        if (fakeOpener)
            options.services.urlOpener = std::make_unique<FakeUrlOpener>(opened_);
        if (fakeAbout)
            options.services.aboutBox = std::make_unique<FakeAboutBox>(about_);
        options.settingsPath = QDir(dir_.path()).filePath(QStringLiteral("quelmo.ini")).toStdString();
        return std::make_unique<TfmMain>(std::move(options));
    }

    QTemporaryDir dir_;
    Opened opened_;
    AboutShown about_;
};

TEST_F(InfoCommands, HelpMenuCarriesBothCommandsAvailable) {
    auto window = MakeWindow(true, true);
    EXPECT_TRUE(window->actHomepage->isEnabled());
    EXPECT_TRUE(window->actAbout->isEnabled());
    auto* help = window->findChild<QMenu*>(QStringLiteral("HelpMenu"));
    ASSERT_TRUE(help);
    const QList<QAction*> items = help->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], window->actHomepage);
    EXPECT_EQ(items[2], window->actAbout);
}

TEST_F(InfoCommands, HomePageGoesToTheOpenerExactlyOnceAndChangesNothing) {
    auto window = MakeWindow(true, true);
    const std::string moji = window->MojiText();
    window->actHomepage->trigger();
    EXPECT_EQ(opened_.addresses, std::vector<std::string>{std::string(kHomePageAddress)});
    EXPECT_EQ(window->MojiText(), moji);
    EXPECT_EQ(window->StatusText(), QString());
    EXPECT_EQ(about_.count, 0);
}

TEST_F(InfoCommands, DesktopOpenerHandsTheExactAddressToTheBrowser) {
    Browser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    auto window = MakeWindow(false, true);
    window->actHomepage->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].toEncoded().toStdString(), std::string(kHomePageAddress));
}

TEST_F(InfoCommands, AboutShowsTheVersionOfThisExecutableOwnedByTheWindow) {
    auto window = MakeWindow(true, true);
    window->actAbout->trigger();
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
    window->actAbout->trigger();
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
