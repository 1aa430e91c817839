// The one reader of a FAT boot sector's parameter block. Two rules use it, and each keeps
// its own range of accepted values and its own words for a refusal:
//
// BootSectorRule::DriveSize: what the drive's size is read from (the data area a system
// reports for the disk). At least 36 bytes. Refused, in this order: fewer than 36 bytes;
// no jump instruction; bytes per sector not a power of two from 128 to 4096; sectors per
// cluster not a power of two; no reserved sector; no FAT copy; no root entries or no FAT
// sectors (one refusal: "not a FAT12 or FAT16 file system"); media byte not F0 or F8-FF; no
// sectors; the areas before the data do not fit the disk; no data cluster. FAT16 passes.
//
// BootSectorRule::Volume: what FatVolume reads a FAT12 file system by. Refused, in this
// order: fewer than 36 bytes; no jump instruction; bytes per sector not 512; sectors per
// cluster not a power of two from 1 to 128; no reserved sector; FAT copies not 1 or 2; no
// root entries; no sectors; no FAT sectors; media byte not F0 or F8-FF; the areas before
// the data do not fit the disk; no data cluster; 4085 or more clusters (not FAT12); a FAT
// too small for its clusters; more sectors than the source holds.
//
// All arithmetic is in 64 bits (the fields are at most 32 bits), so no field overflows it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace pelidor::fat {

enum class BootSectorRule { DriveSize, Volume };

// The boot sector's parameters, checked: every area lies inside totalSectors.
struct FatLayout {
    std::uint32_t bytesPerSector = 0;     // 128..4096, a power of two (Volume: 512)
    std::uint32_t sectorsPerCluster = 0;  // 1..128, a power of two
    std::uint32_t reservedSectors = 0;    // >= 1; sector 0 is the boot sector
    std::uint32_t fatCount = 0;           // >= 1 (Volume: 1 or 2)
    std::uint32_t sectorsPerFat = 0;      // >= 1 (Volume: enough for clusterCount + 2 entries)
    std::uint32_t rootEntries = 0;        // >= 1
    std::uint32_t totalSectors = 0;       // (Volume: <= the source's sector count)
    std::uint8_t mediaByte = 0;           // F0 or F8-FF
    std::uint32_t rootSectors = 0;        // rootEntries x 32 bytes, in whole sectors
    std::uint32_t firstRootSector = 0;    // reserved + FAT copies
    std::uint32_t firstDataSector = 0;    // < totalSectors
    std::uint32_t clusterCount = 0;       // >= 1 (Volume: at most 4084); clusters 2 .. count + 1

    std::uint32_t FirstFatSector(std::uint32_t copy) const {  // copy 0 or 1
        return reservedSectors + copy * sectorsPerFat;
    }
    std::uint32_t ClusterBytes() const { return sectorsPerCluster * bytesPerSector; }
    // The first sector of `cluster` (2 .. clusterCount + 1).
    std::uint32_t ClusterSector(std::uint32_t cluster) const {
        return firstDataSector + (cluster - 2) * sectorsPerCluster;
    }
    // One past the last sector of the last cluster (<= totalSectors).
    std::uint32_t DataEnd() const { return firstDataSector + clusterCount * sectorsPerCluster; }
    // clusters x sectors per cluster x bytes per sector, as GetDiskFreeSpace reports it.
    std::int64_t DataBytes() const {
        return std::int64_t{clusterCount} * sectorsPerCluster * bytesPerSector;
    }
    // Where the root directory starts, in bytes from the start of sector 0.
    std::uint64_t RootDirOffset() const {
        return std::uint64_t{firstRootSector} * bytesPerSector;
    }
};

// Checks the parameter block at the start of `boot` by `rule` (see above); under Volume the
// file system must fit `sourceSectors`. nullopt when refused; `why` names the first check
// that fails.
std::optional<FatLayout> ParseBootSector(
    std::span<const std::uint8_t> boot, BootSectorRule rule,
    std::uint32_t sourceSectors = std::numeric_limits<std::uint32_t>::max(),
    std::string* why = nullptr);

}  // namespace pelidor::fat
