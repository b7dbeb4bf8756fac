/*
 * One plume drawing serves both the icon and the page picture. Each function paints its own ground
 * on a pixmap, then passes a rectangle that the plume scales to. Qt needs the GUI application
 * object to exist before either is called.
 */
#include "setup/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// A plume: a curved quill with its vane, on a transparent ground.
void drawPlume(QPainter& p, const QRectF& r) {
    QPainterPath vane;
    // The outline starts and ends a fifth of the way in at the bottom, where the quill line starts
    // too.
    vane.moveTo(r.left() + r.width() * 0.2, r.bottom());
    vane.cubicTo(r.left(), r.top() + r.height() * 0.5, r.left() + r.width() * 0.4, r.top(), r.right(),
                 r.top());
    vane.cubicTo(r.right() - r.width() * 0.1, r.top() + r.height() * 0.5, r.left() + r.width() * 0.5,
                 r.bottom() - r.height() * 0.2, r.left() + r.width() * 0.2, r.bottom());
    p.setBrush(QColor(240, 244, 255));
    // At icon size 16 the rectangle is 11.2 wide and a fortieth is 0.28, so the pen is held at 1.
    p.setPen(QPen(QColor(40, 60, 120), qMax(1.0, r.width() / 40)));
    p.drawPath(vane);
    p.drawLine(QPointF(r.left() + r.width() * 0.2, r.bottom()),
               QPointF(r.right() - r.width() * 0.1, r.top() + r.height() * 0.1));
}

}  // namespace

QIcon SetupIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(50, 90, 170));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        drawPlume(p, QRectF(size * 0.15, size * 0.1, size * 0.7, size * 0.8));
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QPixmap SetupPicture(int width, int height) {
    QPixmap pm(width, height);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(30, 60, 140));
    g.setColorAt(1, QColor(110, 160, 230));
    p.fillRect(pm.rect(), g);
    drawPlume(p, QRectF(width * 0.15, height * 0.08, width * 0.7, height * 0.45));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    // Sized in pixels so the lettering follows the picture's width: 120 gives 20, and widths below
    // 60 stay at 10.
    f.setPixelSize(qMax(10, width / 6));
    p.setFont(f);
    p.drawText(QRectF(0, height * 0.6, width, height * 0.2), Qt::AlignCenter, "Plumeris");
    p.end();
    return pm;
}
