// The program's own artwork, drawn in code: a 3.5-inch floppy disk in the 16 colours of the
// classic VGA palette. Used for the window icon, the About box picture and the installed
// icons (PNG and SVG, made at build time by pelidor-render-icons).
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;

namespace pelidor::app {

// Draws the floppy disk into the square (0, 0, size, size) of `painter`, which it leaves as
// it found it. The disk keeps its own colours; its edge, the part that meets the background,
// is drawn in `edge` (black for the installed icons, the palette's window text on screen, so
// that the disk stands out of a dark or high-contrast background as of a light one).
void DrawFloppy(QPainter& painter, double size, const QColor& edge = Qt::black);

// The floppy disk drawn into a square pixmap of `size` pixels (at least 16).
QPixmap FloppyPixmap(int size, const QColor& edge = Qt::black);
// The program icon: the floppy at 16, 32, 48 and 64 pixels.
QIcon ProgramIcon();

}  // namespace pelidor::app
