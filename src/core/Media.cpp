#include "core/Media.h"

#include <algorithm>

namespace pelidor {
namespace {

// Each row's redundant columns agree with its geometry, the bands are in code order, one above
// the other, without overlap, and the rows after the first without a band have none either.
constexpr bool RowsAgree() {
    bool banded = true;
    for (std::size_t i = 0; i < MediaTable.size(); ++i) {
        const MediaEntry& m = MediaTable[i];
        if (m.MediaCode != i + 1 || m.SectorCount != m.DiskGeometry.Sectors() ||
            m.DiskGeometry.sectorBytes != kSectorSize ||
            m.Fat.SystemAreaSectors() >= m.SectorCount) {
            return false;
        }
        const bool hasBand = m.Detection.above != kNoSizeBand.above;
        if (hasBand && (!banded || (i > 0 && MediaTable[i - 1].Detection.above <
                                                 m.Detection.below))) {
            return false;
        }
        banded = hasBand;
    }
    return true;
}
static_assert(RowsAgree(), "a row of the media table contradicts itself or another row");

// Each row's controller parameters agree with its own data rate, and its interleave is the one
// the floppy driver lays down for its format gap (2 below 0x22).
constexpr int RateKbps(std::uint8_t rate) {
    constexpr int kRates[] = {500, 300, 250, 1000};
    return kRates[rate & 3];
}
constexpr bool ControllerAgrees() {
    for (const MediaEntry& m : MediaTable) {
        const int expectedInterleave = m.Controller.fmtGap < 0x22 ? 2 : 1;
        if (m.OwnDrive == DriveKind::kUnknown || RateKbps(m.Controller.rate) != m.DataRateKbps ||
            m.Controller.interleave != expectedInterleave) {
            return false;
        }
    }
    return true;
}
static_assert(ControllerAgrees(), "a row's controller parameters contradict its data rate");

bool Is525(DriveKind kind) { return kind == DriveKind::k525DD || kind == DriveKind::k525HD; }

std::span<const MediaEntry> replaced;

template <typename Name>
std::string ListText(Name name) {
    const std::span<const MediaEntry> media = KnownMedia();
    std::string text;
    for (std::size_t i = 0; i < media.size(); ++i) {
        if (i > 0) {
            text += i + 1 == media.size() ? " or " : ", ";
        }
        text += name(media[i]);
    }
    return text;
}

}  // namespace

std::span<const MediaEntry> KnownMedia() {
    return replaced.empty() ? std::span<const MediaEntry>(MediaTable) : replaced;
}

void ReplaceKnownMediaForTests(std::span<const MediaEntry> table) { replaced = table; }

const MediaEntry& DefaultMedia() { return MediaTable.front(); }

const MediaEntry* MediaByCode(int mediaCode) {
    for (const MediaEntry& m : KnownMedia()) {
        if (m.MediaCode == mediaCode) {
            return &m;
        }
    }
    return nullptr;
}

const MediaEntry* MediaByByteSize(std::uint64_t bytes) {
    for (const MediaEntry& m : KnownMedia()) {
        if (m.Bytes() == bytes) {
            return &m;
        }
    }
    return nullptr;
}

bool MediaNameIsKnown(std::string_view name) {
    const std::span<const MediaEntry> media = KnownMedia();
    return std::any_of(media.begin(), media.end(),
                       [&](const MediaEntry& m) { return name == m.MediaName; });
}

const MediaEntry* MediaByOptionName(std::string_view name) {
    for (const MediaEntry& m : KnownMedia()) {
        if (name == m.OptionName) {
            return &m;
        }
    }
    return nullptr;
}

const Geometry& GeometryOfCode(int mediaCode) {
    const MediaEntry* media = MediaByCode(mediaCode);
    return (media != nullptr ? *media : DefaultMedia()).DiskGeometry;
}

const MediaEntry* MediaForDiskSize(std::int64_t size) {
    for (const MediaEntry& m : KnownMedia()) {
        if (m.Detection.Holds(size)) {
            return static_cast<std::uint64_t>(size) > m.Bytes() ? nullptr : &m;
        }
    }
    return nullptr;
}

const MediaEntry* MediaOfParameterBlock(const DiskEvidence& disk) {
    if (disk.totalSectors && disk.sectorsPerTrack && disk.heads) {
        for (const MediaEntry& m : KnownMedia()) {
            const Geometry& g = m.DiskGeometry;
            if (g.Sectors() == *disk.totalSectors && g.sectorsPerTrack == *disk.sectorsPerTrack &&
                g.heads == *disk.heads) {
                return &m;
            }
        }
    }
    return nullptr;
}

const MediaEntry* MediaOfDisk(const DiskEvidence& disk) {
    const MediaEntry* found = MediaOfParameterBlock(disk);
    if (found == nullptr && disk.dataBytes) {
        found = MediaForDiskSize(*disk.dataBytes);
    }
    const MediaEntry* ofDevice = disk.deviceBytes ? MediaByByteSize(*disk.deviceBytes) : nullptr;
    if (found == nullptr && !disk.totalSectors && disk.mediaByte && *disk.mediaByte >= 0xFC &&
        ofDevice != nullptr && ofDevice->Fat.mediaByte == *disk.mediaByte) {
        found = ofDevice;
    }
    if (found != nullptr && ofDevice != nullptr && ofDevice->Bytes() != found->Bytes()) {
        return ofDevice;
    }
    return found;
}

bool DriveTakes(DriveKind drive, const MediaEntry& media) {
    if (drive == DriveKind::kUnknown) {
        return true;
    }
    // Within a form factor the kinds are in order of density.
    return Is525(drive) == Is525(media.OwnDrive) && media.OwnDrive <= drive;
}

std::vector<const MediaEntry*> MediaForDrive(DriveKind drive) {
    std::vector<const MediaEntry*> media;
    for (const MediaEntry& m : KnownMedia()) {
        if (DriveTakes(drive, m)) {
            media.push_back(&m);
        }
    }
    return media;
}

ControllerFormat ControllerFormatIn(const MediaEntry& media, DriveKind drive) {
    ControllerFormat format = media.Controller;
    if (drive == DriveKind::k525HD && media.OwnDrive == DriveKind::k525DD) {
        format.gap = 0x23;
        format.rate = 0x01;
        format.stretch |= 1;
    }
    return format;
}

std::vector<int> FormattedTrackOrder(const MediaEntry& media, int cylinder, int head) {
    const int sectors = media.DiskGeometry.sectorsPerTrack;
    std::vector<int> order(static_cast<std::size_t>(sectors), 0);
    if (sectors == 0) {
        return order;
    }
    const int headShift = (sectors + 5) / 6;
    const int trackShift = 2 * headShift + 3;
    const int interleave = std::max<int>(1, media.Controller.interleave);
    int place = (trackShift * cylinder + headShift * head) % sectors;
    for (int sector = 1; sector <= sectors; ++sector) {
        order[static_cast<std::size_t>(place)] = sector;
        if (sector == sectors) {
            break;
        }
        place = (place + interleave) % sectors;
        while (order[static_cast<std::size_t>(place)] != 0) {
            place = (place + 1) % sectors;
        }
    }
    return order;
}

std::uint32_t MostSectorsOfAnyMedium() {
    std::uint32_t most = 0;
    for (const MediaEntry& m : KnownMedia()) {
        most = std::max<std::uint32_t>(most, m.SectorCount);
    }
    return most;
}

std::string MediaSizeNamesText() {
    return ListText([](const MediaEntry& m) { return m.SizeName; });
}

std::string MediaOptionNamesText() {
    return ListText([](const MediaEntry& m) { return m.OptionName; });
}

}  // namespace pelidor
