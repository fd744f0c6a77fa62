// The window's fixed layout at the scale this run was started with (QT_SCALE_FACTOR, or an X
// server's Xft.dpi): every label shows its whole text and neighbours keep apart.
//
// Text is measured in its font as the screen draws it: at a device pixel ratio r a 12-pixel
// font is drawn 12 r pixels high, and its hinted widths do not scale exactly, so the metrics of
// the unscaled font would hide what is cut.
#include "tests/support/window_fixture.h"

#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace quelmo::testing {
namespace {

QFont DeviceFont(QFont font, qreal dpr) {
    if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * dpr)));
    else
        font.setPointSizeF(font.pointSizeF() * dpr);
    return font;
}

// Where the ink of one line of `text` falls, left-aligned and vertically centred in `room`,
// in logical pixels of the room's coordinates.
QRectF InkOf(const QString& text, const QFont& font, const QRectF& room, qreal dpr) {
    const QFontMetricsF fm(DeviceFont(font, dpr));
    const QRectF ink = fm.tightBoundingRect(text);
    const qreal baseline = room.top() * dpr + (room.height() * dpr - fm.height()) / 2 + fm.ascent();
    const qreal left = room.left() * dpr;
    return QRectF(
        QPointF(left + std::min(0.0, ink.left()), baseline + ink.top()) / dpr,
        QPointF(left + std::max(fm.horizontalAdvance(text), ink.right()), baseline + ink.bottom()) /
            dpr);
}

std::string Name(const QObject* o) {
    return o->objectName().toStdString();
}

class LayoutAtScale : public WindowTest {
protected:
    void SetUp() override {
        window = MakeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        dpr = window->devicePixelRatioF();
        std::cout << "device pixel ratio " << dpr << "\n";
    }
    std::unique_ptr<TfmMain> window;
    qreal dpr = 1;
};

TEST_F(LayoutAtScale, EveryLabelShowsItsWholeText) {
    int checked = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap())
            continue;
        ++checked;
        const QRectF room = label->contentsRect();
        const QRectF ink = InkOf(label->text(), label->font(), room, dpr);
        EXPECT_LE(ink.right(), room.right() + 1) << Name(label) << " is cut at the right";
        EXPECT_GE(ink.top(), room.top()) << Name(label) << " is cut at the top";
        EXPECT_LE(ink.bottom(), room.bottom() + 1) << Name(label) << " is cut at the bottom";
    }
    EXPECT_GE(checked, 7);
}

TEST_F(LayoutAtScale, NeighboursInAGroupNeitherTouchNorOverlap) {
    for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
        QList<QWidget*> parts;
        for (QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible())
                parts << w;
        }
        for (qsizetype i = 0; i < parts.size(); ++i) {
            for (qsizetype j = i + 1; j < parts.size(); ++j) {
                EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                    << Name(parts[i]) << " and " << Name(parts[j]) << " overlap";
            }
        }
    }
}

} // namespace
} // namespace quelmo::testing
