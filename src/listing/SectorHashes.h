// The checksums archive catalogues record for a disk: SHA-256, MD5 and CRC-32 of its sectors,
// as sha256sum, md5sum and crc32 print them for the same bytes as a bare sector image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pelidor {

struct SectorHashes {
    std::string sha256;  // 64 lower-case hex digits
    std::string md5;     // 32 lower-case hex digits
    std::string crc32;   // 8 lower-case hex digits (the IEEE 802.3 CRC that zip and crc32 use)
    std::string sha1;    // 40 lower-case hex digits (DFXML's second digest beside MD5)
};

// The checksums of `bytes`; nullopt when the system's hash functions failed or could
// not be loaded, with the reason in `why` when given.
// Linux: Nettle and zlib, loaded on first use. Windows: CNG (bcrypt) and ntdll's
// RtlComputeCrc32.
std::optional<SectorHashes> HashSectors(std::span<const std::uint8_t> bytes,
                                        std::string* why = nullptr);

// The digests a catalogue and DFXML record for a file's contents.
struct ContentHashes {
    std::string md5;     // 32 lower-case hex digits
    std::string sha1;    // 40
    std::string sha256;  // 64
};

// MD5, SHA-1 and SHA-256 of `bytes`, from the same hash functions as HashSectors; nullopt as
// there.
std::optional<ContentHashes> HashContents(std::span<const std::uint8_t> bytes,
                                          std::string* why = nullptr);

}  // namespace pelidor
