#include "ui/images.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <functional>

namespace quelmo {

namespace {

// Every picture is drawn in logical pixels with its edges on half-pixel lines and 1-pixel pens,
// so that at whole-number scales each line lands on whole device pixels. Pictures are painted
// only when a size is asked for, at exactly that size, and kept: start-up draws nothing that is
// not shown, and a high-density screen gets a picture of its own instead of a blurred copy.
class DrawnIconEngine final : public QIconEngine {
public:
    // Draws the picture; `dark` says that it stands on a dark background.
    using Painter = std::function<void(QPainter&, bool dark)>;
    DrawnIconEngine(int size, Painter draw) : size_(size), draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // A picture on a dark palette draws its dark lines light; the application palette may
        // change while the program runs, so the palette is part of the key.
        const QPalette palette = QGuiApplication::palette();
        const bool dark = palette.color(QPalette::Window).lightness() <
                          palette.color(QPalette::WindowText).lightness();
        const QString key = QStringLiteral("%1x%2/%3/%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(mode)
                                .arg(palette.cacheKey());
        if (auto it = cache_.constFind(key); it != cache_.constEnd())
            return *it;
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            QPainter painter(&pm);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.scale(qreal(size.width()) / size_, qreal(size.height()) / size_);
            draw_(painter, dark);
        }
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            QStyleOption option;
            option.palette = palette;
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        cache_.insert(key, pm);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new DrawnIconEngine(size_, draw_); }

private:
    int size_;
    Painter draw_;
    QHash<QString, QPixmap> cache_;
};

QIcon Drawn(int size, DrawnIconEngine::Painter draw) {
    return QIcon(new DrawnIconEngine(size, std::move(draw)));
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
    pictures << Drawn(16, [](QPainter& p, bool) { DrawBars(p, 1, 1, 4, 14, 1); });
    pictures << Drawn(16, [](QPainter& p, bool dark) {
        // "Fo" in grey strokes rather than a font, so no typeface is loaded to draw it; a light
        // grey on a dark background, where the dark one all but vanished.
        const QColor grey = dark ? QColor(200, 200, 200) : QColor(105, 105, 105);
        p.fillRect(QRectF(2, 3, 2, 10), grey); // F: stem
        p.fillRect(QRectF(4, 3, 4, 2), grey);  //    top bar
        p.fillRect(QRectF(4, 7, 3, 2), grey);  //    middle bar
        p.setPen(QPen(grey, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(9.3, 7.3, 4.4, 5.4)); // o
    });
    pictures << Drawn(16, [](QPainter& p, bool) {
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
    return Drawn(32, [](QPainter& p, bool) {
        p.setPen(Line(QColor(80, 80, 80)));
        p.setBrush(QColor(244, 244, 244));
        p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 4, 4);
        DrawBars(p, 5, 5, 7, 22, 1);
    });
}

} // namespace quelmo
