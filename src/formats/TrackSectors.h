// The sectors a track-by-track format (IMD, TD0) holds, gathered into a disk of a known medium.
// Such files list each track's sectors by their IDs in the order they lie on the track; this
// puts them in logical order, tells the geometry from them and matches it against the media
// table, so a format reader only has to decode its own records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/ImageFormat.h"

namespace pelidor::formats {

// One sector as a file holds it: where its ID says it is, its size in bytes, what is known of
// it, and its bytes (empty for Unreadable; otherwise exactly `size` bytes).
struct TrackSector {
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t id = 0;  // the sector number in its ID, counted from 1
    std::uint32_t size = 0;
    SectorState status = SectorState::Good;
    std::vector<std::uint8_t> bytes;
};

// The most sectors a file may list: a disk of kMaxDiskBytes in 512-byte sectors. A reader
// stops at it, since a record of a few bytes may stand for a whole sector.
inline constexpr std::size_t kMaxTrackSectors = kMaxDiskBytes / 512;

// The disk these sectors make, or the messages that say why they make none, untyped but for
// MemoryError when the disk cannot be had. In order:
// - every sector must be 512 bytes with head 0 or 1 and an ID from 1 on ("NAME: sector S of
//   cylinder C, head H (N bytes) is none of a PC floppy's: ...");
// - the geometry (highest cylinder + 1, highest head + 1, highest ID, 512 bytes) must be that
//   of a medium of the media table ("NAME holds a disk of C cylinders, H heads and S sectors a
//   track, which is none of the 1.44MB, ... media.");
// - a sector listed twice keeps the first of its copies that is not Unreadable, else the first;
// - a sector no track lists is Unreadable, its bytes zero.
// The disk gets the medium's data rate. A file that lists no sector at all: "NAME holds no
// sectors.".
ReadResult AssembleTrackSectors(std::span<const TrackSector> sectors, const std::string& name);

// The size code of IMD and TD0 (128 << code) of a sector size; -1 when the size is none of
// 128 .. 8192.
int SizeCodeOf(std::uint32_t sectorBytes);

}  // namespace pelidor::formats
