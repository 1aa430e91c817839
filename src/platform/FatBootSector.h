// The FAT boot sector's parameter block, checked field by field, and the drive size that the
// system reports for it (the data area: clusters x sectors per cluster x bytes per sector).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Platform.h"

namespace pelidor::platform {

struct FatGeometry {
    std::uint32_t bytesPerSector = 0;     // 128..4096, a power of two
    std::uint32_t sectorsPerCluster = 0;  // 1..128, a power of two
    std::uint32_t reservedSectors = 0;    // >= 1
    std::uint32_t fatCount = 0;           // >= 1
    std::uint32_t rootEntries = 0;        // >= 1
    std::uint32_t totalSectors = 0;
    std::uint32_t sectorsPerFat = 0;      // >= 1
    std::uint32_t rootDirSectors = 0;
    std::uint32_t firstRootDirSector = 0;  // reserved + FATs x FAT size
    std::uint32_t firstDataSector = 0;     // < totalSectors
    std::uint32_t clusterCount = 0;        // >= 1

    // clusters x sectors per cluster x bytes per sector, as GetDiskFreeSpace reports it.
    std::int64_t DataBytes() const {
        return std::int64_t{clusterCount} * sectorsPerCluster * bytesPerSector;
    }
    std::uint64_t RootDirOffset() const {
        return std::uint64_t{firstRootDirSector} * bytesPerSector;
    }
};

// Reads the parameter block from the first bytes of a boot sector (at least 36 are needed).
// nullopt when any field is out of range or the areas do not fit the disk; `why` names it.
std::optional<FatGeometry> ParseFatBootSector(std::span<const std::uint8_t> sector,
                                              std::string* why = nullptr);

// Reads the boot sector at the start of `drive` and returns the drive size. On failure
// `error` says why: kNotFormatted when the sector cannot be read or holds no valid FAT
// parameter block.
std::optional<std::int64_t> DiskSizeThroughDrive(RawDrive& drive, OsError* error);

// The drive index (0 for A:, 1 for B:) named by the first letter of a path such as "A:\" or
// a search pattern such as "A:*.*"; -1 when it names neither.
int DriveIndexOfPath(const std::string& path);

}  // namespace pelidor::platform
