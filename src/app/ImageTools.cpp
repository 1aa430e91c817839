#include "app/ImageTools.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <filesystem>
#include <optional>
#include <string>

#include "app/CommandSupport.h"
#include "app/DamageReport.h"
#include "app/DiskVerify.h"
#include "app/ImageConvert.h"
#include "app/ImageHashes.h"
#include "app/RadioGroup.h"
#include "app/TForm1.h"
#include "app/TForm3.h"
#include "formats/Registry.h"

namespace pelidor::app {
namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ImageTools)
};

// The image a command works on: the one the file-name box names when a file is there, else
// the one chosen in Browse's open dialog; nullopt when none was chosen.
std::optional<std::string> ImageForCommand(TForm1& form) {
    if (form.Locked() || form.Port() == nullptr)
        return std::nullopt;
    if (!FileExistsAt(form.ImageFileName)) {
        form.BrowseImageFile(TForm1::BrowseMode::Open);
        if (!FileExistsAt(form.ImageFileName))
            return std::nullopt;
    }
    return form.ImageFileName;
}

void VerifyDisk(TForm1& form) {
    const std::optional<std::string> image = ImageForCommand(form);
    if (!image)
        return;
    const int drive = form.DriveBox->ItemIndex() == 0 ? 0 : 1;
    const TForm1::JobLock lock(form);
    TForm3& form3 = form.TransferWindow();
    const QString caption = form3.windowTitle();
    form3.setWindowTitle(drive == 0 ? Texts::tr("Verifying DRIVE A:")
                                    : Texts::tr("Verifying DRIVE B:"));
    VerifyDiskAgainstImage(form.State(), *form.Port(), {form.Drives(), drive}, *image);
    form3.close();
    form3.setWindowTitle(caption);
}

// The new name's extension chooses the format; a name without one takes the first extension
// of the filter chosen in the dialog.
QString WithFilterExtension(const QString& name, const QString& filter) {
    if (!QFileInfo(name).suffix().isEmpty())
        return name;
    const qsizetype star = filter.indexOf(QStringLiteral("*."));
    if (star < 0)
        return name;
    qsizetype end = star + 1;
    while (end < filter.size() && filter[end] != QLatin1Char(' ') && filter[end] != QLatin1Char(')'))
        ++end;
    return name + filter.mid(star + 1, end - star - 1);
}

void ConvertImage(TForm1& form) {
    const std::optional<std::string> image = ImageForCommand(form);
    if (!image)
        return;
    const QFileInfo source(QString::fromStdString(*image));
    QFileDialog dialog(&form, Texts::tr("Convert Image To"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The conversion asks about an existing file itself, with No under Enter.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = ConvertFilters();
    dialog.setNameFilters(filters);
    // Bare sectors are what emulators take most: offered first for an image of another kind.
    const bool bare = formats::FormatForPath(PathFromUtf8(*image)) ==
                      formats::FormatForPath(PathFromUtf8("x.img"));
    const QString suggested = bare ? filters.value(0) : filters.value(1);
    dialog.selectNameFilter(suggested);
    dialog.setDirectory(source.absolutePath());
    dialog.selectFile(WithFilterExtension(source.completeBaseName(), suggested));
    const std::optional<QString> chosen = form.AskFileName(dialog);
    form.activateWindow();
    if (!chosen)
        return;
    const QString out = WithFilterExtension(*chosen, dialog.selectedNameFilter());
    const TForm1::JobLock lock(form);
    ConvertImageFile(*form.Port(), *image, out.toStdString());
}

void ShowImageHashes(TForm1& form) {
    const std::optional<std::string> image = ImageForCommand(form);
    if (!image)
        return;
    Message why;
    const std::optional<ImageHashesData> data = HashImage(*image, why);
    if (!data) {
        form.Port()->ShowMessage(why);
        return;
    }
    auto* window = new ImageHashesWindow(*data, &form);
    window->show();
    window->raise();
    window->activateWindow();
}

void ShowDamageReport(TForm1& form) {
    const std::optional<std::string> image = ImageForCommand(form);
    if (!image)
        return;
    std::string mapPath = *image + ".map";
    std::error_code ec;
    const bool mapBeside = std::filesystem::is_regular_file(PathFromUtf8(mapPath), ec);
    if (!mapBeside)
        mapPath.clear();
    Message why;
    std::optional<DamageReportData> data = ImageDamageReport(*image, mapPath, why);
    // Neither a map beside the image nor a sector its format marks: the map may lie elsewhere.
    if (data && !mapBeside && data->unreadable.empty()) {
        QFileDialog dialog(&form, Texts::tr("The Rescue Map of %1")
                                      .arg(QFileInfo(QString::fromStdString(*image)).fileName()));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({Texts::tr("Rescue maps (*.map)"), Texts::tr("All files (*)")});
        dialog.setDirectory(QFileInfo(QString::fromStdString(*image)).absolutePath());
        const std::optional<QString> chosen = form.AskFileName(dialog);
        form.activateWindow();
        if (chosen)
            data = ImageDamageReport(*image, chosen->toStdString(), why);
    }
    if (!data) {
        form.Port()->ShowMessage(why);
        return;
    }
    form.ShowDamageReport(*data);
}

QAction* AddItem(QMenu* menu, QAction* before, const char* name, const QString& caption) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    menu->insertAction(before, action);
    return action;
}

}  // namespace

void InstallImageTools(TForm1& form) {
    QAction* verify =
        AddItem(form.Options1, nullptr, "VerifyDisk1", Texts::tr("Verify &Disk Against Image..."));
    // In the File menu, a group of their own after the file commands (and Open Recent).
    auto* separator = new QAction(form.File1);
    separator->setSeparator(true);
    separator->setObjectName(QStringLiteral("N5"));
    form.File1->insertAction(form.N2, separator);
    QAction* convert =
        AddItem(form.File1, form.N2, "ConvertImage1", Texts::tr("&Convert Image..."));
    QAction* hashes = AddItem(form.File1, form.N2, "ImageHashes1", Texts::tr("Image &Hashes"));
    QAction* report =
        AddItem(form.File1, form.N2, "DamageReport1", Texts::tr("Dama&ge Report..."));
    QObject::connect(verify, &QAction::triggered, &form, [&form] { VerifyDisk(form); });
    QObject::connect(convert, &QAction::triggered, &form, [&form] { ConvertImage(form); });
    QObject::connect(hashes, &QAction::triggered, &form, [&form] { ShowImageHashes(form); });
    QObject::connect(report, &QAction::triggered, &form, [&form] { ShowDamageReport(form); });
    QObject::connect(&form, &TForm1::LockChanged, &form,
                     [verify, convert, hashes, report](bool locked) {
                         for (QAction* action : {verify, convert, hashes, report})
                             action->setEnabled(!locked);
                     });
}

}  // namespace pelidor::app
