// Teledisk files for the tests, made from a disk: the program reads Teledisk files but writes
// none, so its fixtures come from here. Plain or with advanced compression (the encoder of
// lzhuf's model, with real matches), a comment, the three sector encodings, interleaved
// tracks, status flags, and hooks to damage a file the way real ones get damaged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/DiskImage.h"

namespace pelidor::formats::test {

// How a sector's data block is encoded.
enum class Td0Encoding { Auto, Raw, Pattern, Runs };

struct Td0Options {
    bool advanced = false;  // "td" and the body compressed
    std::uint8_t version = 21;
    std::optional<std::string> comment;  // lines separated by zero bytes
    bool interleave = false;             // each track's sectors in 2:1 order
    // Auto: a 2-byte pattern where the sector is one, runs where it has runs of 8 bytes or
    // more (in blocks of 2^runType bytes), raw otherwise.
    Td0Encoding encoding = Td0Encoding::Auto;
    std::uint8_t runType = 1;
    // Called with the body (everything after the header, before compression) to damage it.
    std::function<void(std::vector<std::uint8_t>&)> damageBody;
};

// Unreadable sectors get the no-data flag (0x20), DataError the data error flag, Deleted the
// deleted flag; each data block's CRC byte is that of the sector's bytes.
std::vector<std::uint8_t> WriteTd0(const DiskImage& disk, const Td0Options& options);

// Compresses `bytes` as a Teledisk advanced body is compressed.
std::vector<std::uint8_t> LzhufCompress(const std::vector<std::uint8_t>& bytes);

}  // namespace pelidor::formats::test
