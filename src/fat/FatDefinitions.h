// The on-disk layout of FAT12/FAT16 as this program reads it: where each field of the boot
// sector and of a 32-byte directory entry lies, the attribute bits, the long-name slot's
// layout, and the little-endian readers every FAT decoder uses. Fields are read byte by byte
// (no packed structs), so the layout holds on any host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pelidor::fat {

// The boot sector's parameter block: byte offsets from the start of sector 0.
namespace boot {
inline constexpr std::size_t kJump = 0;               // the first instruction's opcode
inline constexpr std::size_t kBytesPerSector = 11;    // 16 bits
inline constexpr std::size_t kSectorsPerCluster = 13;  // 8 bits
inline constexpr std::size_t kReservedSectors = 14;   // 16 bits
inline constexpr std::size_t kFatCount = 16;          // 8 bits
inline constexpr std::size_t kRootEntries = 17;       // 16 bits
inline constexpr std::size_t kTotalSectors16 = 19;    // 16 bits; 0: the 32-bit field holds it
inline constexpr std::size_t kMediaByte = 21;         // 8 bits
inline constexpr std::size_t kSectorsPerFat = 22;     // 16 bits
inline constexpr std::size_t kTotalSectors32 = 32;    // 32 bits
inline constexpr std::size_t kFieldsEnd = 36;         // the bytes the fields above need
// The opcodes a boot sector starts with: a short jump, a near jump, or the 0x49 some
// formatters wrote.
inline constexpr std::uint8_t kShortJump = 0xEB;
inline constexpr std::uint8_t kNearJump = 0xE9;
inline constexpr std::uint8_t kOddJump = 0x49;
}  // namespace boot

// A directory entry: 32 bytes, byte offsets from its start.
inline constexpr std::size_t kEntryBytes = 32;
namespace entry {
inline constexpr std::size_t kName = 0;          // 8 bytes, blank padded
inline constexpr std::size_t kExtension = 8;     // 3 bytes, blank padded
inline constexpr std::size_t kNameBytes = 11;    // name and extension together
inline constexpr std::size_t kAttributes = 11;
inline constexpr std::size_t kCaseFlags = 12;    // 0x08: name in lower case; 0x10: extension
inline constexpr std::size_t kTime = 22;         // 16 bits: hour 5, minute 6, second / 2 5
inline constexpr std::size_t kDate = 24;         // 16 bits: year - 1980 7, month 4, day 5
inline constexpr std::size_t kFirstCluster = 26;  // 16 bits
inline constexpr std::size_t kSize = 28;         // 32 bits
inline constexpr std::uint8_t kLowerCaseName = 0x08;
inline constexpr std::uint8_t kLowerCaseExtension = 0x10;
// The first name byte's meanings.
inline constexpr std::uint8_t kEndMarker = 0x00;  // this entry and all after it are unused
inline constexpr std::uint8_t kDeleted = 0xE5;
inline constexpr std::uint8_t kE5StandIn = 0x05;  // a name that starts with 0xE5 stores 0x05
inline constexpr std::uint8_t kDot = 0x2E;        // "." and ".."
}  // namespace entry

// The attribute byte's bits, and the value that marks a long-name slot.
enum Attribute : std::uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrVolume = 0x08,
    kAttrFolder = 0x10,
    kAttrArchive = 0x20,
    kAttrLongName = 0x0F,  // read-only + hidden + system + volume: a long-name slot
};
// The bits a long-name test looks at when it ignores the two reserved high bits.
inline constexpr std::uint8_t kAttrDefinedBits = 0x3F;

// A long-name slot: an entry with attribute kAttrLongName before the short entry it names,
// the last part of the name first.
namespace slot {
inline constexpr std::size_t kOrdinal = 0;    // 1..20, with kLastSlot on the first stored
inline constexpr std::size_t kChecksum = 13;  // the short name's ShortNameChecksum
inline constexpr std::uint8_t kOrdinalBits = 0x1F;
inline constexpr std::uint8_t kLastSlot = 0x40;
inline constexpr std::size_t kUnits = 13;  // UTF-16 code units a slot holds
// Where the 13 code units lie, in the name's order (each 16 bits, little-endian).
inline constexpr std::array<std::size_t, kUnits> kUnitOffsets{1,  3,  5,  7,  9,  14, 16,
                                                              18, 20, 22, 24, 28, 30};
// 20 slots of 13 units: the longest long name (255 units and its terminator) fits.
inline constexpr int kMaxSlots = 20;
}  // namespace slot

// Little-endian fields; `at` + 2 (or 4) must lie inside `b`.
inline std::uint32_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}
inline std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// The 16-bit code unit `k` (0..12) of a long-name slot.
inline char16_t SlotUnit(std::span<const std::uint8_t> slotEntry, std::size_t k) {
    return static_cast<char16_t>(Le16(slotEntry, slot::kUnitOffsets[k]));
}

}  // namespace pelidor::fat
