// File > "Open as Folder" (Linux, where FUSE is): the image named in the file-name box (or,
// when none is, the one chosen in the open dialog) is mounted read-only under the user's
// runtime folder ($XDG_RUNTIME_DIR/pelidor/NAME, or Qt's private folder under /tmp when it is
// not set) and the folder is opened in the desktop's file manager. The mount is undone when
// another image is opened as a folder and when the window goes.
//
// The mount is pelidor-cli mount's own: the window runs that command, which returns once the
// folder is mounted and serves it from a process of its own. A file manager reading a large
// file, or a folder left open in it, never holds up the window, and neither the window's
// signals nor its threads are shared with FUSE. On other systems the item is not added.
#pragma once

#include <QObject>
#include <QString>

namespace pelidor::app {

class TForm1;

class FolderMount : public QObject {
    Q_OBJECT
  public:
    explicit FolderMount(TForm1& form);
    // Unmounts what is mounted.
    ~FolderMount() override;

    // The command: the image to mount as above, then Open.
    void OpenAsFolder();
    // Mounts `imagePath` read-only (after unmounting what was mounted) and opens the folder
    // with QDesktopServices. false after telling the user why (no FUSE, no pelidor-cli, what
    // the mount said), with no folder left behind.
    bool Open(const QString& imagePath);
    // Unmounts the folder mounted last (lazily: a file manager still showing it lets go when
    // it leaves it) and removes it.
    void Unmount();
    // The folder mounted now; empty when none.
    const QString& MountedFolder() const { return folder_; }

  private:
    void Tell(const QString& text);
    TForm1& form_;
    QString folder_;
};

// Adds File > "Open as Folder" after Open... where mounting is available.
void InstallFolderMount(TForm1& form);

}  // namespace pelidor::app
