#include "app/ImageHashes.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "sys/SectorHashes.h"
#include "sys/Utf8Path.h"
#include "engine/RescueMap.h"

namespace pelidor::app {

std::optional<ImageHashesData> HashImage(const std::string& imagePath, Message& why) {
    const formats::ReadResult read =
        formats::ReadImageFile(sys::PathFromUtf8(imagePath), &formats::PldFormat());
    if (!read.disk) {
        why = read.messages.empty() ? Message() : read.messages.front();
        return std::nullopt;
    }
    std::string hashWhy;
    const auto hashes = sys::HashSectors(read.disk->Bytes(), &hashWhy);
    if (!hashes) {
        why = ImageHashesWindow::tr("The checksums could not be computed: %1.")
                  .arg(QString::fromStdString(hashWhy))
                  .toStdString();
        return std::nullopt;
    }
    ImageHashesData data;
    data.imagePath = QString::fromStdString(imagePath);
    data.sha256 = QString::fromStdString(hashes->sha256);
    data.md5 = QString::fromStdString(hashes->md5);
    data.sha1 = QString::fromStdString(hashes->sha1);
    data.crc32 = QString::fromStdString(hashes->crc32);

    // The sums are of the bytes as they are; sectors nobody read are said under them.
    std::uint32_t marked = 0;
    for (std::uint32_t s = 0; s < read.disk->SectorCount(); ++s)
        marked += read.disk->Status(s) == formats::SectorState::Unreadable ||
                  read.disk->Status(s) == formats::SectorState::DataError;
    QStringList notes;
    if (marked != 0)
        notes << ImageHashesWindow::tr("The image marks %1 sector/s as not read from the disk; "
                                       "the sums are of what it holds in their place.")
                     .arg(marked);
    const std::string mapPath = imagePath + ".map";
    std::error_code ec;
    if (std::filesystem::is_regular_file(sys::PathFromUtf8(mapPath), ec)) {
        std::string mapWhy;
        const auto map = ReadMapFile(sys::PathFromUtf8(mapPath), read.disk->SectorCount(), &mapWhy);
        const QString mapName = QFileInfo(QString::fromStdString(mapPath)).fileName();
        if (!map)
            notes << ImageHashesWindow::tr("Its rescue map %1 cannot be read (%2): it may say that "
                                           "some sectors were never read.")
                         .arg(mapName, QString::fromStdString(mapWhy));
        else if (const std::uint32_t notRead =
                     map->SectorCount() - map->Count(RescueStatus::Good);
                 notRead != 0)
            notes << ImageHashesWindow::tr("Its rescue map %1 holds %2 sector/s as not read: the "
                                           "sums are of what the rescue filled in for them.")
                         .arg(mapName)
                         .arg(notRead);
    }
    data.note = notes.join(QLatin1Char('\n'));
    return data;
}

ImageHashesWindow::ImageHashesWindow(const ImageHashesData& data, QWidget* parent)
    : QDialog(parent), data_(data) {
    setObjectName(QStringLiteral("ImageHashesWindow"));
    setWindowTitle(tr("Image Hashes"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* name = new QLabel(tr("The sectors of %1, as a bare sector image:")
                                .arg(QFileInfo(data.imagePath).fileName()),
                            this);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    auto field = [this](const char* objectName, const QString& value) {
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(QString::fromLatin1(objectName));
        edit->setReadOnly(true);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(value) + 16);
        return edit;
    };
    Sha256 = field("Sha256", data.sha256);
    Md5 = field("Md5", data.md5);
    Sha1 = field("Sha1", data.sha1);
    Crc32 = field("Crc32", data.crc32);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("SHA-256"), Sha256);
    form->addRow(QStringLiteral("MD5"), Md5);
    form->addRow(QStringLiteral("SHA-1"), Sha1);
    form->addRow(QStringLiteral("CRC-32"), Crc32);

    Note = new QLabel(data.note, this);
    Note->setObjectName(QStringLiteral("Note"));
    Note->setTextFormat(Qt::PlainText);
    Note->setWordWrap(true);
    Note->setVisible(!data.note.isEmpty());

    auto* buttons = new QDialogButtonBox(this);
    BtnCopy = buttons->addButton(tr("&Copy to Clipboard"), QDialogButtonBox::ActionRole);
    BtnCopy->setObjectName(QStringLiteral("BtnCopy"));
    BtnClose = buttons->addButton(tr("&Close"), QDialogButtonBox::RejectRole);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    connect(BtnCopy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(Text()); });
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addLayout(form);
    layout->addWidget(Note);
    layout->addWidget(buttons);
}

QString ImageHashesWindow::Text() const {
    QStringList lines{data_.imagePath,
                      QStringLiteral("SHA-256  ") + data_.sha256,
                      QStringLiteral("MD5      ") + data_.md5,
                      QStringLiteral("SHA-1    ") + data_.sha1,
                      QStringLiteral("CRC-32   ") + data_.crc32};
    if (!data_.note.isEmpty())
        lines << data_.note;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace pelidor::app
