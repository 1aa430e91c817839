#include "app/RecentFiles.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

#include "app/CommandSupport.h"
#include "app/TForm1.h"
#include "app/WindowSize.h"
#include "transfer/UserPort.h"

namespace pelidor::app {

namespace {

constexpr const char* kRecentKey = "recentFiles";
constexpr const char* kFolderKey = "dialogFolder";

QString Absolute(const QString& fileName) {
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

void StoreRecent(QStringList files) {
    files.removeDuplicates();
    while (files.size() > kMaxRecentFiles) files.removeLast();
    ProgramSettings().setValue(QLatin1String(kRecentKey), files);
}

// The File menu's "Open Recent" submenu, rebuilt from the settings whenever it opens, and the
// window's closing, which stores its place.
class RecentFilesMenu : public QObject {
  public:
    explicit RecentFilesMenu(TForm1& form) : QObject(&form), form_(form) {
        menu_ = new QMenu(TForm1::tr("Open &Recent"), form.File1);
        menu_->setObjectName(QStringLiteral("OpenRecent1"));
        form.File1->insertMenu(form.N2, menu_);
        connect(menu_, &QMenu::aboutToShow, this, &RecentFilesMenu::Rebuild);
        connect(&form, &TForm1::ImageFileChosen, this, [this](const QString& fileName) {
            if (IsImageFile(fileName.toStdString())) {
                AddRecentImageFile(fileName);
                Rebuild();
            }
        });
        form.installEventFilter(this);
        Rebuild();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &form_ && event->type() == QEvent::Close && form_.isVisible())
            StoreWindowPlace(form_);
        return QObject::eventFilter(watched, event);
    }

  private:
    void Rebuild() {
        menu_->clear();
        const QStringList files = RecentImageFiles();
        for (qsizetype i = 0; i < files.size(); ++i) {
            QString shown = QDir::toNativeSeparators(files[i]);
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* item = menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
            item->setObjectName(QStringLiteral("OpenRecent1_%1").arg(i + 1));
            const QString fileName = files[i];
            connect(item, &QAction::triggered, this, [this, fileName] { Open(fileName); });
        }
        menu_->menuAction()->setEnabled(!files.isEmpty());
    }

    void Open(const QString& fileName) {
        if (form_.Locked() || form_.Port() == nullptr)
            return;
        // A description being typed is committed first, as leaving the memo for Browse does.
        form_.Memo1Exit();
        if (!FileExistsAt(fileName.toStdString())) {
            RemoveRecentImageFile(fileName);
            Rebuild();
            form_.Port()->ShowMessage(kNoImageFileMessage);
            return;
        }
        form_.ChooseImageFile(QDir::toNativeSeparators(fileName));
    }

    TForm1& form_;
    QMenu* menu_ = nullptr;
};

}  // namespace

QSettings ProgramSettings() {
    return QSettings(QStringLiteral("pelidor"), QStringLiteral("pelidor"));
}

QStringList RecentImageFiles() {
    QStringList files = ProgramSettings().value(QLatin1String(kRecentKey)).toStringList();
    files.removeAll(QString());
    while (files.size() > kMaxRecentFiles) files.removeLast();
    return files;
}

void AddRecentImageFile(const QString& fileName) {
    QStringList files = RecentImageFiles();
    const QString path = Absolute(fileName);
    files.removeAll(path);
    files.prepend(path);
    StoreRecent(files);
}

void RemoveRecentImageFile(const QString& fileName) {
    QStringList files = RecentImageFiles();
    files.removeAll(Absolute(fileName));
    StoreRecent(files);
}

QString DialogStartFolder() {
    const QString last = ProgramSettings().value(QLatin1String(kFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void RememberDialogFolder(const QString& chosenFile) {
    ProgramSettings().setValue(QLatin1String(kFolderKey), QFileInfo(Absolute(chosenFile)).path());
}

void InstallRecentFiles(TForm1& form) {
    new RecentFilesMenu(form);
}

}  // namespace pelidor::app
