#include "app/SectorGrid.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <span>

#include "app/CommandSupport.h"
#include "sys/FileReplace.h"
#include "core/Media.h"

namespace pelidor::app {
namespace {

// Sizes in pixels: a cell with its one-pixel grid line, the margin with the cylinder
// numbers, the gap between the heads and the legend's height.
constexpr int kCellW = 12;
constexpr int kCellH = 7;
constexpr int kLeft = 34;
constexpr int kTop = 22;
constexpr int kHeadGap = 16;
constexpr int kLegend = 30;
constexpr int kMargin = 8;

}  // namespace

QColor SectorMarkColour(SectorMark mark) {
    switch (mark) {
        case SectorMark::Good:
            return QColor(0x2e, 0x9e, 0x44);
        case SectorMark::Recovered:
            return QColor(0xf2, 0xb1, 0x1b);
        case SectorMark::Unreadable:
            return QColor(0xd6, 0x1f, 0x1f);
        case SectorMark::RetryPending:
            return QColor(0x6a, 0x3d, 0x9a);
        case SectorMark::NotTried:
            break;
    }
    return QColor(0xc8, 0xc8, 0xc8);
}

SectorGrid::SectorGrid(int mediaCode, std::vector<SectorMark> marks, QWidget* parent)
    : QWidget(parent), mediaCode_(mediaCode), marks_(std::move(marks)) {
    setObjectName(QStringLiteral("SectorGrid"));
    setFixedSize(sizeHint());
}

std::uint32_t SectorGrid::SectorsPerTrack() const {
    return GeometryOfCode(mediaCode_).sectorsPerTrack;
}

std::uint32_t SectorGrid::Cylinders() const {
    return GeometryOfCode(mediaCode_).cylinders;
}

int SectorGrid::Heads() const {
    return GeometryOfCode(mediaCode_).heads;
}

std::uint32_t SectorGrid::Sectors() const {
    return GeometryOfCode(mediaCode_).Sectors();
}

QFont SectorGrid::LabelFont() const {
    QFont labelFont = font();
    labelFont.setPixelSize(10);
    return labelFont;
}

std::vector<std::pair<SectorMark, QString>> SectorGrid::LegendEntries() {
    return {{SectorMark::Good, tr("good")},
            {SectorMark::Recovered, tr("recovered on retry")},
            {SectorMark::Unreadable, tr("unreadable")},
            {SectorMark::RetryPending, tr("failed, retry pending")},
            {SectorMark::NotTried, tr("not tried")}};
}

int SectorGrid::LegendWidth() const {
    const QFontMetrics metrics(LabelFont());
    int width = 0;
    for (const auto& entry : LegendEntries()) {
        width += 16 + metrics.horizontalAdvance(entry.second) + 18;
    }
    return width;
}

QSize SectorGrid::sizeHint() const {
    const int track = static_cast<int>(SectorsPerTrack()) * kCellW + 1;
    const int grid = Heads() * track + (Heads() - 1) * kHeadGap;
    return QSize(kLeft + std::max(grid, LegendWidth()) + kMargin,
                 kTop + static_cast<int>(Cylinders()) * kCellH + 1 + kLegend);
}

QRect SectorGrid::CellRect(std::uint32_t sector) const {
    const SectorAddress at = SectorAddress::Of(sector, GeometryOfCode(mediaCode_));
    const auto cylinder = static_cast<int>(at.cylinder);
    const auto head = static_cast<int>(at.head);
    const auto inTrack = static_cast<int>(at.sector - 1);
    const int track = static_cast<int>(SectorsPerTrack()) * kCellW + 1;
    const int x = kLeft + head * (track + kHeadGap) + inTrack * kCellW + 1;
    const int y = kTop + cylinder * kCellH + 1;
    return QRect(x, y, kCellW - 1, kCellH - 1);
}

QImage SectorGrid::Render() const {
    const QSize size = sizeHint();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(LabelFont());
    p.setPen(Qt::black);

    const std::uint32_t spt = SectorsPerTrack();
    const int track = static_cast<int>(spt) * kCellW + 1;
    for (int head = 0; head < Heads(); ++head) {
        const int x = kLeft + head * (track + kHeadGap);
        p.drawText(QRect(x, 2, track, kTop - 6), Qt::AlignCenter, tr("head %1").arg(head));
    }
    for (std::uint32_t s = 0; s < Sectors(); ++s) {
        const SectorMark mark = s < marks_.size() ? marks_[s] : SectorMark::NotTried;
        p.fillRect(CellRect(s), SectorMarkColour(mark));  // the white around it is the grid
    }
    for (std::uint32_t c = 0; c < Cylinders(); c += 10) {
        const int y = kTop + static_cast<int>(c) * kCellH;
        p.drawText(QRect(0, y - 2, kLeft - 4, 12), Qt::AlignRight | Qt::AlignTop,
                   QString::number(c));
    }

    // The legend: a swatch and its word for each mark.
    const int legendY = kTop + static_cast<int>(Cylinders()) * kCellH + 10;
    int x = kLeft;
    for (const auto& [mark, word] : LegendEntries()) {
        p.fillRect(QRect(x, legendY, 12, 12), SectorMarkColour(mark));
        // The word's room is what the painter draws it in, so a long word never runs under
        // the next swatch.
        QRect drawn;
        p.drawText(QRect(x + 16, legendY - 1, 1000, 14), Qt::AlignLeft | Qt::AlignVCenter, word,
                   &drawn);
        x += 16 + drawn.width() + 18;
    }
    return image;
}

QString SectorGrid::SavePng(const QString& path, const QStringList& caption) const {
    QImage picture = Render();
    if (!caption.isEmpty()) {
        const QString text = caption.join(QLatin1Char('\n'));
        const int margin = 6;
        const QFontMetrics metrics(LabelFont());
        const QRect room(margin, margin, picture.width() - 2 * margin, 1 << 16);
        const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap, text);
        const int top = needed.height() + 2 * margin;
        QImage captioned(picture.width(), picture.height() + top, QImage::Format_RGB32);
        captioned.fill(Qt::white);
        QPainter p(&captioned);
        p.setFont(LabelFont());
        p.setPen(Qt::black);
        p.drawText(QRect(margin, margin, room.width(), needed.height()), Qt::TextWordWrap, text);
        p.drawImage(0, top, picture);
        p.end();
        picture = captioned;
        picture.setText(QStringLiteral("Description"), text);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        return tr("The picture could not be made.");
    }
    const auto data = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    const ReplaceResult result = ReplaceFileContents(PathFromUtf8(path.toStdString()), {data});
    return result.Ok ? QString() : QString::fromStdString(result.Error);
}

void SectorGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Render());
}

}  // namespace pelidor::app
