// The media table: every fact the program knows about each floppy medium, in one row per
// medium. Whatever the program needs of a medium (its names, its geometry, how to format it,
// how its drive turns, which drive size detection takes for it) is read from its row; adding
// a medium is adding a row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry.h"

namespace pelidor {

// What a DOS format writes on the medium besides the table's geometry and sectors per
// cluster: one reserved sector (the boot sector), two FATs, then the root directory.
struct FatDefaults {
    std::uint16_t rootEntries;    // 32 bytes each
    std::uint8_t mediaByte;       // the BPB's media descriptor, also FAT entry 0
    std::uint16_t sectorsPerFat;  // of each of the two FATs

    static constexpr std::uint32_t kReservedSectors = 1;
    static constexpr std::uint32_t kFats = 2;
    static constexpr std::uint32_t kDirectoryEntryBytes = 32;

    // The first sector of the root directory.
    constexpr std::uint32_t RootDirectorySector() const {
        return kReservedSectors + kFats * sectorsPerFat;
    }
    // The sectors from the boot sector to the end of the root directory.
    constexpr std::uint32_t SystemAreaSectors() const {
        return RootDirectorySector() + rootEntries * kDirectoryEntryBytes / kSectorSize;
    }
};

// The drive sizes media detection takes for a medium: the data area the system reports,
// strictly more than `above` and strictly less than `below`.
struct SizeBand {
    std::int64_t above;
    std::int64_t below = std::numeric_limits<std::int64_t>::max();

    constexpr bool Holds(std::int64_t size) const { return size > above && size < below; }
};

// The kind of drive a medium is made for. A drive takes the media of its own kind and those
// of the lower densities of its own form factor (DriveTakes).
enum class DriveKind : std::uint8_t {
    kUnknown,  // a drive that does not say (a virtual floppy, a USB stick): every medium
    k525DD,    // 5.25-inch, 40 tracks, 250 kbit/s (360KB)
    k525HD,    // 5.25-inch, 80 tracks, 360 rpm (1.2MB)
    k35DD,     // 3.5-inch 720KB
    k35HD,     // 3.5-inch 1.44MB
    k35ED,     // 3.5-inch 2.88MB
};

// What the PC floppy controller needs to read, write and format the medium in its own drive,
// as the Linux floppy driver's geometry (struct floppy_struct) holds it: sectors, heads and
// tracks come from the row's geometry, the rest from here.
struct ControllerFormat {
    std::uint8_t gap;      // the read/write gap (GPL)
    std::uint8_t rate;     // data rate code (0 500, 1 300, 2 250, 3 1000 kbit/s); 0x40
                           // perpendicular recording (ED)
    std::uint8_t spec1;    // step rate and head unload time
    std::uint8_t fmtGap;   // the gap a format writes between sectors
    std::uint8_t stretch;  // 1: double stepping (a 40-track medium in an 80-track drive)
    // The sector interleave a format lays down: 2 for DMF, whose short gaps leave the
    // controller no time to read consecutive sectors in one turn. The floppy driver formats
    // with interleave 2 exactly when fmtGap < 0x22 (Media.cpp checks every row against it).
    std::uint8_t interleave;
};

struct MediaEntry {
    std::uint8_t MediaCode;          // the image header's code
    const char* MediaName;           // the image header's name, "1.44MB 3.5 Disk"
    std::uint16_t SectorCount;       // DiskGeometry.Sectors()
    std::uint8_t SectorsPerCluster;  // of a DOS format
    const char* SizeName;            // how a message names the medium among others: "1.44MB"
    const char* OptionName;          // pelidor-cli's --media spelling: "1.44M"
    Geometry DiskGeometry;
    std::uint16_t DataRateKbps;  // the controller's data rate for the medium in its own drive
    std::uint16_t Rpm;           // how fast the medium's own drive turns it
    FatDefaults Fat;
    SizeBand Detection;
    DriveKind OwnDrive = DriveKind::kUnknown;  // the drive the medium is made for
    // The controller's parameters in that drive (the floppy driver's d360, h1200, D720, H1440,
    // H1680, H1722, E2880; the DOS 1.x media as d360 with their own sectors and heads).
    ControllerFormat Controller{};

