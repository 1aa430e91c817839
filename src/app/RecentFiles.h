// What the window remembers between runs, in the user's settings (QSettings, organisation and
// application "pelidor"): the last image files, the folder the file dialogs start in, and the
// window's size and place (WindowSize.h).
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace pelidor::app {

class TForm1;

// The program's settings. Tests point QSettings::setPath at a folder of their own. A settings
// file that is not a regular file (a FIFO, a folder, a device) is said once on standard error
// and neither read nor written: the window starts without its settings.
QSettings ProgramSettings();

// The image files opened or written last, newest first: at most kMaxRecentFiles, each once.
inline constexpr int kMaxRecentFiles = 8;
QStringList RecentImageFiles();
// Puts `fileName` first (an absolute path; a name already listed moves up).
void AddRecentImageFile(const QString& fileName);
void RemoveRecentImageFile(const QString& fileName);

// The folder a file dialog opens in: the folder of the file chosen last in one, while it
// exists; else the user's documents folder; else the home folder. Never the working folder.
QString DialogStartFolder();
void RememberDialogFolder(const QString& chosenFile);

// File > "Open Recent" (before the first separator), kept up to date with every image file
// the window shows (TForm1::ImageFileChosen); choosing an entry takes that file as Browse
// does. Stores the window's size and place when it closes.
void InstallRecentFiles(TForm1& form);

}  // namespace pelidor::app
