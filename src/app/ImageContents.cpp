#include "app/ImageContents.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QDateTime>

#include "app/CommandSupport.h"
#include "app/NewImageDialog.h"
#include "app/QtUserPort.h"
#include "app/TForm1.h"
#include "app/Translation.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "listing/ImageListing.h"
#include "engine/ImageEdit.h"
#include "engine/UserPort.h"

namespace pelidor::app {

namespace {

namespace fs = std::filesystem;

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// "RHSA" with '-' for each bit that is not set: read-only, hidden, system, archive.
QString AttributeLetters(std::uint8_t a) {
    QString s = QStringLiteral("----");
    const std::uint8_t bits[] = {fat::kAttrReadOnly, fat::kAttrHidden, fat::kAttrSystem,
                                 fat::kAttrArchive};
    for (int i = 0; i < 4; ++i)
        if ((a & bits[i]) != 0)
            s[i] = QLatin1Char("RHSA"[i]);
    return s;
}

// The stored local date and time; nullopt for a stamp no calendar holds.
std::optional<QDateTime> StampOf(const fat::DirEntry& e) {
    const fat::FatDateTime t = e.Modified();
    const QDate date(t.year, t.month, t.day);
    const QTime time(t.hour, t.minute, t.second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

// The entry's name as a file of this computer: its long name unless the host cannot hold it,
// then its 8.3 name.
QString HostNameOf(const fat::DirEntry& e) {
    const auto fits = [](const std::string& name) {
        if (name.empty() || name == "." || name == ".." || name.size() > 255)
            return false;
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 ||
                std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
                return false;
        return name.back() != '.' && name.back() != ' ';
    };
    if (fits(e.name))
        return Utf8(e.name);
    return Utf8(fits(e.shortName) ? e.shortName : std::string("FILE"));
}

// "README (damaged).TXT"
QString DamagedName(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString mark = QStringLiteral(" (damaged)");
    return dot <= 0 ? name + mark : name.left(dot) + mark + name.mid(dot);
}

QString Joined(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

}  // namespace

// ---- the model -----------------------------------------------------------------------------

ImageTreeModel::ImageTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

ImageTreeModel::~ImageTreeModel() = default;

bool ImageTreeModel::Load(const std::string& path, QString* why) {
    beginResetModel();
    path_ = path;
    sectors_.clear();
    unreadable_.clear();
    volume_.reset();
    children_.assign(1, {});
    rowInParent_.clear();
    freeBytes_ = 0;
    const auto fail = [&](const QString& text) {
        if (why != nullptr)
            *why = text;
        endResetModel();
        return false;
    };
    formats::ReadResult read = formats::ReadImageFile(PathFromUtf8(path), &formats::PldFormat());
    if (!read.disk)
        return fail(TranslateMessages(read.messages));
    if (read.disk->SectorBytes() != fat::kSectorBytes)
        return fail(Utf8(path + " holds no file system the program reads: its sectors are not "
                                "512 bytes."));
    const auto bytes = read.disk->Bytes();
    sectors_.assign(bytes.begin(), bytes.end());
    std::vector<std::uint32_t> unreadable;
    for (std::uint32_t lba = 0; lba < read.disk->SectorCount(); ++lba) {
        const formats::SectorState state = read.disk->Status(lba);
        if (state == formats::SectorState::Unreadable ||
            state == formats::SectorState::DataError) {
            unreadable.push_back(lba);
            unreadable_.insert(lba);
        }
    }
    fat::MemorySectorSource source(sectors_, unreadable);
    std::string reason;
    volume_ = fat::FatVolume::Open(source, &reason);
    if (!volume_)
        return fail(Utf8(path + " holds no FAT12 file system that can be read: " + reason + "."));
    const auto& entries = volume_->Entries();
    children_.assign(entries.size() + 1, {});
    rowInParent_.assign(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& siblings = children_[static_cast<std::size_t>(entries[i].parent + 1)];
        rowInParent_[i] = static_cast<int>(siblings.size());
        siblings.push_back(static_cast<int>(i));
    }
    const fat::FatLayout& layout = volume_->Layout();
    for (std::uint32_t c = 2; c < layout.clusterCount + 2; ++c)
        if (volume_->OwnerOf(layout.ClusterSector(c)).kind == fat::OwnerKind::Free)
            freeBytes_ += layout.ClusterBytes();
    endResetModel();
    return true;
}

QString ImageTreeModel::VolumeLabel() const {
    return volume_ ? Utf8(volume_->VolumeLabel()) : QString();
}

int ImageTreeModel::EntryIndex(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int>(index.internalId()) - 1 : -1;
}

const fat::FatEntry& ImageTreeModel::Entry(const QModelIndex& index) const {
    return volume_->Entries()[static_cast<std::size_t>(EntryIndex(index))];
}

std::string ImageTreeModel::PathOf(const QModelIndex& index) const {
    return volume_ ? volume_->PathOf(EntryIndex(index)) : std::string("/");
}

QModelIndex ImageTreeModel::IndexOf(const std::string& path) const {
    if (!volume_)
        return {};
    const auto& entries = volume_->Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (volume_->PathOf(static_cast<int>(i)) == path)
            return createIndex(rowInParent_[i], 0, static_cast<quintptr>(i + 1));
    return {};
}

bool ImageTreeModel::IsFolder(const QModelIndex& index) const {
    return index.isValid() && Entry(index).IsFolder();
}

std::string ImageTreeModel::FolderFor(const QModelIndex& index) const {
    if (!index.isValid())
        return "/";
    const QModelIndex row = index.siblingAtColumn(0);
    return IsFolder(row) ? PathOf(row) : PathOf(row.parent());
}

QModelIndex ImageTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!volume_ || column < 0 || column >= ColumnCount || row < 0)
        return {};
    const int p = EntryIndex(parent.siblingAtColumn(0));
    const auto& siblings = children_[static_cast<std::size_t>(p + 1)];
    if (row >= static_cast<int>(siblings.size()))
        return {};
    return createIndex(row, column, static_cast<quintptr>(siblings[static_cast<std::size_t>(row)] + 1));
}

QModelIndex ImageTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || !volume_)
        return {};
    const int p = Entry(child).parent;
    if (p < 0)
        return {};
    return createIndex(rowInParent_[static_cast<std::size_t>(p)], 0, static_cast<quintptr>(p + 1));
}

