// The 22-byte header that opens every image file. The media it names are those of the media
// table (core/Media.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/Media.h"

namespace pelidor {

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

// A header describing `media` as a save writes it: raw payload, the table's values.
TImageHeader HeaderForMedia(const MediaEntry& media);

}  // namespace pelidor
