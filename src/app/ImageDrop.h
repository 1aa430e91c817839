// Dropping a file on the main window: an image file becomes the file name, listed and with its
// description shown, as if chosen with Browse; anything else is refused with the message a
// file that is no image gets.
#pragma once

#include <QString>

class QMimeData;

namespace pelidor::app {

class TForm1;

// The one local file a drag carries; empty for several files, a remote address or no file.
QString DroppedFile(const QMimeData& data);

// Takes `fileName` as if dropped: refused (message, nothing changed) unless it is an image
// file; else the description being typed is committed and the file is chosen.
void DropImageFile(TForm1& form, const QString& fileName);

// Lets the window and its text boxes take dropped files (text dropped on them stays text).
void InstallImageDrop(TForm1& form);

}  // namespace pelidor::app