int ImageTreeModel::rowCount(const QModelIndex& parent) const {
    if (!volume_ || (parent.isValid() && parent.column() != 0))
        return 0;
    return static_cast<int>(children_[static_cast<std::size_t>(EntryIndex(parent) + 1)].size());
}

int ImageTreeModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

QVariant ImageTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !volume_)
        return {};
    const fat::FatEntry& e = Entry(index);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            switch (index.column()) {
                case Name:
                    return Utf8(e.name);
                case Size:
                    return e.IsFolder() ? QString() : QLocale().toString(qulonglong{e.size});
                case Modified: {
                    const auto stamp = StampOf(e);
                    return stamp ? stamp->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 : QString();
                }
                case Attributes:
                    return AttributeLetters(e.attributes);
                default:
                    return {};
            }
        case Qt::ToolTipRole:
            return index.column() == Name ? tr("8.3 name: %1").arg(Utf8(e.shortName)) : QVariant();
        case Qt::TextAlignmentRole:
            return index.column() == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                          : QVariant();
        case Qt::DecorationRole:
            if (index.column() == Name)
                return QApplication::style()->standardIcon(e.IsFolder() ? QStyle::SP_DirIcon
                                                                        : QStyle::SP_FileIcon);
            return {};
        default:
            return {};
    }
}

QVariant ImageTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
        case Name:
            return tr("Name");
        case Size:
            return tr("Size");
        case Modified:
            return tr("Modified");
        case Attributes:
            return tr("Attributes");
        default:
            return {};
    }
}

Qt::ItemFlags ImageTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == Name)
        f |= Qt::ItemIsEditable;
    if (IsFolder(index))
        f |= Qt::ItemIsDropEnabled;
    return f;
}

