#include "app/Artwork.h"

#include <QPainter>
#include <algorithm>

namespace pelidor::app {

namespace {

// Colours of the 16-colour VGA palette.
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kRed(0x80, 0x00, 0x00);

}  // namespace

void DrawFloppy(QPainter& p, double size, const QColor& edge) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Everything is drawn on a 32-unit grid and scaled to the target.
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);

    // The shell, with a cut corner at the top right.
    const QPolygonF shell({{2, 2}, {27, 2}, {30, 5}, {30, 30}, {2, 30}});
    p.setBrush(edge);
    p.drawPolygon(shell.translated(0.5, 0.5));
    p.setBrush(kNavy);
    p.drawPolygon(shell);
    p.setBrush(kBlue);
    p.drawRect(QRectF(3, 3, 1, 26));  // light edge

    // The metal shutter with its window onto the disk.
    p.setBrush(kSilver);
    p.drawRect(QRectF(9, 2, 15, 10));
    p.setBrush(kGray);
    p.drawRect(QRectF(18, 3.5, 4, 7));
    p.setBrush(kBlack);
    p.drawRect(QRectF(19, 4.5, 2, 5));

    // The paper label with its ruled lines and a red title stripe.
    p.setBrush(kWhite);
    p.drawRect(QRectF(6, 16, 20, 14));
    p.setBrush(kRed);
    p.drawRect(QRectF(6, 16, 20, 2));
    p.setBrush(kSilver);
    for (int line = 0; line < 4; ++line) p.drawRect(QRectF(8, 20.5 + line * 2.5, 16, 0.6));

    // The write-protect notch.
    p.setBrush(kYellow);
    p.drawRect(QRectF(3.5, 26.5, 2, 2));
    p.restore();
}

QPixmap FloppyPixmap(int size, const QColor& edge) {
    size = std::max(size, 16);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawFloppy(painter, size, edge);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) icon.addPixmap(FloppyPixmap(size));
    return icon;
}

}  // namespace pelidor::app
