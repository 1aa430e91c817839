// What both systems' hash code (SectorHashes_posix.cpp, SectorHashes_win.cpp) writes digests
// with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelidor::sys {

// `count` bytes as lower-case hex digits.
inline std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// A CRC-32 as crc32 prints it: its 4 bytes, most significant first.
inline std::string Crc32Hex(std::uint32_t crc) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(crc >> 24),
                                   static_cast<std::uint8_t>(crc >> 16),
                                   static_cast<std::uint8_t>(crc >> 8),
                                   static_cast<std::uint8_t>(crc)};
    return Hex(bytes, 4);
}

}  // namespace pelidor::sys
