#include "app/DamageReport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/CommandSupport.h"
#include "app/QtUserPort.h"
#include "fat/SectorSource.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "image/ImageFile.h"
#include "engine/RescueMap.h"
#include "image/ImageHeader.h"
#include "core/Geometry.h"

namespace pelidor::app {
namespace {

QString MediaName(int mediaCode) {
    const MediaEntry* media = MediaByCode(mediaCode);
    return media == nullptr ? QString() : QString::fromLatin1(media->MediaName);
}

std::uint32_t SectorCountOf(int mediaCode) {
    const MediaEntry* media = MediaByCode(mediaCode);
    return media == nullptr ? 0 : media->SectorCount;
}

// A sector as a rescue map holds it: read, a bad sector ('-'), failed in a larger read and
// waiting for its read alone ('*', '/'), or not tried ('?').
SectorMark MarkOf(RescueStatus status) {
    switch (status) {
        case RescueStatus::Good:
            return SectorMark::Good;
        case RescueStatus::Bad:
            return SectorMark::Unreadable;
        case RescueStatus::NotTrimmed:
        case RescueStatus::NotScraped:
            return SectorMark::RetryPending;
        case RescueStatus::NotTried:
            break;
    }
    return SectorMark::NotTried;
}

}  // namespace

DamageReportData SaveDamageReport(const TransferState& state, const std::string& imagePath) {
    DamageReportData data;
    data.mediaCode = state.DetectedMedia.MediaCode;
    data.marks.assign(SectorCountOf(data.mediaCode), SectorMark::Good);
    data.unreadable = state.BadSectors;
    std::sort(data.unreadable.begin(), data.unreadable.end());
    for (const std::uint32_t s : data.unreadable) {
        if (s < data.marks.size()) {
            data.marks[s] = SectorMark::Unreadable;
        }
    }
    data.files = DescribeFilesHitInImage(PathFromUtf8(imagePath), data.unreadable);
    data.imagePath = QString::fromStdString(imagePath);
    data.label = QString::fromStdString(ImageVolumeLabel(imagePath));
    data.when = QDateTime::currentDateTime();
    data.summary = DamageReport::tr("%1 of the %2 sectors of this %3 could not be read; the image "
                                    "holds zeros in their place.")
                       .arg(data.unreadable.size())
                       .arg(data.marks.size())
                       .arg(MediaName(data.mediaCode));
    return data;
}

DamageReportData RescueDamageReport(const RescueReport& report) {
    DamageReportData data;
    data.mediaCode = (report.media != nullptr ? *report.media : DefaultMedia()).MediaCode;
    std::uint32_t pending = 0;
    for (const RescueStatus status : report.statuses) {
        data.marks.push_back(MarkOf(status));
        pending += data.marks.back() == SectorMark::RetryPending;
    }
    for (const std::uint32_t s : report.recoveredOnRetry) {
        if (s < data.marks.size()) {
            data.marks[s] = SectorMark::Recovered;
        }
    }
    data.unreadable = report.unreadable;
    data.files = FilesHit{report.files, report.fileSystemNote};
    data.summary = DamageReport::tr("%1 of %2 sectors recovered (%3 in this run), %4 unreadable, "
                                    "%5 failed with a retry pending, %6 not tried yet.")
                       .arg(report.good)
                       .arg(report.sectors)
                       .arg(report.recoveredThisRun)
                       .arg(report.unreadable.size())
                       .arg(pending)
                       .arg(report.notFinished - pending);
    return data;
}

std::optional<DamageReportData> ImageDamageReport(const std::string& imagePath,
                                                  const std::string& mapPath, Message& why) {
    const formats::ReadResult read =
        formats::ReadImageFile(PathFromUtf8(imagePath), &formats::PldFormat());
    if (!read.disk || read.disk->Medium() == nullptr) {
        why = read.messages.empty() ? Say(MessageId::NotAnImage) : read.messages.front();
        return std::nullopt;
    }
    const formats::DiskImage& disk = *read.disk;
    DamageReportData data;
    data.mediaCode = disk.Medium()->MediaCode;
    data.imagePath = QString::fromStdString(imagePath);
    data.label = QString::fromStdString(ImageVolumeLabel(imagePath));
    data.when = QDateTime::currentDateTime();
    const QString mediaName = MediaName(data.mediaCode);
    if (!mapPath.empty()) {
        std::string mapWhy;
        const auto map = ReadMapFile(PathFromUtf8(mapPath), disk.SectorCount(), &mapWhy);
        if (!map) {
            why = DamageReport::tr("The rescue map %1 cannot be used for %2: %3.")
                      .arg(QString::fromStdString(mapPath), data.imagePath,
                           QString::fromStdString(mapWhy))
                      .toStdString();
            return std::nullopt;
        }
        std::uint32_t bad = 0;
        std::uint32_t pending = 0;
        for (std::uint32_t s = 0; s < map->SectorCount(); ++s) {
            data.marks.push_back(MarkOf(map->At(s)));
            if (data.marks.back() != SectorMark::Good)
                data.unreadable.push_back(s);
            bad += data.marks.back() == SectorMark::Unreadable;
            pending += data.marks.back() == SectorMark::RetryPending;
        }
        const std::uint32_t good = map->Count(RescueStatus::Good);
        data.summary = DamageReport::tr("Rescue map %1: %2 of the %3 sectors of this %4 read, %5 "
                                        "unreadable, %6 failed with a retry pending, %7 not tried "
                                        "yet; the image holds what the rescue filled in for them.")
                           .arg(QFileInfo(QString::fromStdString(mapPath)).fileName())
                           .arg(good)
                           .arg(map->SectorCount())
                           .arg(mediaName)
                           .arg(bad)
                           .arg(pending)
                           .arg(map->SectorCount() - good - bad - pending);
        // The map records the digest of the sectors it holds as read: an image written since
        // (by another program, or saved again) no longer gives it.
        if (map->imageDigest && RecordedKindOfDigest(*map, disk.Bytes()) != *map->imageDigest)
            data.summary += QLatin1Char(' ') +
                            DamageReport::tr("The image has changed since the map was written: "
                                             "its sectors may not be the ones the map describes.");
    } else {
        data.marks.assign(disk.SectorCount(), SectorMark::Good);
        for (std::uint32_t s = 0; s < disk.SectorCount(); ++s) {
            const formats::SectorState status = disk.Status(s);
            if (status == formats::SectorState::Unreadable ||
                status == formats::SectorState::DataError) {
                data.marks[s] = SectorMark::Unreadable;
                data.unreadable.push_back(s);
            }
        }
        data.summary =
            data.unreadable.empty()
                ? DamageReport::tr("The image has no rescue map and marks none of the %1 sectors "
                                   "of this %2 as not read.")
                      .arg(disk.SectorCount())
                      .arg(mediaName)
                : DamageReport::tr("The image marks %1 of the %2 sectors of this %3 as not read "
                                   "from the disk; it holds no data for them.")
                      .arg(data.unreadable.size())
                      .arg(disk.SectorCount())
                      .arg(mediaName);
    }
    if (!data.unreadable.empty()) {
        fat::MemorySectorSource source(disk.Bytes(), data.unreadable);
        data.files = DescribeFilesHit(source, data.unreadable, disk.Medium());
    }
    return data;
}

DamageReport::DamageReport(const DamageReportData& data, QWidget* parent)
    : QDialog(parent), data_(data) {
    setObjectName(QStringLiteral("DamageReport"));
    setWindowTitle(tr("Unreadable Sectors"));

    Summary = new QLabel(data.summary, this);
    Summary->setObjectName(QStringLiteral("Summary"));
    Summary->setTextFormat(Qt::PlainText);
    Summary->setWordWrap(true);

    // The sectors, then what they held (paths come from the disk: plain text only).
    QStringList lines;
    const Geometry& geometry = GeometryOfCode(data.mediaCode);
    for (const std::uint32_t s : data.unreadable) {
        const SectorAddress at = SectorAddress::Of(s, geometry);
        lines << tr("sector %1 (cylinder %2, head %3, sector %4)")
                     .arg(at.lba)
                     .arg(at.cylinder)
                     .arg(at.head)
                     .arg(at.sector);
    }
    const std::vector<std::string> files = FilesHitText(data.files);
    if (!files.empty()) {
        lines << QString() << tr("What they held:");
        for (const std::string& line : files) {
            lines << QString::fromStdString(line);
        }
    }
    Details = new QPlainTextEdit(this);
    Details->setObjectName(QStringLiteral("Details"));
    Details->setReadOnly(true);
    Details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Details->setPlainText(lines.join(QLatin1Char('\n')));

    Grid = new SectorGrid(data.mediaCode, data.marks, this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(Grid);
    scroll->setMinimumWidth(Grid->width() + 24);
    scroll->setMinimumHeight(std::min(Grid->height() + 4, 360));
    scroll->setAlignment(Qt::AlignHCenter);

    auto* buttons = new QDialogButtonBox(this);
    BtnSavePicture = buttons->addButton(tr("&Save Picture..."), QDialogButtonBox::ActionRole);
    BtnSavePicture->setObjectName(QStringLiteral("BtnSavePicture"));
    BtnClose = buttons->addButton(tr("&Close"), QDialogButtonBox::AcceptRole);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    connect(BtnSavePicture, &QPushButton::clicked, this, &DamageReport::BtnSavePictureClick);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* details = new QVBoxLayout;
    details->addWidget(Details);
    auto* columns = new QHBoxLayout;
    columns->addLayout(details, 1);
    columns->addWidget(scroll);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Summary);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);
    // The whole picture and the longest lines where the screen has room for them.
    QSize wanted(Grid->width() + 560, Grid->height() + 110);
    if (const QScreen* screen = this->screen()) {
        wanted = wanted.boundedTo(screen->availableSize() - QSize(40, 60));
    }
    resize(wanted);
}

