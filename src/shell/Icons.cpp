#include "Icons.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "shell/MainView.h"

namespace km7t {

namespace {

// A small telephone handset on a rounded square: the program's mark.
void DrawMark(QPainter& g, const QColor& ground) {
    g.setPen(Qt::NoPen);
    g.setBrush(ground);
    g.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    g.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    g.drawArc(QRectF(7, 7, 18, 18), 200 * 16, 140 * 16);
    g.setBrush(Qt::white);
    g.setPen(Qt::NoPen);
    g.drawEllipse(QRectF(5, 17, 7, 7));
    g.drawEllipse(QRectF(20, 17, 7, 7));
}

void DrawPause(QPainter& g, const QColor& colour) {
    g.setPen(Qt::NoPen);
    g.setBrush(colour);
    g.drawRoundedRect(QRectF(8, 6, 6, 20), 2, 2);
    g.drawRoundedRect(QRectF(18, 6, 6, 20), 2, 2);
}

// Draws the icon on a 32 x 32 area.
void Paint(QPainter& g, int iconId) {
    g.setRenderHint(QPainter::Antialiasing);
    switch (iconId) {
    case IDI_MAIN:
        DrawMark(g, QColor(0x1f, 0x5f, 0xa8));
        break;
    case IDI_TRAY_RECORDING:
        DrawMark(g, QColor(0x1f, 0x5f, 0xa8));
        g.setBrush(QColor(0xd8, 0x20, 0x20));
        g.setPen(QPen(Qt::white, 1.5));
        g.drawEllipse(QRectF(18, 1, 13, 13));
        break;
    case IDI_REC_IDLE:
        g.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
        g.setBrush(QColor(0xb0, 0xb0, 0xb0));
        g.drawEllipse(QRectF(5, 5, 22, 22));
        break;
    case IDI_REC_RUNNING:
        g.setPen(QPen(QColor(0x80, 0x00, 0x00), 2));
        g.setBrush(QColor(0xe0, 0x20, 0x20));
        g.drawEllipse(QRectF(5, 5, 22, 22));
        break;
    case IDI_PAUSED:
        DrawPause(g, QColor(0xe0, 0x80, 0x00));
        break;
    case IDI_NOT_PAUSED:
    default:
        DrawPause(g, QColor(0x90, 0x90, 0x90));
        break;
    }
}

}  // namespace

QIcon RecorderIcon(int iconId) {
    QPixmap p(kIconSize, kIconSize);
    p.fill(Qt::transparent);
    QPainter g(&p);
    Paint(g, iconId);
    g.end();
    QIcon icon(p);
    // The record button is disabled while mode 0 records: its red must
    // show all the same, not Qt's greyed-out version.
    if (iconId == IDI_REC_RUNNING) icon.addPixmap(p, QIcon::Disabled);
    return icon;
}

QImage RecorderIconImage(int iconId, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter g(&image);
    g.scale(double(size) / kIconSize, double(size) / kIconSize);
    Paint(g, iconId);
    g.end();
    return image;
}

}  // namespace km7t
