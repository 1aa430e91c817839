// The run-table payload: sector data stored as runs of one repeated byte plus the bytes that
// lie outside the runs. DecodePayload reads it, EncodePayload writes it.
//
// Layout (offsets from the payload's first byte, little-endian):
//   0        4      D, the number of bytes the payload decodes to
//   4        4      n, the number of runs
//   8        4 * n  run descriptors: bits 0-9 RunLength, bits 10-31 RunStart (output offset)
//   8 + 4n   n      run values, one byte per run
//   8 + 5n   ...    literal bytes: every output byte outside the runs, in output order
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelidor {

// The largest D accepted: an image holds at most 65,535 sectors (a 16-bit count). A larger D
// is refused before anything is allocated.
inline constexpr std::uint32_t kMaxDecodedLength = 65535u * 512u;
inline constexpr std::uint32_t kMaxRunLength = 1023;
inline constexpr std::uint32_t kRunStartLimit = 1u << 22;  // RunStart is a 22-bit field

enum class PayloadStatus {
    Ok,
    Malformed,    // not a payload that can be decoded; `out` is empty
    TooLarge,     // D above kMaxDecodedLength; `out` is empty
    OutOfMemory,  // the output could not be allocated; `out` is empty
};

// Decodes `payload` (the bytes after the header; anything after the bytes that decoding
// consumes, such as a description trailer, is ignored). On Ok, `out` holds exactly D bytes and
// `consumed`, when given, the number of payload bytes decoding used: the payload ends there.
// `out` may be a buffer the caller keeps from one call to the next: its memory is reused, and
// one already D bytes long is written over without being cleared first.
//
// Never reads outside `payload` and never writes past D. Refused as Malformed: fewer than 8
// bytes; D or n at or above 2^31; a run table (8 + 5n bytes) longer than the payload; a run
// whose RunStart lies beyond D or that would carry the output past D; literal bytes running
// out before D bytes are made. A run whose RunStart lies before the current output position
// begins at the current position. With n = 0 the output is the D literal bytes that follow
// the 8-byte head.
PayloadStatus DecodePayload(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out,
                            std::size_t* consumed = nullptr);

// Encodes `data` (at most kMaxDecodedLength bytes) so that DecodePayload gives it back byte
// for byte. Stretches of at least kMinEncodedRun equal bytes that start below 2^22 become runs
// of at most 1023 bytes each; every other byte is a literal. The result is allocated once, at
// its final size.
inline constexpr std::size_t kMinEncodedRun = 8;
std::vector<std::uint8_t> EncodePayload(std::span<const std::uint8_t> data);

}  // namespace pelidor
