// Which medium a drive's geometry is, as Windows reports it (IOCTL_DISK_GET_DRIVE_GEOMETRY:
// a MEDIA_TYPE and the cylinders, heads, sectors a track and bytes a sector). Pure, so that
// every system builds and tests it; WindowsPlatform asks the drive.
#pragma once

#include <cstdint>

#include "core/Media.h"

namespace pelidor::platform {

// The floppy values of winioctl.h's MEDIA_TYPE (WindowsPlatform.cpp checks them against the
// system's header).
enum class WindowsMediaType : int {
    kUnknown = 0,
    kF5_1Pt2_512 = 1,
    kF3_1Pt44_512 = 2,
    kF3_2Pt88_512 = 3,
    kF3_20Pt8_512 = 4,
    kF3_720_512 = 5,
    kF5_360_512 = 6,
    kF5_320_512 = 7,
    kF5_320_1024 = 8,
    kF5_180_512 = 9,
    kF5_160_512 = 10,
    kRemovableMedia = 11,
    kFixedMedia = 12,
};

// The medium of a drive whose geometry the system reports. A floppy media type of 512-byte
// sectors says it is a floppy; the geometry's numbers say which medium, since the type alone
// does not (a DMF disk is F3_1Pt44_512 with 21 sectors a track, 80 or 82 cylinders). nullptr
// for a type that is no floppy of 512-byte sectors and for a geometry no medium has.
const MediaEntry* MediaOfDriveGeometry(int mediaType, std::int64_t cylinders,
                                       std::uint32_t heads, std::uint32_t sectorsPerTrack,
                                       std::uint32_t bytesPerSector);

}  // namespace pelidor::platform