bool ImageTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != Name)
        return false;
    const QString name = value.toString();
    if (name == Utf8(Entry(index).name))
        return false;
    // Queued: the image is read again after the change, which must not happen while the view
    // is still closing its editor.
    QMetaObject::invokeMethod(
        this, [this, path = Utf8(PathOf(index)), name] { emit RenameRequested(path, name); },
        Qt::QueuedConnection);
    return false;
}

QStringList ImageTreeModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions ImageTreeModel::supportedDragActions() const {
    return Qt::CopyAction;
}

Qt::DropActions ImageTreeModel::supportedDropActions() const {
    return Qt::CopyAction;
}

std::vector<std::uint8_t> ImageTreeModel::FileBytes(int i, bool& damaged) const {
    const fat::FatEntry& e = volume_->Entries()[static_cast<std::size_t>(i)];
    const fat::FatLayout& layout = volume_->Layout();
    std::vector<std::uint8_t> out;
    out.reserve(e.size);
    damaged = false;
    for (const std::uint16_t cluster : e.clusters) {
        for (std::uint32_t s = 0; s < layout.sectorsPerCluster && out.size() < e.size; ++s) {
            const std::uint32_t sector = layout.ClusterSector(cluster) + s;
            const std::size_t at = std::size_t{sector} * fat::kSectorBytes;
            if (at + fat::kSectorBytes > sectors_.size())
                break;
            damaged = damaged || unreadable_.count(sector) != 0;
            const std::size_t take = std::min<std::size_t>(fat::kSectorBytes, e.size - out.size());
            out.insert(out.end(), sectors_.begin() + static_cast<std::ptrdiff_t>(at),
                       sectors_.begin() + static_cast<std::ptrdiff_t>(at + take));
        }
    }
    // A chain cut short: what it held is written, and the name says so.
    damaged = damaged || out.size() < e.size;
    return out;
}

QString ImageTreeModel::WriteEntry(int i, const QString& dest) const {
    const fat::FatEntry& e = volume_->Entries()[static_cast<std::size_t>(i)];
    const QString name = HostNameOf(e);
    if (e.IsFolder()) {
        const QString folder = Joined(dest, name);
        if (!QDir(dest).mkdir(name))
            return tr("The folder %1 could not be made.").arg(QDir::toNativeSeparators(folder));
        for (const int child : children_[static_cast<std::size_t>(i + 1)])
            if (QString why = WriteEntry(child, folder); !why.isEmpty())
                return why;
        return {};
    }
    bool damaged = false;
    const std::vector<std::uint8_t> bytes = FileBytes(i, damaged);
    const QString file = Joined(dest, damaged ? DamagedName(name) : name);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !out.commit())
        return tr("%1 could not be written: %2")
            .arg(QDir::toNativeSeparators(file), out.errorString());
    if (const auto stamp = StampOf(e)) {
        QFile written(file);
        if (written.open(QIODevice::ReadWrite))
            written.setFileTime(*stamp, QFileDevice::FileModificationTime);
    }
    return {};
}

QString ImageTreeModel::Extract(const QModelIndexList& indexes, const QString& dest) const {
    if (!volume_)
        return {};
    std::set<int> chosen;
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            chosen.insert(EntryIndex(index));
    std::vector<int> top;
    for (const int i : chosen) {
        bool inChosenFolder = false;
        for (int p = volume_->Entries()[static_cast<std::size_t>(i)].parent; p >= 0;
             p = volume_->Entries()[static_cast<std::size_t>(p)].parent)
            inChosenFolder = inChosenFolder || chosen.count(p) != 0;
        if (!inChosenFolder)
            top.push_back(i);
    }
    for (const int i : top) {
        const QString name = HostNameOf(volume_->Entries()[static_cast<std::size_t>(i)]);
        if (QFileInfo::exists(Joined(dest, name)) ||
            QFileInfo::exists(Joined(dest, DamagedName(name))))
            return tr("%1 is already in %2: nothing was extracted.")
                .arg(name, QDir::toNativeSeparators(dest));
    }
    for (const int i : top)
        if (QString why = WriteEntry(i, dest); !why.isEmpty())
            return why;
    return {};
}

