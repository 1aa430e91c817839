// "Image Contents": a window of its own showing every file and folder of an image's FAT file
// system (any format the program reads) as a tree with sizes, dates and attributes, and
// changing them: add by dropping files and folders in or with Add Files/Add Folder, extract by
// dragging out or with Extract, delete (the Delete key, asked first with No as the default),
// New Folder, rename in place (F2). The free space is in its status bar.
//
// Every change reads the image afresh and goes through the one writer of every edit
// (engine/ImageEdit.h: the image locked, the change made on a copy in memory, the image
// replaced in one step in the format it was read in). A change that is refused (a full disk or
// root folder, a name FAT cannot hold, a read-only image, an image with unreadable sectors, a
// damaged file system) shows the writer's message and leaves the image byte for byte as it
// was. After a change the tree is read again; the main window's listing follows when it shows
// that image, and its status bar says what changed.
//
// The window is disabled while the main window runs a transfer, a rescue or a format.
#pragma once

#include <QAbstractItemModel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fat/FatVolume.h"
#include "fat/FatWriter.h"

class QAction;
class QLabel;
class QTemporaryDir;
class QTreeView;

namespace pelidor::app {

class TForm1;

// The tree of an image's files for a QTreeView: one row per file or folder of FatVolume, in
// directory order. Names can be edited (a rename); files and folders can be dragged out (they
// are extracted into a temporary folder and offered as file URLs) and local files dropped on
// a folder or on the empty space (the root).
class ImageTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { Name, Size, Modified, Attributes, ColumnCount };

    explicit ImageTreeModel(QObject* parent = nullptr);
    ~ImageTreeModel() override;

    // Reads the image at `path` (UTF-8) in any format and shows its tree; false, with the
    // reason in `why` (in the user's language) and an empty tree, when it cannot be read.
    // Sectors the image marks as unreadable are read as such: what lies on them is cut, and an
    // extracted file they hit gets " (damaged)" in its name.
    bool Load(const std::string& path, QString* why);
    const std::string& ImagePath() const { return path_; }
    // The free bytes of the file system (whole free clusters), its volume label.
    std::uint64_t FreeBytes() const { return freeBytes_; }
    QString VolumeLabel() const;

    // "/A/B/name" of a row; "/" for the root (an invalid index).
    std::string PathOf(const QModelIndex& index) const;
    // The row of `path` (names compared as stored); invalid when there is none.
    QModelIndex IndexOf(const std::string& path) const;
    bool IsFolder(const QModelIndex& index) const;
    // The folder a drop on `index` goes into: a folder itself, a file's folder, "/" for none.
    std::string FolderFor(const QModelIndex& index) const;

    // Writes the rows of `indexes` (folders with everything in them; a row whose folder is
    // among them is written with it) into the folder `dest`, with their modification times.
    // Empty when done; else why not. Nothing is written when a name is already there.
    QString Extract(const QModelIndexList& indexes, const QString& dest) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A new name: RenameRequested, queued; the row keeps its name until the image is read again.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Local files and folders: FilesDropped, queued.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

  signals:
    void RenameRequested(const QString& path, const QString& newName);
    void FilesDropped(const QStringList& files, const QString& folder);

  private:
    const fat::FatEntry& Entry(const QModelIndex& index) const;
    int EntryIndex(const QModelIndex& index) const;  // -1 for the root
    // The bytes of entry `i`; `damaged` set when an unreadable sector lies in them.
    std::vector<std::uint8_t> FileBytes(int i, bool& damaged) const;
    QString WriteEntry(int i, const QString& dest) const;
    // Whether the URLs of `data` are files extracted by this model (a drag within the tree).
    bool FromThisTree(const QMimeData& data) const;

    std::string path_;
    std::vector<std::uint8_t> sectors_;
    std::set<std::uint32_t> unreadable_;
    std::optional<fat::FatVolume> volume_;
    std::vector<std::vector<int>> children_;  // [parent + 1]: entry indexes in order
    std::vector<int> rowInParent_;            // [entry]: its row
    std::uint64_t freeBytes_ = 0;
    // Folders the files dragged out were written to; kept until the model goes, so that the
    // program they were dropped on can copy them when it likes.
    mutable std::vector<std::unique_ptr<QTemporaryDir>> dragFolders_;
};

class ImageContentsWindow : public QMainWindow {
    Q_OBJECT
  public:
    // A window (object name "ImageContents") owned by `form`, showing nothing yet.
    explicit ImageContentsWindow(TForm1& form);

    // Reads the image at `path` and shows its tree; false, after a message, when it cannot.
    bool OpenImage(const QString& path);
    QString ImagePath() const;

    // The changes, each through the one writer, the image read afresh for it. True when the
    // image was changed; false after the writer's message (or when the user said No).
    bool AddFiles(const QStringList& files, const std::string& folder);
    bool MakeFolder(const std::string& folder, const QString& name);
    bool Rename(const std::string& path, const QString& newName);
    // Asks "Delete ... ?" (No the default) and deletes the selected rows.
    bool DeleteSelected();
    // Extracts the selected rows into `dest`; false after a message.
    bool ExtractSelected(const QString& dest);

    ImageTreeModel* Model = nullptr;
    QTreeView* Tree = nullptr;
    QLabel* FreeSpace = nullptr;  // in the status bar
    QAction* ExtractAction = nullptr;
    QAction* AddFilesAction = nullptr;
    QAction* AddFolderAction = nullptr;
    QAction* NewFolderAction = nullptr;
    QAction* RenameAction = nullptr;
    QAction* DeleteAction = nullptr;

    // How boxes and dialogs are run; tests answer here without opening one. RunBox returns the
    // button that closed the box (prepared by QtUserPort::PrepareBox).
    std::function<QMessageBox::StandardButton(QMessageBox&)> RunBox;
    std::function<QStringList()> ChooseFiles;               // empty: cancelled
    std::function<QString(const QString& caption)> ChooseFolder;  // empty: cancelled
    std::function<std::optional<QString>(const QString& proposed)> AskFolderName;

  signals:
    // The image was changed and written.
    void ImageChanged(const QString& path);

  private:
    // Opens the image for a change, runs `change` on its writer (empty: done, else why not),
    // writes it back; says why when anything refuses. `done` is the status bar's text.
    bool Change(const std::function<std::string(fat::FatWriter&)>& change, const QString& done);
    // Reads the image again and shows it, the folders that were open opened again.
    void Reload();
    void ShowFreeSpace();
    void ShowMessage(const QString& text);
    void UpdateActions();
    QModelIndexList SelectedRows() const;
    void AddFilesClicked();
    void AddFolderClicked();
    void ExtractClicked();
    void NewFolderClicked();

    TForm1& form_;
};

// Opens (or raises) the contents window of `form` on the image at `path`; the window, or
// nullptr when it could not read the image (the user has been told why).
ImageContentsWindow* OpenImageContents(TForm1& form, const QString& path);

// Adds File > "New Image..." (object name NewImage1) and Edit > "Image Contents..."
// (ImageContents1, for the image in the file-name box), and a double-click on the list memo
// while it lists an image opens that image's contents. Both items are disabled while the main
// window is locked.
void InstallImageContents(TForm1& form);

}  // namespace pelidor::app
