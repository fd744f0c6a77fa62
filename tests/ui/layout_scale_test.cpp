// The window's fixed layout at the scale this run was started with (QT_SCALE_FACTOR, or an X
// server's Xft.dpi): every label shows its whole text and neighbours keep apart.
//
// Text is measured in its font as the screen draws it: at a device pixel ratio r a 12-pixel
// font is drawn 12 r pixels high, and its hinted widths do not scale exactly, so the metrics of
// the unscaled font would hide what is cut.
#include "tests/support/window_fixture.h"

#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>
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

// Where a group's title is drawn, as its style places it.
QRect TitleRect(const QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                          group);
}

// The ink of a group's title, in logical pixels of the group: the group alone (no background,
// no children) painted at the screen's ratio, and the bounding box of what was painted in the
// rows of the title.
QRectF TitleInk(QGroupBox* group, qreal dpr) {
    QImage image((QSizeF(group->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        group->render(&painter, {}, {}, QWidget::RenderFlags());
    }
    const QRect title = TitleRect(group);
    const int firstRow = std::max(0, static_cast<int>(std::floor(title.top() * dpr)));
    const int lastRow =
        std::min(image.height() - 1, static_cast<int>(std::ceil((title.bottom() + 1) * dpr)));
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = firstRow; y <= lastRow; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) < 64)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    return QRectF(QPointF(left, top) / dpr, QPointF(right + 1, bottom + 1) / dpr);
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
    std::unique_ptr<MainWindow> window;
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

TEST_F(LayoutAtScale, GroupTitlesKeepClearOfTheEdgeAndTheFirstRow) {
    constexpr qreal kEdgeMargin = 4; // logical pixels between the window's edge and any title
    int checked = 0;
    for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
        if (!group->isVisible() || group->title().isEmpty())
            continue;
        ++checked;
        const QRectF ink = TitleInk(group, dpr);
        ASSERT_FALSE(ink.isEmpty()) << Name(group) << ": no title drawn";
        const QRectF inWindow = ink.translated(group->mapTo(window.get(), QPoint(0, 0)));
        EXPECT_GE(inWindow.left(), kEdgeMargin) << Name(group) << ": title at the window's edge";
        EXPECT_LE(inWindow.right(), window->width() - kEdgeMargin) << Name(group);
        EXPECT_GT(ink.top(), 0) << Name(group)
                                << ": title cut at the top"; // ink in row 0 may go on above
        // Nothing the group holds may reach into the title's ink or touch it.
        const QRectF clear = ink.adjusted(-1, -1, 1, 1);
        for (QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible()) {
                EXPECT_FALSE(QRectF(w->geometry()).intersects(clear))
                    << Name(group) << "'s title overlaps " << Name(w);
            }
        }
    }
    EXPECT_EQ(checked, 3);
}

} // namespace
} // namespace quelmo::testing
