// The 22-byte header that opens every image file, and the four floppy media the program knows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelidor {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kHeaderSize = 22;
inline constexpr std::size_t kMediaNameFieldSize = 17;

// The header record. It is never read or written as a packed struct: ParseHeader and
// SerializeHeader go byte by byte, little-endian.
struct TImageHeader {
    std::uint16_t SectorCount = 0;
    std::uint8_t SectorsPerCluster = 0;
    std::uint8_t MediaCode = 0;
    std::array<char, kMediaNameFieldSize> MediaName{};  // characters, then zero bytes
    std::uint8_t CompressedFlag = 0;

    // The characters of MediaName before its first zero byte (all 17 when there is none).
    std::string MediaNameText() const;
    // Sets MediaName to `name` followed by zero bytes to the end of the field; a longer
    // name is cut so that at least one zero byte remains.
    void SetMediaName(std::string_view name);

    bool operator==(const TImageHeader&) const = default;
};

// Reads a header from the first 22 bytes of `bytes`; nullopt when fewer than 22 are given.
std::optional<TImageHeader> ParseHeader(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kHeaderSize> SerializeHeader(const TImageHeader& header);

struct MediaEntry {
    std::uint8_t MediaCode;
    const char* MediaName;
    std::uint16_t SectorCount;
    std::uint8_t SectorsPerCluster;

    std::size_t Bytes() const { return std::size_t{SectorCount} * kSectorSize; }
};

// The four media, in code order (MediaTable[code - 1]).
inline constexpr std::array<MediaEntry, 4> MediaTable{{
    {1, "1.44MB 3.5 Disk", 2880, 1},
    {2, "1.2MB 5.25 Disk", 2400, 1},
    {3, "720KB 3.5 Disk", 1440, 2},
    {4, "360KB 5.25 Disk", 720, 2},
}};

// The entry for a media code 1..4; nullptr for any other code.
const MediaEntry* MediaByCode(int mediaCode);
// The entry whose sector data is exactly `bytes` long; nullptr when none is.
const MediaEntry* MediaByByteSize(std::uint64_t bytes);

// True when `name` is exactly one of the four media names (case-sensitive, same length).
bool MediaNameIsKnown(std::string_view name);

// A header describing `media` as a save writes it: raw payload, the table's values.
TImageHeader HeaderForMedia(const MediaEntry& media);

}  // namespace pelidor
