#include "app/CatalogueWindow.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QTableWidget>

#include "app/CliProgram.h"
#include "app/CommandSupport.h"
#include "app/RecentFiles.h"
#include "app/RememberedOption.h"
#include "app/TForm1.h"
#include "catalog/Catalogue.h"
#include "image/CaseFolding.h"
#include "listing/AcquisitionRecord.h"
#include "drive/Platform.h"
#include "engine/UserPort.h"

namespace pelidor::app {

namespace {

enum Column { kImage, kPath, kSize, kModified, kSha256, kColumns };

// A connection string's password is never stored in the settings, shown, or put on a command
// line that every local user can read (ps): the settings keep the string without it, this
// session keeps it in memory, and pelidor-cli gets it in its environment as PGPASSWORD,
// libpq's own variable (~/.pgpass serves across sessions).
struct CatalogueSecret {
    QString target;  // without the password
    QString password;
};
CatalogueSecret WithoutPassword(const QString& target) {
    if (!catalog::IsPostgresTarget(target.toStdString()))
        return {target, {}};
    QUrl url(target, QUrl::StrictMode);
    if (!url.isValid() || url.password().isEmpty())
        return {target, {}};
    const QString password = url.password(QUrl::FullyDecoded);
    url.setPassword(QString());
    return {url.toString(), password};
}

// The password typed for the remembered catalogue in this session.
QString& SessionPassword() {
    static QString password;
    return password;
}

// The remembered catalogue as the settings hold it: without a password.
QString RememberedCatalogue() {
    return ProgramSettings().value(QLatin1String(kCatalogueKey)).toString();
}

// The remembered catalogue with this session's password, to connect to.
QString RememberedConnection() {
    const QString target = RememberedCatalogue();
    if (SessionPassword().isEmpty() || !catalog::IsPostgresTarget(target.toStdString()))
        return target;
    QUrl url(target, QUrl::StrictMode);
    if (!url.isValid())
        return target;
    url.setPassword(SessionPassword(), QUrl::DecodedMode);
    return url.toString();
}

void RememberCatalogue(const QString& target) {
    const CatalogueSecret secret = WithoutPassword(target);
    SessionPassword() = secret.password;
    QSettings settings = ProgramSettings();
    settings.setValue(QLatin1String(kCatalogueKey), secret.target);
    settings.sync();
}

// The hash a search text names: the kind for 64, 40 or 32 hex digits, nullopt otherwise.
std::optional<catalog::HashKind> HashKindOf(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') ||
                         (u >= u'A' && u <= u'F');
        if (!hex)
            return std::nullopt;
    }
    switch (text.size()) {
        case 64:
            return catalog::HashKind::Sha256;
        case 40:
            return catalog::HashKind::Sha1;
        case 32:
            return catalog::HashKind::Md5;
        default:
            return std::nullopt;
    }
}

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

CatalogueWindow::CatalogueWindow(TForm1& form) : QDialog(&form), form_(form) {
    setObjectName(QStringLiteral("CatalogueWindow"));
    setWindowTitle(tr("Search Catalogue"));
    auto* grid = new QGridLayout(this);

    auto* catalogueLabel = new QLabel(tr("&Catalogue:"), this);
    CatalogueName = new QLineEdit(RememberedCatalogue(), this);
    CatalogueName->setObjectName(QStringLiteral("CatalogueName"));
    CatalogueName->setPlaceholderText(tr("An SQLite file, or postgresql://..."));
    catalogueLabel->setBuddy(CatalogueName);
    ChooseCatalogue = new QPushButton(tr("C&hoose..."), this);
    ChooseCatalogue->setObjectName(QStringLiteral("ChooseCatalogue"));
    ChooseCatalogue->setAutoDefault(false);

    auto* searchLabel = new QLabel(tr("&Find:"), this);
    SearchText = new QLineEdit(this);
    SearchText->setObjectName(QStringLiteral("SearchText"));
    SearchText->setPlaceholderText(tr("A file name (* and ? allowed), or a SHA-256, SHA-1 or MD5"));
    searchLabel->setBuddy(SearchText);
    SearchButton = new QPushButton(tr("&Search"), this);
    SearchButton->setObjectName(QStringLiteral("SearchButton"));
    SearchButton->setDefault(true);

    Results = new QTableWidget(0, kColumns, this);
    Results->setObjectName(QStringLiteral("Results"));
    Results->setHorizontalHeaderLabels(
        {tr("Image"), tr("Path"), tr("Size"), tr("Modified"), tr("SHA-256")});
    Results->setSelectionBehavior(QAbstractItemView::SelectRows);
    Results->setSelectionMode(QAbstractItemView::SingleSelection);
    Results->verticalHeader()->hide();
    Results->horizontalHeader()->setStretchLastSection(true);

    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setTextFormat(Qt::PlainText);
    Status->setWordWrap(true);
    OpenImage = new QPushButton(tr("&Open Image"), this);
    OpenImage->setObjectName(QStringLiteral("OpenImage"));
    OpenImage->setAutoDefault(false);
    OpenImage->setEnabled(false);

    grid->addWidget(catalogueLabel, 0, 0);
    grid->addWidget(CatalogueName, 0, 1);
    grid->addWidget(ChooseCatalogue, 0, 2);
    grid->addWidget(searchLabel, 1, 0);
    grid->addWidget(SearchText, 1, 1);
    grid->addWidget(SearchButton, 1, 2);
    grid->addWidget(Results, 2, 0, 1, 3);
    grid->addWidget(Status, 3, 0, 1, 2);
    grid->addWidget(OpenImage, 3, 2);
    resize(760, 420);

    connect(ChooseCatalogue, &QPushButton::clicked, this, &CatalogueWindow::Choose);
    connect(SearchButton, &QPushButton::clicked, this, &CatalogueWindow::Search);
    connect(SearchText, &QLineEdit::returnPressed, this, &CatalogueWindow::Search);
    connect(OpenImage, &QPushButton::clicked, this, &CatalogueWindow::OpenSelectedImage);
    connect(Results, &QTableWidget::cellDoubleClicked, this,
            [this] { OpenSelectedImage(); });
    connect(Results, &QTableWidget::itemSelectionChanged, this,
            [this] { OpenImage->setEnabled(!Results->selectedItems().isEmpty()); });
}

void CatalogueWindow::Choose() {
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("Choose a Catalogue"), CatalogueName->text().isEmpty()
                                            ? DialogStartFolder()
                                            : CatalogueName->text(),
        tr("Catalogues (*.sqlite *.db);;All files (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;
    CatalogueName->setText(chosen);
    RememberCatalogue(chosen);
}

void CatalogueWindow::Search() {
    Results->setRowCount(0);
    OpenImage->setEnabled(false);
    const QString target = CatalogueName->text().trimmed();
    const QString text = SearchText->text().trimmed();
    if (target.isEmpty()) {
        Status->setText(tr("Name a catalogue: an SQLite file, or a postgresql:// string."));
        return;
    }
    if (text.isEmpty()) {
        Status->setText(tr("Type a file name or a hash to find."));
        return;
    }
    // A search must not make a catalogue where none was: a mistyped file name says so.
    if (!catalog::IsPostgresTarget(target.toStdString()) && !QFileInfo::exists(target)) {
        Status->setText(tr("There is no catalogue at %1.").arg(target));
        return;
    }
    std::string why;
    const QString shown = WithoutPassword(target).target;
    // The remembered catalogue, shown without its password, connects with this session's.
    const QString connection = target == RememberedCatalogue() ? RememberedConnection() : target;
    const auto catalogue = catalog::Catalogue::Open(connection.toStdString(), why);
    if (!catalogue) {
        Status->setText(tr("The catalogue %1 cannot be opened: %2")
                            .arg(shown, QString::fromStdString(why)));
        return;
    }
    RememberCatalogue(connection);
    const std::optional<catalog::HashKind> kind = HashKindOf(text);
    const auto found = kind ? catalogue->SearchHash(*kind, text.toLower().toStdString())
                            : catalogue->SearchPattern(FoldCase(text.toStdString()));
    if (!found) {
        Status->setText(tr("The catalogue %1 cannot be searched: %2")
                            .arg(shown, QString::fromStdString(catalogue->LastError())));
        return;
    }
    Results->setRowCount(static_cast<int>(found->size()));
    for (int row = 0; row < static_cast<int>(found->size()); ++row) {
        const catalog::FoundFile& file = (*found)[static_cast<std::size_t>(row)];
        Results->setItem(row, kImage, Cell(QString::fromStdString(file.image)));
        Results->setItem(row, kPath, Cell(QString::fromStdString(file.path)));
        QTableWidgetItem* size = Cell(QString::number(file.size));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Results->setItem(row, kSize, size);
        Results->setItem(row, kModified,
                         Cell(QString::fromStdString(file.modified).replace(QLatin1Char('T'),
                                                                            QLatin1Char(' '))));
        Results->setItem(row, kSha256,
                         Cell(file.hit ? tr("(unreadable sectors hit it)")
                                       : QString::fromStdString(file.sha256)));
    }
    Results->resizeColumnsToContents();
    Status->setText(found->size() == 1 ? tr("1 file found.")
                                       : tr("%1 files found.").arg(found->size()));
}

void CatalogueWindow::OpenSelectedImage() {
    const QList<QTableWidgetItem*> selected = Results->selectedItems();
    if (selected.isEmpty() || form_.Locked() || form_.Port() == nullptr)
        return;
    const QTableWidgetItem* image = Results->item(selected.front()->row(), kImage);
    if (image == nullptr)
        return;
    form_.Memo1Exit();
    if (!QFileInfo(image->text()).isFile()) {
        form_.Port()->ShowMessage(kNoImageFileMessage);
        return;
    }
    form_.ChooseImageFile(QDir::toNativeSeparators(image->text()));
}

CatalogueAdder::CatalogueAdder(TForm1& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("CatalogueAdder"));
    connect(&form, &TForm1::ImageAcquired, this, &CatalogueAdder::Acquired);
}

CatalogueAdder::~CatalogueAdder() {
    // An add still running when the window goes is let finish: each image is stored all or
    // nothing, but one cut off is simply not in the catalogue.
    for (QProcess* process : findChildren<QProcess*>())
        process->waitForFinished(30000);
}

void CatalogueAdder::Acquired(const AcquiredImage& image) {
    QSettings settings = ProgramSettings();
    if (settings.value(QLatin1String(kWriteRecordKey)).toBool()) {
        AcquisitionRecord record;
        record.command = image.command;
        record.image = image.imagePath;
        record.startTime = image.startTime;
        record.drive = image.drive == 0 ? "A:" : "B:";
        record.device = form_.Drives().DriveDevicePath(image.drive);
        record.medium = image.medium;
        const std::string why =
            WriteAcquisitionRecordFile(record, image.unreadable, PELIDOR_VERSION);
        if (!why.empty() && form_.Port() != nullptr)
            form_.Port()->ShowMessage(why);
    }
    if (settings.value(QLatin1String(kAddToCatalogueKey)).toBool())
        Add(QString::fromStdString(image.imagePath));
}

void CatalogueAdder::Add(const QString& imagePath) {
    const QString target = RememberedCatalogue();
    const QString program = CliProgram();
    auto fail = [&](const QString& why) {
        if (form_.Port() != nullptr)
            form_.Port()->ShowMessage(
                tr("%1 was not added to the catalogue: %2").arg(imagePath, why).toStdString());
        emit AddFinished(imagePath, false);
    };
    if (target.isEmpty())
        return fail(tr("no catalogue is chosen yet (Options > Search Catalogue...)."));
    if (program.isEmpty())
        return fail(tr("pelidor-cli, which adds it, is not installed."));
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    ++running_;
    connect(process, &QProcess::finished, this,
            [this, process, imagePath, target](int code, QProcess::ExitStatus status) {
                --running_;
                process->deleteLater();
                if (status == QProcess::NormalExit && code == 0) {
                    emit AddFinished(imagePath, true);
                    return;
                }
                const QString why = CliErrorText(process->readAllStandardError(),
                                                 tr("pelidor-cli ended with status %1.").arg(code));
                if (form_.Port() != nullptr)
                    form_.Port()->ShowMessage(tr("%1 was not added to the catalogue %2:\n%3")
                                                  .arg(imagePath, target, why)
                                                  .toStdString());
                emit AddFinished(imagePath, false);
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, imagePath](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                --running_;
                process->deleteLater();
                if (form_.Port() != nullptr)
                    form_.Port()->ShowMessage(tr("%1 was not added to the catalogue: %2")
                                                  .arg(imagePath, process->errorString())
                                                  .toStdString());
                emit AddFinished(imagePath, false);
            });
    if (!SessionPassword().isEmpty() && catalog::IsPostgresTarget(target.toStdString())) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), SessionPassword());
        process->setProcessEnvironment(environment);
    }
    process->start(program, {QStringLiteral("catalog"), target, QStringLiteral("add"), imagePath});
}

