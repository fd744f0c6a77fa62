#include "ui/images.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <functional>

namespace quelmo {

namespace {

QIcon Drawn(int size, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, dpr > 1.0);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void DrawBars(QPainter& p, qreal scale) {
    const QColor colours[] = {QColor(220, 0, 0), QColor(0, 160, 0), QColor(0, 0, 220)};
    for (int i = 0; i < 3; ++i) {
        const QRectF bar((1 + i * 5) * scale, 2 * scale, 4 * scale, 12 * scale);
        p.fillRect(bar, colours[i]);
        p.setPen(QPen(colours[i].darker(150), 0));
        p.drawRect(bar);
    }
}

} // namespace

QList<QIcon> MenuPictures() {
    QList<QIcon> pictures;
    pictures << Drawn(16, [](QPainter& p) { DrawBars(p, 1.0); });
    pictures << Drawn(16, [](QPainter& p) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(110, 110, 110));
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("Fo"));
    });
    pictures << Drawn(16, [](QPainter& p) {
        p.fillRect(QRectF(2.5, 1.5, 11, 13), Qt::white);
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        p.setPen(QPen(QColor(40, 80, 180), 1));
        for (int y = 4; y <= 12; y += 2)
            p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
    });
    return pictures;
}

QIcon ApplicationIcon() {
    return Drawn(32, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 32, 32), QColor(240, 240, 240));
        p.setPen(QPen(QColor(80, 80, 80), 1));
        p.drawRect(QRectF(0.5, 0.5, 31, 31));
        DrawBars(p, 2.0);
    });
}

} // namespace quelmo
