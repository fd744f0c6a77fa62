// The window's place and size are stored as its outer frame. Under a real window manager the
// frame is only known once the window is shown; a save and a load must still agree.
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "ui/mainwindow.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quelmo;

namespace {

class SettingsFrame : public quelmo::testing::WindowTest {
protected:
    void SetUp() override {
        fakes.errorBox.check = [](const auto& box) { ADD_FAILURE() << box.text.toStdString(); };
    }

    std::unique_ptr<MainWindow> Open(const QString& path) {
        auto w = MakeWindow(path);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // The frame arrives when the window manager has reparented the window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->frameGeometry().size() != w->size(); }, 5000));
        QTest::qWait(300); // let the window manager's configure events settle
        return w;
    }
};

std::string Read(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
}

std::string Key(const std::string& file, const std::string& key) {
    const std::size_t at = file.find("\r\n" + key + "=");
    if (at == std::string::npos)
        return "?";
    const std::size_t from = at + key.size() + 3;
    return file.substr(from, file.find('\r', from) - from);
}

TEST_F(SettingsFrame, OuterPlaceAndSizeSurviveASaveAndALoad) {
    const QString path = SettingsPath();

    auto w = Open(path);
    const QSize frame = w->frameGeometry().size() - w->size();
    ASSERT_GT(frame.height(), 0) << "no window manager frame";
    // Without a file: the design client size, the frame's top-left corner at 0, 0.
    EXPECT_EQ(w->size(), QSize(354, 272));
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(0, 0));
    ASSERT_TRUE(w->close());
    w.reset();
    const std::string first = Read(path);
    EXPECT_EQ(Key(first, "Left"), "0");
    EXPECT_EQ(Key(first, "Top"), "0");
    EXPECT_EQ(Key(first, "Width"), std::to_string(354 + frame.width()));
    EXPECT_EQ(Key(first, "Height"), std::to_string(272 + frame.height()));

    // A stored outer size comes back as that outer size, and saving again stores the same.
    w = Open(path);
    EXPECT_EQ(w->size(), QSize(354, 272));
    w->move(50, 60);
    w->resize(500, 400);
    QUELMO_WAIT_EQ(w->frameGeometry().topLeft(), QPoint(50, 60), 3000);
    QTest::qWait(200);
    const QRect outer = w->frameGeometry();
    ASSERT_TRUE(w->close());
    w.reset();

    w = Open(path);
    EXPECT_EQ(w->frameGeometry(), outer);
    EXPECT_EQ(w->size(), QSize(500, 400));
    const std::string second = Read(path);
    ASSERT_TRUE(w->close());
    EXPECT_EQ(Read(path), second);
}

} // namespace
