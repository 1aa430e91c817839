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
#include "sys/FileReplace.h"
#include "sys/Utf8Path.h"
#include "engine/UserPort.h"

#include <cstdio>
#include <vector>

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
            form_.Port()->ShowMessage(Say(MessageId::NoImageFile));
            return;
        }
        form_.ChooseImageFile(QDir::toNativeSeparators(fileName));
    }

    TForm1& form_;
    QMenu* menu_ = nullptr;
};

}  // namespace

namespace {

// The folders QSettings reads "pelidor"'s settings files from (the user's, then the
// system's), found once through probe objects of a name that never has files, so that looking
// reads nothing of ours. None where the settings are not files (the registry).
const std::vector<QDir>& SettingsFolders() {
    static const std::vector<QDir> folders = [] {
        std::vector<QDir> found;
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            const QSettings probe(QSettings::NativeFormat, scope,
                                  QStringLiteral(".pelidor-settings-probe"),
                                  QStringLiteral("probe"));
            if (probe.fileName().endsWith(QStringLiteral(".conf")))
                found.push_back(QFileInfo(QFileInfo(probe.fileName()).path()).dir());
        }
        return found;
    }();
    return folders;
}

// Why the settings files cannot be used, or empty when they can: each is looked at as image
// files are, and one that is a FIFO, a folder or a device would make QSettings wait or fail.
std::string UnusableSettingsFile() {
    for (const QDir& folder : SettingsFolders()) {
        for (const QString& name :
             {QStringLiteral("pelidor/pelidor.conf"), QStringLiteral("pelidor.conf")}) {
            const std::filesystem::path file =
                sys::PathFromUtf8(folder.filePath(name).toStdString());
            if (const std::string kind = NonRegularFileKind(file); !kind.empty())
                return NotAFileMessage(file, kind);
        }
    }
    return {};
}

}  // namespace

QSettings ProgramSettings() {
    if (const std::string why = UnusableSettingsFile(); !why.empty()) {
        static bool told = false;
        if (!told) {
            std::fprintf(stderr, "pelidor: %s The settings are neither read nor stored.\n",
                         why.c_str());
            told = true;
        }
        // A file that can never exist: nothing is read, and what is stored goes nowhere.
        return QSettings(QStringLiteral("/dev/null/pelidor.conf"), QSettings::IniFormat);
    }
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