QString DamageReport::Text() const {
    return Summary->text() + QLatin1Char('\n') + Details->toPlainText();
}

QString DamageReport::SavePicture(const QString& path) {
    return Grid->SavePng(path, PictureCaption());
}

QStringList DamageReport::PictureCaption() const {
    const QString name = data_.imagePath.isEmpty() ? tr("Unsaved disk")
                                                   : QFileInfo(data_.imagePath).fileName();
    const QString label = data_.label.isEmpty() ? tr("no label") : tr("label %1").arg(data_.label);
    return {tr("%1, %2, %3").arg(name, label, data_.when.toString(Qt::ISODate)), data_.summary};
}

QString DamageReport::SuggestedPictureName() const {
    if (data_.imagePath.isEmpty())
        return QStringLiteral("picture.png");
    const QFileInfo image(data_.imagePath);
    return image.dir().filePath(image.completeBaseName() + QStringLiteral(".png"));
}

std::optional<QString> DamageReport::ChoosePictureFile() {
    QString path = QFileDialog::getSaveFileName(this, tr("Save Picture"), SuggestedPictureName(),
                                                tr("PNG pictures (*.png)"));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".png");
    }
    return path;
}

void DamageReport::BtnSavePictureClick() {
    const std::optional<QString> path = ChoosePictureFile();
    if (!path) {
        return;
    }
    const QString why = SavePicture(*path);
    if (!why.isEmpty()) {
        QMessageBox box(this);
        QtUserPort::PrepareBox(box, QtUserPort::BoxKind::Message,
                               tr("The picture was not saved to %1: %2").arg(*path, why));
        box.exec();
    }
}

}  // namespace pelidor::app
