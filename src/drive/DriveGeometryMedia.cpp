/*
 * Identifies a floppy medium in two steps: the reported type and sector size only admit or reject
 * the drive, then the first table entry with the same cylinders, heads and sectors per track is
 * the answer.
 */
#include "drive/DriveGeometryMedia.h"

namespace pelidor::platform {

const MediaEntry* MediaOfDriveGeometry(int mediaType, std::int64_t cylinders,
                                       std::uint32_t heads, std::uint32_t sectorsPerTrack,
                                       std::uint32_t bytesPerSector) {
    switch (static_cast<WindowsMediaType>(mediaType)) {
        case WindowsMediaType::kF5_1Pt2_512:
        case WindowsMediaType::kF3_1Pt44_512:
        case WindowsMediaType::kF3_2Pt88_512:
        case WindowsMediaType::kF3_720_512:
        case WindowsMediaType::kF5_360_512:
        case WindowsMediaType::kF5_320_512:
        case WindowsMediaType::kF5_180_512:
        case WindowsMediaType::kF5_160_512:
            break;
        default:
            return nullptr;
    }
    if (bytesPerSector != kSectorSize) {
        return nullptr;
    }
    for (const MediaEntry& m : KnownMedia()) {
        const Geometry& g = m.DiskGeometry;
        // The table's numbers are widened instead of the reported cylinders being narrowed, so a
        // count of 4294967376 (2^32 + 80) cannot pass for 80.
        if (std::int64_t{g.cylinders} == cylinders && std::uint32_t{g.heads} == heads &&
            std::uint32_t{g.sectorsPerTrack} == sectorsPerTrack) {
            return &m;
        }
    }
    return nullptr;
}

}  // namespace pelidor::platform