    std::size_t Bytes() const { return std::size_t{SectorCount} * kSectorSize; }
};

// A band no drive size falls in: the media beside the first four are known by their own
// geometry (MediaOfDisk), never by the size of their data area.
inline constexpr SizeBand kNoSizeBand{std::numeric_limits<std::int64_t>::max()};

// The media, in code order (MediaTable[code - 1]). The first four keep the bands that pick them
// by the data area's size; a row's bands never overlap another's.
inline constexpr std::array<MediaEntry, 10> MediaTable{{
    {1, "1.44MB 3.5 Disk", 2880, 1, "1.44MB", "1.44M", {80, 2, 18, 512}, 500, 300,
     {224, 0xF0, 9}, {1400000},
     DriveKind::k35HD, {0x1B, 0x00, 0xCF, 0x6C, 0, 1}},
    {2, "1.2MB 5.25 Disk", 2400, 1, "1.2MB", "1.2M", {80, 2, 15, 512}, 500, 360,
     {224, 0xF9, 7}, {1000000, 1400000},
     DriveKind::k525HD, {0x1B, 0x00, 0xDF, 0x54, 0, 1}},
    {3, "720KB 3.5 Disk", 1440, 2, "720KB", "720K", {80, 2, 9, 512}, 250, 300,
     {112, 0xF9, 3}, {700000, 1000000},
     DriveKind::k35DD, {0x2A, 0x02, 0xDF, 0x50, 0, 1}},
    {4, "360KB 5.25 Disk", 720, 2, "360KB", "360K", {40, 2, 9, 512}, 250, 300,
     {112, 0xFD, 2}, {0, 700000},
     DriveKind::k525DD, {0x2A, 0x02, 0xDF, 0x50, 0, 1}},
    {5, "1.68MB DMF Disk", 3360, 4, "1.68MB", "1.68M", {80, 2, 21, 512}, 500, 300,
     {16, 0xF0, 3}, kNoSizeBand,
     DriveKind::k35HD, {0x1C, 0x00, 0xCF, 0x0C, 0, 2}},
    {6, "1.72MB DMF Disk", 3444, 4, "1.72MB", "1.72M", {82, 2, 21, 512}, 500, 300,
     {16, 0xF0, 3}, kNoSizeBand,
     DriveKind::k35HD, {0x25, 0x00, 0xDF, 0x0C, 0, 2}},
    {7, "2.88MB 3.5 Disk", 5760, 2, "2.88MB", "2.88M", {80, 2, 36, 512}, 1000, 300,
     {240, 0xF0, 9}, kNoSizeBand,
     DriveKind::k35ED, {0x1B, 0x43, 0xAF, 0x54, 0, 1}},
    {8, "320KB 5.25 Disk", 640, 2, "320KB", "320K", {40, 2, 8, 512}, 250, 300,
     {112, 0xFF, 1}, kNoSizeBand,
     DriveKind::k525DD, {0x2A, 0x02, 0xDF, 0x50, 0, 1}},
    {9, "180KB 5.25 Disk", 360, 1, "180KB", "180K", {40, 1, 9, 512}, 250, 300,
     {64, 0xFC, 2}, kNoSizeBand,
     DriveKind::k525DD, {0x2A, 0x02, 0xDF, 0x50, 0, 1}},
    {10, "160KB 5.25 Disk", 320, 1, "160KB", "160K", {40, 1, 8, 512}, 250, 300,
     {64, 0xFE, 1}, kNoSizeBand,
     DriveKind::k525DD, {0x2A, 0x02, 0xDF, 0x50, 0, 1}},
}};

// The media every lookup below walks: MediaTable, unless a test has put its own table in its
// place (ReplaceKnownMediaForTests). Production code reads it and never replaces it.
std::span<const MediaEntry> KnownMedia();
// Makes `table` the known media until the next call; an empty span restores MediaTable. For
// tests only (tests/support/ScopedMediaTable.h); the rows must outlive their use.
void ReplaceKnownMediaForTests(std::span<const MediaEntry> table);

// The medium assumed where none is named: what format offers first, and what a drive model
// or a sector picture falls back to for a code outside the table (the first row).
const MediaEntry& DefaultMedia();

// The entry for a media code; nullptr for a code no medium has.
const MediaEntry* MediaByCode(int mediaCode);
// The entry whose sector data is exactly `bytes` long; nullptr when none is.
const MediaEntry* MediaByByteSize(std::uint64_t bytes);
// True when `name` is exactly one of the media names (case-sensitive, same length).
bool MediaNameIsKnown(std::string_view name);
// The medium pelidor-cli's --media `name` means ("1.44M" ...); nullptr for another text.
const MediaEntry* MediaByOptionName(std::string_view name);
// The geometry of the medium `mediaCode`, or DefaultMedia()'s for a code no medium has.
const Geometry& GeometryOfCode(int mediaCode);

// The medium whose detection band holds a drive size (the data area the system reports).
// nullptr for a size no band holds (not positive, or exactly on a band's edge) and for one
// larger than the whole medium of its band (a 2.88MB or a DMF disk: saving it as that medium
// would lose its last sectors).
const MediaEntry* MediaForDiskSize(std::int64_t size);

// What a disk says of its own medium, as far as it can be read: its boot sector's parameter
// block, else (a DOS 1.x disk, which has none) the media byte that opens its first FAT, and
// the size of the device or file that holds it.
struct DiskEvidence {
    std::optional<std::int64_t> dataBytes;         // the BPB's data area (MediaForDiskSize's)
    std::optional<std::uint32_t> totalSectors;     // the BPB's
    std::optional<std::uint16_t> sectorsPerTrack;  // the BPB's
    std::optional<std::uint16_t> heads;            // the BPB's
    std::optional<std::uint8_t> mediaByte;  // the BPB's; without a BPB, byte 0 of sector 1
    std::optional<std::uint64_t> deviceBytes;  // the device's or file's size
};

// The medium of a disk, decided in this order:
// 1. a BPB whose total sectors, sectors a track and heads are a row's geometry: that row;
// 2. else the band of the BPB's data area (MediaForDiskSize: the first four media);
// 3. else, with no BPB, the row of exactly the device's size whose media byte the first FAT
//    holds, for the bytes of the media DOS 1.x wrote without one (FC-FF: 160KB FE, 180KB FC,
//    320KB FF, 360KB FD).
// Whatever 1-3 found, a device of exactly another medium's size that is larger than it holds
// that larger medium (the disk's own geometry: a DMF disk whose boot sector claims 1.44MB is
// read whole), and a device smaller than the medium found holds the medium of its own size
// when there is one. nullptr when nothing names a medium.
const MediaEntry* MediaOfDisk(const DiskEvidence& disk);

// Step 1 of MediaOfDisk alone: the row whose total sectors, sectors a track and heads the
// disk's BPB gives; nullptr without a BPB or for a geometry no row has.
const MediaEntry* MediaOfParameterBlock(const DiskEvidence& disk);

// Whether a drive of kind `drive` reads and formats `media`: a medium of its own form factor
// and a density no higher than its own (a 1.44MB drive takes 720KB, 1.44MB and DMF; a 1.2MB
// drive every 5.25-inch medium). A drive of unknown kind takes every medium.
bool DriveTakes(DriveKind drive, const MediaEntry& media);
// The known media a drive of kind `drive` takes, in code order.
std::vector<const MediaEntry*> MediaForDrive(DriveKind drive);
// How a message names a drive kind: "3.5-inch 1.44MB"; empty for kUnknown.
inline std::string DriveKindText(DriveKind drive) {
    switch (drive) {
        case DriveKind::k525DD: return "5.25-inch 360KB";
        case DriveKind::k525HD: return "5.25-inch 1.2MB";
        case DriveKind::k35DD: return "3.5-inch 720KB";
        case DriveKind::k35HD: return "3.5-inch 1.44MB";
        case DriveKind::k35ED: return "3.5-inch 2.88MB";
        case DriveKind::kUnknown: break;
    }
    return {};
}

// The controller's parameters for `media` in a drive of kind `drive`: the row's own, except
// for a 40-track 5.25-inch medium in an 80-track 1.2MB drive, which is stepped twice a track
// and read at 300 kbit/s because that drive turns at 360 rpm (the driver's h360).
ControllerFormat ControllerFormatIn(const MediaEntry& media, DriveKind drive);

// The sector numbers (1-based) in the order a format lays them on track `cylinder`, side
// `head` of `media`, as the floppy driver's format does it: sector 1 at a skew that moves on
// by (sectors + 5) / 6 places from side 0 to side 1 and by twice that plus 3 from one
// cylinder to the next (the time a head switch and a step take), the others at the row's
// interleave, each taking the next free place.
std::vector<int> FormattedTrackOrder(const MediaEntry& media, int cylinder, int head);

// The sector count of the largest known medium.
std::uint32_t MostSectorsOfAnyMedium();

// The known media listed for a message, in code order: "1.44MB, 1.2MB, 720KB or 360KB" by
// SizeName, "1.44M, 1.2M, 720K or 360K" by OptionName.
std::string MediaSizeNamesText();
std::string MediaOptionNamesText();

}  // namespace pelidor
