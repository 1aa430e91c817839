// The one decoder of FAT directory entries: what a 32-byte entry is (end marker, deleted,
// long-name slot, volume label, file or folder), its names, attributes, size, first cluster
// and time stamps. FatVolume's folder walk and the drive's root listing feed it entry by
// entry; the image's root listing (RootListing.h) reads its slots by position instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fat/FatDefinitions.h"
#include "fat/FatNames.h"

namespace pelidor::fat {

struct FatDateTime {
    int year = 0, month = 0, day = 0;     // as stored: month and day may be 0 on odd disks
    int hour = 0, minute = 0, second = 0;  // second is even
};

// One file or folder as its directory entry (and the long name before it) gives it.
struct DirEntry {
    std::string name;       // the long name when one belongs to the entry, else the 8.3 name
    std::string shortName;  // the 8.3 name, as ShortEntryName gives it
    std::uint8_t attributes = 0;
    std::uint32_t size = 0;  // as stored (a folder stores 0, and its size is not used)
    std::uint16_t date = 0, time = 0;  // the modification date and time as stored
    std::uint16_t firstCluster = 0;

    bool IsFolder() const { return (attributes & kAttrFolder) != 0; }
    FatDateTime Modified() const;
};

// The attributes, size, first cluster and time stamps of a short entry (32 bytes); the
// names are left empty.
DirEntry EntryFields(std::span<const std::uint8_t> shortEntry);

// Walks a folder's entries in order with the long-name rule of LongNameCollector: a long name
// counts only in a complete run of slots, each with the next lower ordinal and the checksum
// of the short entry that follows. A slot is an entry whose attribute byte, without its two
// reserved high bits, is 0x0F.
class EntryDecoder {
  public:
    enum class Kind {
        End,          // first byte 0: this entry and every one after it are unused
        Skipped,      // a deleted entry or a long-name slot
        VolumeLabel,  // the volume bit set (a run of slots before it is forgotten)
        Entry,        // a file or folder ("." and ".." included): `entry` holds it
    };
    struct Step {
        Kind kind = Kind::End;
        DirEntry entry;
        LongNameCollector::Match longName = LongNameCollector::Match::None;
    };

    EntryDecoder(ShortNameStyle shortNames, NameUse longNames)
        : shortNames_(shortNames), longNames_(longNames) {}

    // Decodes the next entry (32 bytes) of the folder.
    Step Next(std::span<const std::uint8_t> e);
    // Entries that could not be read lie between the last one given and the next.
    void Reset() { collector_.Reset(); }

  private:
    ShortNameStyle shortNames_;
    NameUse longNames_;
    LongNameCollector collector_;
};

}  // namespace pelidor::fat