QMimeData* ImageTreeModel::mimeData(const QModelIndexList& indexes) const {
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid() || !volume_)
        return nullptr;
    const QString where = folder->path();
    if (!Extract(indexes, where).isEmpty())
        return nullptr;
    QList<QUrl> urls;
    for (const QString& name : QDir(where).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                     QDir::Hidden | QDir::System))
        urls.push_back(QUrl::fromLocalFile(Joined(where, name)));
    dragFolders_.push_back(std::move(folder));
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

bool ImageTreeModel::FromThisTree(const QMimeData& data) const {
    for (const QUrl& url : data.urls())
        for (const auto& folder : dragFolders_)
            if (url.toLocalFile().startsWith(folder->path() + QLatin1Char('/')))
                return true;
    return false;
}

bool ImageTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex&) const {
    if (data == nullptr || data->urls().isEmpty() || !volume_ || FromThisTree(*data))
        return false;
    for (const QUrl& url : data->urls())
        if (!url.isLocalFile())
            return false;
    return true;
}

bool ImageTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                  int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    QStringList files;
    for (const QUrl& url : data->urls())
        files.push_back(url.toLocalFile());
    // A drop between rows lands in the folder that holds them, a drop on a row in its folder.
    const QString folder = Utf8(FolderFor(parent));
    QMetaObject::invokeMethod(
        this, [this, files, folder] { emit FilesDropped(files, folder); }, Qt::QueuedConnection);
    return true;
}

// ---- the window ----------------------------------------------------------------------------