void InstallCatalogue(TForm1& form) {
    // A group of its own at the end of the Options menu, after the commands that read a disk.
    QMenu* options = form.Options1;
    auto add = [&](QAction* item, const char* name) {
        item->setObjectName(QString::fromLatin1(name));
        options->addAction(item);
        return item;
    };
    QAction* separator = new QAction(options);
    separator->setSeparator(true);
    add(separator, "NCatalogue");
    QAction* search = add(new QAction(CatalogueWindow::tr("Searc&h Catalogue..."), options),
                          "SearchCatalogue1");
    QAction* addSaved = add(
        new QAction(CatalogueWindow::tr("&Add Saved Images to Catalogue"), options),
        "AddSavedImages1");
    RememberCheckState(addSaved, QString::fromLatin1(kAddToCatalogueKey), false);
    QAction* record = add(new QAction(CatalogueWindow::tr("Write Acquisition Rec&ord"), options),
                          "WriteRecord1");
    RememberCheckState(record, QString::fromLatin1(kWriteRecordKey), false);
    new CatalogueAdder(form);
    QObject::connect(search, &QAction::triggered, &form, [&form] {
        auto* window = form.findChild<CatalogueWindow*>(QStringLiteral("CatalogueWindow"));
        if (window == nullptr)
            window = new CatalogueWindow(form);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

}  // namespace pelidor::app
