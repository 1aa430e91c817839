/*
 * Builds and reads the in-memory floppy that the image formats share. The factories pass a
 * geometry through one size check, then set up the sector bytes and the status table together, so
 * the two agree in length. The accessors rely on that: they test an lba against the status table
 * alone and then cut the sector out of the byte buffer. A refused geometry and a failed allocation
 * both come back as nullopt.
 */
#include "formats/DiskImage.h"

#include <algorithm>
#include <new>

namespace pelidor::formats {

namespace {

// The sectors of a disk of `geometry`; nullopt when a field is 0 or the disk would hold more
// than kMaxDiskBytes. In 64 bits: no factor is wider than 16 bits, so nothing wraps.
std::optional<std::uint64_t> SectorsOf(const Geometry& geometry) {
    if (geometry.cylinders == 0 || geometry.heads == 0 || geometry.sectorsPerTrack == 0 ||
        geometry.sectorBytes == 0) {
        return std::nullopt;
    }
    // 80 cylinders, 2 heads and 18 sectors a track give 2880 sectors; times 512 that is 1474560
    // bytes, well under the limit of 67108864.
    const std::uint64_t sectors =
        std::uint64_t{geometry.cylinders} * geometry.heads * geometry.sectorsPerTrack;
    if (sectors * geometry.sectorBytes > kMaxDiskBytes) {
        return std::nullopt;
    }
    return sectors;
}

}  // namespace

std::optional<DiskImage> DiskImage::Blank(const Geometry& geometry, std::uint16_t dataRateKbps) {
    const auto sectors = SectorsOf(geometry);
    if (!sectors) {
        return std::nullopt;
    }
    DiskImage disk;
    disk.geometry_ = geometry;
    disk.dataRateKbps_ = dataRateKbps;
    // A failed allocation becomes nullopt here, and the half-built disk is dropped with it.
    try {
        disk.bytes_.assign(static_cast<std::size_t>(*sectors * geometry.sectorBytes), 0);
        disk.status_.assign(static_cast<std::size_t>(*sectors), SectorState::Good);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return disk;
}

std::optional<DiskImage> DiskImage::Blank(const MediaEntry& medium) {
    return Blank(medium.DiskGeometry, medium.DataRateKbps);
}

std::optional<DiskImage> DiskImage::FromSectors(const Geometry& geometry,
                                                std::uint16_t dataRateKbps,
                                                std::vector<std::uint8_t>&& sectors) {
    const auto count = SectorsOf(geometry);
    // The size must match exactly, neither short nor long, because Sector() computes offsets into
    // the buffer without looking at its length.
    if (!count || sectors.size() != *count * geometry.sectorBytes) {
        return std::nullopt;
    }
    DiskImage disk;
    disk.geometry_ = geometry;
    disk.dataRateKbps_ = dataRateKbps;
    try {
        disk.status_.assign(static_cast<std::size_t>(*count), SectorState::Good);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // The move comes after the last step that can fail, so a caller whose call is refused still
    // has its bytes.
    disk.bytes_ = std::move(sectors);
    return disk;
}

std::optional<DiskImage> DiskImage::FromSectors(const MediaEntry& medium,
                                                std::vector<std::uint8_t>&& sectors) {
    // std::move only passes the reference on; the other overload takes the bytes once it has
    // accepted them.
    return FromSectors(medium.DiskGeometry, medium.DataRateKbps, std::move(sectors));
}

const MediaEntry* DiskImage::Medium() const {
    for (const MediaEntry& m : KnownMedia()) {
        // Only the geometry is compared; the disk's data rate plays no part in the match.
        if (m.DiskGeometry == geometry_) {
            return &m;
        }
    }
    return nullptr;
}

std::span<const std::uint8_t> DiskImage::Sector(std::uint32_t lba) const {
    // The status table has one entry per sector, so its size is the bound: on a disk of 2880
    // sectors, lba 2879 is the last one accepted.
    if (lba >= status_.size()) {
        return {};
    }
    return std::span<const std::uint8_t>(bytes_).subspan(std::size_t{lba} * SectorBytes(),
                                                         SectorBytes());
}

std::span<std::uint8_t> DiskImage::Sector(std::uint32_t lba) {
    if (lba >= status_.size()) {
        return {};
    }
    return std::span<std::uint8_t>(bytes_).subspan(std::size_t{lba} * SectorBytes(), SectorBytes());
}

SectorState DiskImage::Status(std::uint32_t lba) const {
    return lba < status_.size() ? status_[lba] : SectorState::Unreadable;
}

void DiskImage::SetStatus(std::uint32_t lba, SectorState status) {
    if (lba < status_.size()) {
        status_[lba] = status;
    }
}

bool DiskImage::AllGood() const {
    // Deleted counts against the disk too, although its bytes were read correctly, because the
    // mark itself would be lost.
    return std::all_of(status_.begin(), status_.end(),
                       [](SectorState s) { return s == SectorState::Good; });
}

const char* SectorStateName(SectorState status) {
    switch (status) {
        case SectorState::Good:
            return "Good";
        case SectorState::Unreadable:
            return "Unreadable";
        case SectorState::DataError:
            return "DataError";
        case SectorState::Deleted:
            return "Deleted";
    }
    // Reached only by a value outside the enum. Without a default label, a compiler can warn when
    // a new state has no case.
    return "?";
}

}  // namespace pelidor::formats
