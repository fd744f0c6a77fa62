#include "ui/unwrappedtextbox.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelmo;

namespace {

// The box keeps its layout when its width changes; the scroll bars must follow all the same.
TEST(UnwrappedTextBox, ScrollBarsFollowTheWidthWithoutLineWrap) {
    UnwrappedTextBox box;
    box.resize(200, 100);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QScrollBar* across = box.horizontalScrollBar();

    box.setPlainText(QStringLiteral("short"));
    QTest::qWait(1);
    EXPECT_EQ(across->maximum(), 0);

    box.setPlainText(QString(300, u'x') + u'\n' + QStringLiteral("y"));
    QTest::qWait(1);
    const int narrow = across->maximum();
    EXPECT_GT(narrow, 0);
    // Each pixel of width is a pixel less to scroll.
    box.resize(300, 100);
    QTest::qWait(1);
    EXPECT_EQ(across->maximum(), narrow - 100);
    EXPECT_EQ(box.document()->blockCount(), 2); // no line was wrapped
    box.resize(4000, 100);
    QTest::qWait(1);
    EXPECT_EQ(across->maximum(), 0);
    box.resize(200, 100);
    QTest::qWait(1);
    EXPECT_EQ(across->maximum(), narrow);

    // Lines far below stay reachable.
    box.setPlainText(QString(5000, u'\n') + QStringLiteral("end"));
    QTest::qWait(1);
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
    QTest::qWait(1);
    EXPECT_EQ(box.cursorForPosition(QPoint(5, box.viewport()->height() - 5)).blockNumber(), 5000);
}

} // namespace
