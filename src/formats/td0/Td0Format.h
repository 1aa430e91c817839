// Teledisk files (.td0), read only. A 12-byte header: "TD" (plain) or "td" (everything after
// the header compressed, lzhuf::Decoder), a volume sequence number, a check byte, the version,
// the data rate (bits 0-1: 250, 300, 500 kbit/s; bit 7: FM), the drive type, the stepping
// (bit 7: a comment block follows), the DOS allocation flag, the sides, and a CRC of the first
// ten bytes. Then the optional comment block (its CRC, its length, the date, the text in
// zero-separated lines), and the tracks: sector count (0xFF ends the file), cylinder, head and
// a CRC byte, then per sector its ID (cylinder, head, number, size code), flags (0x02 data
// error, 0x04 deleted data, 0x10/0x20 no data) and the low byte of its data's CRC; and unless
// it has no data, the data block: its length, the encoding (0 raw, 1 a 2-byte pattern
// repeated, 2 runs) and the encoded bytes.
//
// Probe: Signature for "TD" or "td" with the header's CRC right.
// Read: every length is checked against what is left before it is used, and a compressed
// file is decoded only as far as needed, never past a bound set by the largest medium. The
// header, comment and track CRCs must match ("NAME: the CRC of the Teledisk ... does not
// match: the file is damaged."). A sector whose data's CRC does not match is a DataError, as
// is one flagged with a data error; a sector flagged deleted is Deleted; a sector without data
// is Unreadable. Teledisk 1.x's LZW compression, multi-file sets and FM disks are refused with
// a message that names them. Sectors go into a disk of a known medium by TrackSectors.h. The
// comment's lines, joined by CR LF, are the description.
// Write: refused; the program writes no Teledisk files.
#pragma once

#include <cstdint>
#include <span>

#include "formats/ImageFormat.h"

namespace pelidor::formats {

const ImageFormat& Td0Format();

// Teledisk's CRC-16 (polynomial 0xA097, preset 0, highest bit first) of `bytes`, continued from
// `crc`.
std::uint16_t Td0Crc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

}  // namespace pelidor::formats
