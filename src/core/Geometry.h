// The physical layout of a floppy disk, and the address of one of its sectors as a drive
// names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelidor {

// The bytes of one sector of every medium the program knows, and of an image file's payload.
inline constexpr std::size_t kSectorSize = 512;

// Cylinders, heads and sectors a track; logical sectors run round a track, then on to the next
// head, then to the next cylinder. Every field of a disk's geometry is at least 1.
struct Geometry {
    std::uint16_t cylinders;
    std::uint8_t heads;
    std::uint16_t sectorsPerTrack;
    std::uint16_t sectorBytes;

    constexpr std::uint32_t SectorsPerCylinder() const {
        return std::uint32_t{heads} * sectorsPerTrack;
    }
    constexpr std::uint32_t Sectors() const { return cylinders * SectorsPerCylinder(); }

    bool operator==(const Geometry&) const = default;
};

// Logical sector `lba` of a disk as cylinder, head and sector in its track (counted from 1,
// as drives count them). A geometry field of 0 is taken as 1, so no address divides by 0.
struct SectorAddress {
    std::uint32_t lba = 0;
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t sector = 1;

    static SectorAddress Of(std::uint32_t lba, const Geometry& geometry);
    // The logical sector of cylinder/head/sector on `geometry`: the inverse of Of() for every
    // address inside the geometry. `sector` 0 is taken as 1.
    static std::uint32_t Lba(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector,
                             const Geometry& geometry);

    // "sector N (cylinder C, head H, sector S)": how a report lists one sector.
    std::string Text() const;

    bool operator==(const SectorAddress&) const = default;
};

}  // namespace pelidor
