// The names of FAT directory entries as UTF-8: 8.3 names (Windows-1252, as the program's
// listings show them) and VFAT long names (UTF-16 in slots before the short entry).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelidor::fat {

inline constexpr std::size_t kEntryBytes = 32;
// 20 slots of 13 UTF-16 units: the longest long name (255 units and its terminator) fits.
inline constexpr int kMaxLongNameSlots = 20;

// Appends `cp` as UTF-8; a character that must not reach a list line or a terminal (C0 and C1
// controls, DEL, surrogates, values past U+10FFFF) and '/' (which would split a path) are
// appended as U+FFFD.
void AppendNameCharacter(std::string& out, char32_t cp);

// The 8.3 name of a short entry (at least 13 bytes): base and extension without their
// trailing blanks, joined by '.' when there is an extension; 0x05 as the first byte stands for
// 0xE5; the lower-case flags of byte 12 honoured (ASCII letters only); bytes read as
// Windows-1252.
std::string ShortEntryName(std::span<const std::uint8_t> entry);

// The volume label of a volume-label entry: all 11 bytes of its name as one name (no '.'
// between base and extension, inner blanks kept), trailing blanks removed, bytes read as
// Windows-1252; no case flags.
std::string VolumeLabelName(std::span<const std::uint8_t> entry);

// The checksum of an 8.3 name (bytes 0-10 of the entry) that its long-name slots carry.
std::uint8_t ShortNameChecksum(std::span<const std::uint8_t> entry);

// Collects the long-name slots before a short entry, in the order they are stored. Feed every
// entry of a folder in turn; Take() at a short entry gives the long name that belongs to it.
class LongNameCollector {
  public:
    enum class Match { None, Good, BadChecksum };

    // A slot (attribute 0x0F): starts a run at a slot with bit 0x40, continues it at the
    // slot with the next lower ordinal and the same checksum, and forgets it otherwise.
    void AddSlot(std::span<const std::uint8_t> slot);
    // Any other entry between slots (deleted, unreadable): the run is forgotten.
    void Reset() { expected_ = 0; }
    // At a short entry: whether a complete run stands before it and carries its checksum;
    // for Good, `name` receives the name (UTF-16 up to its 0x0000, unpaired surrogates as
    // U+FFFD). The run is forgotten either way.
    Match Take(std::span<const std::uint8_t> shortEntry, std::string& name);

  private:
    std::array<char16_t, kMaxLongNameSlots * 13> units_{};
    int slots_ = 0;     // slots in the run, 1..kMaxLongNameSlots
    int expected_ = 0;  // the ordinal of the next slot; -1 complete; 0 no run
    std::uint8_t checksum_ = 0;
};

}  // namespace pelidor::fat
