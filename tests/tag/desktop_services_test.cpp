// The desktop's own clipboard and error box, as the program uses them.
#include "ui/services.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace quelmo {
namespace {

TEST(DesktopClipboard, PutsTheTagOnTheClipboardAsPlainText) {
    Services s = Services::Desktop();
    // Putting another text there first means a SetText that writes nothing cannot pass on a tag
    // left over from before.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const std::string tag = "<FONT SIZE=\"+1\">日本語\r\nabc</FONT>";
    EXPECT_TRUE(s.clipboard->SetText(tag));
    // The comparison is byte for byte in UTF-8, so the CR LF pair and the Japanese text must both
    // survive the round trip.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), tag);
}

TEST(DesktopErrorBox, ShowsCaptionErrorIconAndText) {
    Services s = Services::Desktop();
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    // ShowError does not return while the box is open, so the timer must already be running: its
    // ticks arrive in the box's own event loop, copy what it shows and accept it.
    poll.start(10);
    s.errorBox->ShowError(nullptr, QStringLiteral("Quelmo"),
                          QStringLiteral("クリップボードを開くことができません。"));
    EXPECT_EQ(caption, QStringLiteral("Quelmo"));
    EXPECT_EQ(text, QStringLiteral("クリップボードを開くことができません。"));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

} // namespace
} // namespace quelmo
