#include "ui/images.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace quelmo {

namespace {

// Every picture is drawn in logical pixels with its edges on half-pixel lines and 1-pixel pens,
// so that at whole-number scales each line lands on whole device pixels; the common scales
// each get a pixmap of their own instead of a blurred scaled copy.
QIcon Drawn(int size, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (qreal dpr : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        QPixmap pixmap(QSize(qRound(size * dpr), qRound(size * dpr)));
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPen Line(const QColor& colour) {
    QPen pen(colour, 1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// Three upright bars in red, green and blue; `x`, `top`, `width`, `height`, `gap` in logical
// pixels, the bars' outer edges on whole pixels.
void DrawBars(QPainter& p, qreal x, qreal top, qreal width, qreal height, qreal gap) {
    const QColor colours[] = {QColor(220, 0, 0), QColor(0, 160, 0), QColor(0, 0, 220)};
    for (int i = 0; i < 3; ++i) {
        const QRectF bar(x + i * (width + gap) + 0.5, top + 0.5, width - 1, height - 1);
        p.setPen(Line(colours[i].darker(150)));
        p.setBrush(colours[i]);
        p.drawRect(bar);
    }
}

} // namespace

QList<QIcon> MenuPictures() {
    QList<QIcon> pictures;
    pictures << Drawn(16, [](QPainter& p) { DrawBars(p, 1, 1, 4, 14, 1); });
    pictures << Drawn(16, [](QPainter& p) {
        QFont font;
        font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                          QStringLiteral("Liberation Sans")});
        font.setPixelSize(11);
        font.setBold(true);
        font.setHintingPreference(QFont::PreferFullHinting);
        p.setFont(font);
        p.setPen(QColor(105, 105, 105));
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("Fo"));
    });
    pictures << Drawn(16, [](QPainter& p) {
        // A page with a folded corner, framed, with lines of text.
        QPainterPath page;
        page.moveTo(2.5, 1.5);
        page.lineTo(10.5, 1.5);
        page.lineTo(13.5, 4.5);
        page.lineTo(13.5, 14.5);
        page.lineTo(2.5, 14.5);
        page.closeSubpath();
        p.setPen(Line(QColor(70, 70, 70)));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.setPen(Line(QColor(40, 80, 180)));
        for (int y = 5; y <= 12; y += 2)
            p.drawLine(QPointF(4, y + 0.5), QPointF(y == 5 ? 9 : 12, y + 0.5));
    });
    return pictures;
}

QIcon ApplicationIcon() {
    // The same picture as res/quelmo.svg, which the desktop shows in its menus.
    return Drawn(32, [](QPainter& p) {
        p.setPen(Line(QColor(80, 80, 80)));
        p.setBrush(QColor(244, 244, 244));
        p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 4, 4);
        DrawBars(p, 5, 5, 7, 22, 1);
    });
}

} // namespace quelmo