ImageContentsWindow::ImageContentsWindow(TForm1& form) : QMainWindow(&form, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("ImageContents"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(640, 440);

    Model = new ImageTreeModel(this);
    Tree = new QTreeView(this);
    Tree->setObjectName(QStringLiteral("ImageTree"));
    Tree->setModel(Model);
    Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Tree->setDragEnabled(true);
    Tree->setAcceptDrops(true);
    Tree->setDropIndicatorShown(true);
    Tree->setDragDropMode(QAbstractItemView::DragDrop);
    Tree->setDefaultDropAction(Qt::CopyAction);
    Tree->setEditTriggers(QAbstractItemView::SelectedClicked);
    Tree->header()->setSectionResizeMode(ImageTreeModel::Name, QHeaderView::Stretch);
    Tree->header()->setStretchLastSection(false);
    setCentralWidget(Tree);

    auto* tools = addToolBar(tr("Changes"));
    tools->setObjectName(QStringLiteral("ImageContentsTools"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto add = [&](const char* name, const QString& text, const QKeySequence& keys) {
        auto* action = tools->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        return action;
    };
    ExtractAction = add("Extract", tr("&Extract..."), QKeySequence());
    AddFilesAction = add("AddFiles", tr("Add &Files..."), QKeySequence());
    AddFolderAction = add("AddFolder", tr("Add F&older..."), QKeySequence());
    NewFolderAction = add("NewFolder", tr("&New Folder"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    RenameAction = add("Rename", tr("&Rename"), QKeySequence(Qt::Key_F2));
    DeleteAction = add("Delete", tr("&Delete"), QKeySequence(QKeySequence::Delete));

    FreeSpace = new QLabel(this);
    FreeSpace->setObjectName(QStringLiteral("FreeSpace"));
    statusBar()->addPermanentWidget(FreeSpace);

    RunBox = [](QMessageBox& box) { return static_cast<QMessageBox::StandardButton>(box.exec()); };
    ChooseFiles = [this] { return QFileDialog::getOpenFileNames(this, tr("Add Files")); };
    ChooseFolder = [this](const QString& caption) {
        return QFileDialog::getExistingDirectory(this, caption);
    };

    connect(ExtractAction, &QAction::triggered, this, &ImageContentsWindow::ExtractClicked);
    connect(AddFilesAction, &QAction::triggered, this, &ImageContentsWindow::AddFilesClicked);
    connect(AddFolderAction, &QAction::triggered, this, &ImageContentsWindow::AddFolderClicked);
    connect(NewFolderAction, &QAction::triggered, this, &ImageContentsWindow::NewFolderClicked);
    connect(RenameAction, &QAction::triggered, this, [this] {
        const QModelIndex current = Tree->currentIndex();
        if (current.isValid())
            Tree->edit(current.siblingAtColumn(ImageTreeModel::Name));
    });
    connect(DeleteAction, &QAction::triggered, this, &ImageContentsWindow::DeleteSelected);
    connect(Model, &ImageTreeModel::RenameRequested, this,
            [this](const QString& path, const QString& name) { Rename(path.toStdString(), name); });
    connect(Model, &ImageTreeModel::FilesDropped, this,
            [this](const QStringList& files, const QString& folder) {
                AddFiles(files, folder.toStdString());
            });
    connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ImageContentsWindow::UpdateActions);
    connect(Model, &QAbstractItemModel::modelReset, this, &ImageContentsWindow::UpdateActions);
    UpdateActions();
}

QString ImageContentsWindow::ImagePath() const {
    return Utf8(Model->ImagePath());
}

void ImageContentsWindow::ShowMessage(const QString& text) {
    QMessageBox box(this);
    QtUserPort::PrepareBox(box, QtUserPort::BoxKind::Message, text);
    RunBox(box);
}

bool ImageContentsWindow::OpenImage(const QString& path) {
    QString why;
    const bool read = Model->Load(path.toStdString(), &why);
    setWindowTitle(tr("Image Contents - %1").arg(QFileInfo(path).fileName()));
    ShowFreeSpace();
    if (!read)
        ShowMessage(why);
    return read;
}

void ImageContentsWindow::Reload() {
    // The folders open before are opened again.
    std::vector<std::string> open;
    const std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int r = 0; r < Model->rowCount(parent); ++r) {
            const QModelIndex i = Model->index(r, 0, parent);
            if (Tree->isExpanded(i)) {
                open.push_back(Model->PathOf(i));
                collect(i);
            }
        }
    };
    collect({});
    if (!Model->ImagePath().empty())
        Model->Load(Model->ImagePath(), nullptr);
    for (const std::string& path : open)
        Tree->expand(Model->IndexOf(path));
    ShowFreeSpace();
}

void ImageContentsWindow::ShowFreeSpace() {
    const QString label = Model->VolumeLabel();
    const QString free = tr("%1 bytes free").arg(QLocale().toString(qulonglong{Model->FreeBytes()}));
    FreeSpace->setText(label.isEmpty() ? free : tr("%1, label %2").arg(free, label));
    UpdateActions();
}

QModelIndexList ImageContentsWindow::SelectedRows() const {
    return Tree->selectionModel()->selectedRows(ImageTreeModel::Name);
}

void ImageContentsWindow::UpdateActions() {
    const bool any = !SelectedRows().isEmpty();
    ExtractAction->setEnabled(any);
    DeleteAction->setEnabled(any);
    RenameAction->setEnabled(Tree->currentIndex().isValid());
}

bool ImageContentsWindow::Change(const std::function<std::string(fat::FatWriter&)>& change,
                                 const QString& done) {
    if (form_.Locked() || Model->ImagePath().empty())
        return false;
    const std::string path = Model->ImagePath();
    std::vector<Message> messages;
    std::unique_ptr<ImageEdit> edit = ImageEdit::Open(path, true, messages);
    if (!edit) {
        ShowMessage(TranslateMessages(messages));
        return false;
    }
    if (!edit->Format().Writes()) {
        ShowMessage(tr("%1 was not changed: %2 files are only read. Convert it to an image "
                       "that can be written.")
                        .arg(Utf8(path), Utf8(std::string(edit->Format().Name()))));
        return false;
    }
    if (const std::string why = change(edit->Writer()); !why.empty()) {
        ShowMessage(Utf8(why + "\n" + path + " was not changed."));
        return false;
    }
    if (const std::string why = edit->Save(); !why.empty()) {
        ShowMessage(Utf8(why));
        return false;
    }
    edit.reset();  // the lock goes before anything else reads the image
    Reload();
    statusBar()->showMessage(done);
    emit ImageChanged(Utf8(path));
    return true;
}

bool ImageContentsWindow::AddFiles(const QStringList& files, const std::string& folder) {
    if (files.isEmpty())
        return false;
    std::vector<fs::path> sources;
    for (const QString& f : files)
        sources.push_back(PathFromUtf8(QDir::cleanPath(f).toStdString()));
    return Change(
        [&](fat::FatWriter& w) {
            std::vector<std::string> written;
            return AddHostFiles(w, sources, folder, HostAddOptions{}, written);
        },
        tr("Added to %1: %2").arg(Utf8(folder), files.size() == 1
                                                    ? QFileInfo(files.first()).fileName()
                                                    : tr("%1 files and folders").arg(files.size())));
}

bool ImageContentsWindow::MakeFolder(const std::string& folder, const QString& name) {
    const std::string path = Joined(folder, name.toStdString());
    return Change(
        [&](fat::FatWriter& w) -> std::string {
            if (const std::string why = fat::CheckLongName(name.toStdString()); !why.empty())
                return path + " cannot be a name: it has " + why + ".";
            if (w.Find(path))
                return path + " is already in the image.";
            return w.MakeFolder(path, StampNow()).why;
        },
        tr("Made the folder %1").arg(Utf8(path)));
}

bool ImageContentsWindow::Rename(const std::string& path, const QString& newName) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    const std::string to = Joined(folder, newName.toStdString());
    return Change(
        [&](fat::FatWriter& w) -> std::string {
            if (const std::string why = fat::CheckLongName(newName.toStdString()); !why.empty())
                return to + " cannot be a name: it has " + why + ".";
            // A folder of the new name would take the entry in; a rename never moves it.
            const auto from = w.Find(path);
            const auto there = w.Find(to);
            if (from && there && there->entry.IsFolder() &&
                !(there->folder == from->folder && there->entry.shortName == from->entry.shortName))
                return to + " is already in the image.";
            return w.Rename(path, to).why;
        },
        tr("Renamed %1 to %2").arg(Utf8(path), newName));
}

bool ImageContentsWindow::DeleteSelected() {
    if (form_.Locked())
        return false;
    const QModelIndexList rows = SelectedRows();
    if (rows.isEmpty())
        return false;
    std::vector<std::string> paths;
    bool folders = false;
    for (const QModelIndex& row : rows) {
        paths.push_back(Model->PathOf(row));
        folders = folders || Model->IsFolder(row);
    }
    const QString image = QFileInfo(ImagePath()).fileName();
    QString question =
        paths.size() == 1
            ? tr("Delete %1 from %2 ?").arg(Utf8(paths.front()), image)
            : tr("Delete these %1 files and folders from %2 ?").arg(paths.size()).arg(image);
    if (folders)
        question += tr("\nA folder is deleted with everything in it.");
    QMessageBox box(this);
    QtUserPort::PrepareBox(box, QtUserPort::BoxKind::YesNo, question,
                           QtUserPort::DefaultButton::Negative);
    if (RunBox(box) != QMessageBox::Yes)
        return false;
    // A row inside a folder that is deleted too goes with it.
    std::sort(paths.begin(), paths.end());
    return Change(
        [&](fat::FatWriter& w) -> std::string {
            for (const std::string& p : paths) {
                if (!w.Find(p))
                    continue;  // deleted with its folder
                if (const fat::EditResult r = w.Delete(p, true); !r.ok)
                    return r.why;
            }
            return {};
        },
        paths.size() == 1 ? tr("Deleted %1").arg(Utf8(paths.front()))
                          : tr("Deleted %1 files and folders").arg(paths.size()));
}

bool ImageContentsWindow::ExtractSelected(const QString& dest) {
    const QString why = Model->Extract(SelectedRows(), dest);
    if (!why.isEmpty()) {
        ShowMessage(why);
        return false;
    }
    statusBar()->showMessage(tr("Extracted to %1").arg(QDir::toNativeSeparators(dest)));
    return true;
}

void ImageContentsWindow::AddFilesClicked() {
    AddFiles(ChooseFiles(), Model->FolderFor(Tree->currentIndex()));
}

void ImageContentsWindow::AddFolderClicked() {
    const QString folder = ChooseFolder(tr("Add Folder"));
    if (!folder.isEmpty())
        AddFiles({folder}, Model->FolderFor(Tree->currentIndex()));
}

void ImageContentsWindow::ExtractClicked() {
    if (SelectedRows().isEmpty())
        return;
    const QString dest = ChooseFolder(tr("Extract To"));
    if (!dest.isEmpty())
        ExtractSelected(dest);
}

void ImageContentsWindow::NewFolderClicked() {
    const std::string folder = Model->FolderFor(Tree->currentIndex());
    QString name = tr("New Folder");
    for (int n = 2; Model->IndexOf(Joined(folder, name.toStdString())).isValid(); ++n)
        name = tr("New Folder (%1)").arg(n);
    if (!MakeFolder(folder, name))
        return;
    const QModelIndex made = Model->IndexOf(Joined(folder, name.toStdString()));
    Tree->setCurrentIndex(made);
    Tree->edit(made);
}

// ---- the main window's side ----------------------------------------------------------------

namespace {

// A double-click on the list memo while it lists an image opens that image's contents.
class ListDoubleClick : public QObject {
  public:
    explicit ListDoubleClick(TForm1& form) : QObject(&form), form_(form) {
        form.Memo3->viewport()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick && !form_.Locked() &&
            form_.LblDisplay->isVisibleTo(&form_) &&
            form_.LblDisplay->text() == TranslateMessage(Say(MessageId::ImageFilesLabel)) &&
            FileExistsAt(form_.ImageFileName)) {
            OpenImageContents(form_, Utf8(form_.ImageFileName));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TForm1& form_;
};

}  // namespace

ImageContentsWindow* OpenImageContents(TForm1& form, const QString& path) {
    auto* window = form.findChild<ImageContentsWindow*>(QStringLiteral("ImageContents"));
    if (window == nullptr) {
        window = new ImageContentsWindow(form);
        window->setEnabled(!form.Locked());
        QObject::connect(&form, &TForm1::LockChanged, window,
                         [window](bool locked) { window->setEnabled(!locked); });
        QObject::connect(window, &ImageContentsWindow::ImageChanged, &form,
                         [&form, window](const QString& changed) {
                             // The main window's listing follows when it shows that image.
                             if (form.Port() != nullptr &&
                                 changed.toStdString() == form.ImageFileName &&
                                 form.LblDisplay->text() == TranslateMessage(Say(MessageId::ImageFilesLabel)))
                                 ListImageDirectory(form.ImageFileName, *form.Port());
                             form.statusBar()->showMessage(
                                 TForm1::tr("%1: %2")
                                     .arg(QFileInfo(changed).fileName(),
                                          window->statusBar()->currentMessage()));
                         });
    }
    if (!window->OpenImage(path))
        return nullptr;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void InstallImageContents(TForm1& form) {
    auto* newImage = new QAction(ImageContentsWindow::tr("&New Image..."), form.File1);
    newImage->setObjectName(QStringLiteral("NewImage1"));
    form.File1->insertAction(form.Open1, newImage);
    auto* contents = new QAction(ImageContentsWindow::tr("Image &Contents..."), form.Edit1);
    contents->setObjectName(QStringLiteral("ImageContents1"));
    form.Edit1->insertAction(form.N4, contents);
    QObject::connect(&form, &TForm1::LockChanged, newImage,
                     [newImage, contents](bool locked) {
                         newImage->setEnabled(!locked);
                         contents->setEnabled(!locked);
                     });
    QObject::connect(contents, &QAction::triggered, &form, [&form] {
        if (form.Locked() || form.Port() == nullptr)
            return;
        if (!FileExistsAt(form.ImageFileName)) {
            form.Port()->ShowMessage(kNoImageFileMessage);
            return;
        }
        OpenImageContents(form, Utf8(form.ImageFileName));
    });
    QObject::connect(newImage, &QAction::triggered, &form, [&form] {
        if (form.Locked())
            return;
        auto* dialog = form.findChild<NewImageDialog*>(QStringLiteral("NewImageDialog"));
        if (dialog == nullptr) {
            dialog = new NewImageDialog(&form);
            QObject::connect(dialog, &QDialog::accepted, &form, [&form, dialog] {
                // As a dropped image: the description being typed is stored first.
                form.Memo1Exit();
                form.ChooseImageFile(dialog->Made());
                OpenImageContents(form, dialog->Made());
            });
        }
        dialog->open();
    });
    new ListDoubleClick(form);
}

}  // namespace pelidor::app
