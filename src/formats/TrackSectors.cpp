/*
 * Turns a loose list of track sectors, in any order and with repeats or gaps, into a DiskImage of
 * a known medium. A first pass checks each sector and finds the highest cylinder, head and sector
 * number; these must equal the geometry of a medium in the table. A second pass puts each sector
 * at its place on a blank disk, and a last one marks the places nothing filled. Any refusal
 * returns messages and no disk.
 */
#include "formats/TrackSectors.h"

#include "core/Media.h"
#include "image/ImageFile.h"

#include <algorithm>
#include <new>

namespace pelidor::formats {

// Finds the code for which 128 shifted left by it is the size: 512 gives 2, as 128 << 2 is 512.
// Codes 0 to 6 cover 128 to 8192 bytes; any other size gives -1.
int SizeCodeOf(std::uint32_t sectorBytes) {
    for (int code = 0; code <= 6; ++code) {
        if (sectorBytes == (128u << code)) {
            return code;
        }
    }
    return -1;
}

ReadResult AssembleTrackSectors(std::span<const TrackSector> sectors, const std::string& name) {
    ReadResult result;
    if (sectors.empty()) {
        result.messages.push_back(name + " holds no sectors.");
        return result;
    }
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t perTrack = 0;
    for (const TrackSector& s : sectors) {
        // One sector that does not fit refuses the whole list. An id of 0 has to go because ids
        // count from 1.
        if (s.size != kSectorSize || s.head > 1 || s.id == 0) {
            result.messages.push_back(
                name + ": sector " + std::to_string(s.id) + " of cylinder " +
                std::to_string(s.cylinder) + ", head " + std::to_string(s.head) + " (" +
                std::to_string(s.size) +
                " bytes) is none of a PC floppy's: only 512-byte sectors on heads 0 and 1, "
                "numbered from 1, are read.");
            return result;
        }
        // Cylinders and heads count from 0 and ids from 1, so only the first two get + 1: a
        // highest cylinder 79, head 1 and id 18 mean 80 cylinders, 2 heads and 18 sectors a track.
        // A sector missing in the middle does not change these maxima.
        cylinders = std::max(cylinders, s.cylinder + 1);
        heads = std::max(heads, s.head + 1);
        perTrack = std::max(perTrack, s.id);
    }
    const MediaEntry* medium = nullptr;
    for (const MediaEntry& m : KnownMedia()) {
        const Geometry& g = m.DiskGeometry;
        if (g.cylinders == cylinders && g.heads == heads && g.sectorsPerTrack == perTrack &&
            g.sectorBytes == kSectorSize) {
            medium = &m;
            break;
        }
    }
    if (medium == nullptr) {
        result.messages.push_back(
            name + " holds a disk of " + std::to_string(cylinders) + " cylinders, " +
            std::to_string(heads) + " heads and " + std::to_string(perTrack) +
            " sectors a track, which is none of the " + MediaSizeNamesText() + " media.");
        return result;
    }
    auto disk = DiskImage::Blank(*medium);
    if (!disk) {
        result.messages.push_back(Say(MessageId::MemoryError));
        return result;
    }
    const Geometry& g = medium->DiskGeometry;
    // Blank starts every sector as Good, so the status cannot tell a filled place from an
    // untouched one; this keeps track of it.
    std::vector<bool> placed(disk->SectorCount(), false);
    for (const TrackSector& s : sectors) {
        const std::uint32_t lba = SectorAddress::Lba(s.cylinder, s.head, s.id, g);
        // Among repeats of one address the first stays, except that an Unreadable one gives way to
        // a later copy with any other status.
        const bool better = !placed[lba] || (disk->Status(lba) == SectorState::Unreadable &&
                                             s.status != SectorState::Unreadable);
        if (!better) {
            continue;
        }
        placed[lba] = true;
        disk->SetStatus(lba, s.status);
        const auto target = disk->Sector(lba);
        // The length test keeps the copy from running past the sector's end in the shared buffer.
        if (s.status == SectorState::Unreadable || s.bytes.size() != target.size()) {
            std::fill(target.begin(), target.end(), 0);
        } else {
            std::copy(s.bytes.begin(), s.bytes.end(), target.begin());
        }
    }
    for (std::uint32_t lba = 0; lba < disk->SectorCount(); ++lba) {
        // Without this, a sector absent from the list would pass as one read correctly and full of
        // zeros.
        if (!placed[lba]) {
            disk->SetStatus(lba, SectorState::Unreadable);
        }
    }
    result.disk = std::move(disk);
    return result;
}

}  // namespace pelidor::formats
