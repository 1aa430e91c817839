/*
 * Mounts an image as a folder through pelidor-cli and FUSE and shows it in the file manager. The
 * menu action leads to OpenAsFolder, which makes sure there is an image file and hands it to Open.
 * At most one mount is held per object: its path is in folder_, which is empty when nothing is
 * mounted, and Open, Unmount and the destructor all go by it.
 */
#include "app/FolderMount.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "app/CliProgram.h"
#include "app/CommandSupport.h"
#include "app/TForm1.h"
#include "engine/UserPort.h"

namespace pelidor::app {

namespace {

// The mount command gets 60 seconds; after that it is killed and the opening counts as failed. The
// calling thread is blocked while it waits.
constexpr int kMountWaitMs = 60000;

// Empty when the program is not found; Open checks for that before anything is mounted.
QString Fusermount() {
    return QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
}

// A new, empty folder for the mount of `imagePath` in the user's runtime folder: the image's
// file name, then "-2", "-3"... when taken. Empty when none can be made.
QString MakeMountFolder(const QString& imagePath) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    QDir base(runtime);
    if (!base.mkpath(QStringLiteral("pelidor")) || !base.cd(QStringLiteral("pelidor")))
        return {};
    // Only the owner may enter the parent folder, and so reach the mounts below it. This is set on
    // each call, so it also applies to a folder that already existed.
    QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString name = QFileInfo(imagePath).fileName();
    // For disk.img the names tried are disk.img, disk.img-2 and so on up to disk.img-999. mkdir
    // has the last word: if another process takes a name after the exists() test, it fails and the
    // next number is tried.
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1-%2").arg(name).arg(n);
        if (!base.exists(candidate) && base.mkdir(candidate))
            return base.filePath(candidate);
    }
    return {};
}

}  // namespace

FolderMount::FolderMount(TForm1& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("FolderMount"));
}

// The form is the parent, so a mount still open is undone when the form is destroyed.
FolderMount::~FolderMount() {
    Unmount();
}

void FolderMount::Tell(const QString& text) {
    if (form_.Port() != nullptr)
        form_.Port()->ShowMessage(text.toStdString());
}

void FolderMount::OpenAsFolder() {
    if (form_.Locked() || form_.Port() == nullptr)
        return;
    form_.Memo1Exit();
    // Checked again after browsing, because the dialog may be left without an existing file being
    // chosen.
    if (!FileExistsAt(form_.ImageFileName)) {
        form_.BrowseImageFile(TForm1::BrowseMode::Open);
        if (!FileExistsAt(form_.ImageFileName))
            return;
    }
    Open(QString::fromStdString(form_.ImageFileName));
}

bool FolderMount::Open(const QString& imagePath) {
    // The earlier mount goes first, even if the new one then fails; after a false return nothing
    // is mounted and folder_ is empty.
    Unmount();
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")) || Fusermount().isEmpty()) {
        Tell(tr("Open as Folder needs FUSE, which this system does not have: /dev/fuse and "
                "fusermount3 (Debian's fuse3 package)."));
        return false;
    }
    const QString program = CliProgram();
    if (program.isEmpty()) {
        Tell(tr("Open as Folder needs pelidor-cli, which is not installed."));
        return false;
    }
    // Made only after the checks above, so those refusals leave no empty folder behind.
    const QString folder = MakeMountFolder(imagePath);
    if (folder.isEmpty()) {
        Tell(tr("No folder could be made to mount %1 on.").arg(imagePath));
        return false;
    }
    QProcess mount;
    mount.setStandardOutputFile(QProcess::nullDevice());
    mount.start(program, {QStringLiteral("mount"), QFileInfo(imagePath).absoluteFilePath(),
                          folder});
    const bool ended = mount.waitForFinished(kMountWaitMs);
    // Success needs the command to end by itself with exit code 0, so it has to return while the
    // mount stays up. waitForFinished is also false when the program could not be started; kill()
    // then does nothing.
    if (!ended || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
        if (!ended) {
            mount.kill();
            mount.waitForFinished();
        }
        // A mount that came up after all is undone before its folder goes.
        QProcess::execute(Fusermount(), {QStringLiteral("-u"), QStringLiteral("-z"), folder});
        QDir().rmdir(folder);
        Tell(tr("%1 could not be opened as a folder:\n%2")
                 .arg(imagePath, CliErrorText(mount.readAllStandardError(),
                                              mount.errorString())));
        return false;
    }
    // Set only once the mount stands. A file manager that does not start is reported, but the
    // mount is kept and the result is still true.
    folder_ = folder;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        Tell(tr("%1 is mounted as the folder %2, but no file manager could be started to show "
                "it.")
                 .arg(imagePath, folder));
    return true;
}

void FolderMount::Unmount() {
    if (folder_.isEmpty())
        return;
    // -z detaches the mount even while a program still uses it. The order matters: rmdir removes
    // only an empty folder that is no longer a mount point.
    QProcess::execute(Fusermount(), {QStringLiteral("-u"), QStringLiteral("-z"), folder_});
    QDir().rmdir(folder_);
    folder_.clear();
}

void InstallFolderMount(TForm1& form) {
#if defined(Q_OS_LINUX)
    auto* item = new QAction(FolderMount::tr("Open as &Folder"), form.File1);
    item->setObjectName(QStringLiteral("OpenAsFolder1"));
    const QList<QAction*> items = form.File1->actions();
    // The new entry goes right after Open1. If that is the last entry or is not in the menu,
    // insertAction gets a null pointer and appends the item.
    const qsizetype open = items.indexOf(form.Open1);
    form.File1->insertAction(open >= 0 && open + 1 < items.size() ? items[open + 1] : nullptr,
                             item);
    auto* mount = new FolderMount(form);
    QObject::connect(item, &QAction::triggered, mount, &FolderMount::OpenAsFolder);
#else
    (void)form;
#endif
}

}  // namespace pelidor::app
