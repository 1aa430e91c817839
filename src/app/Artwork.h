// The program's own artwork, drawn in code: a 3.5-inch floppy disk in the 16 colours of the
// classic VGA palette. Used for the window icon and the About box picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pelidor::app {

// The floppy disk drawn into a square pixmap of `size` pixels (at least 16).
QPixmap FloppyPixmap(int size);
// The program icon: the floppy at 16, 32, 48 and 64 pixels.
QIcon ProgramIcon();

}  // namespace pelidor::app
