// ImageDisk files (.imd): an ASCII line "IMD v.vv: date", a comment ended by byte 0x1A, then
// one record per track: its mode (data rate and FM/MFM), cylinder, head (bit 7: a cylinder map
// follows, bit 6: a head map follows), sector count, size code (128 << code; 0xFF: a table of
// 16-bit sizes follows the maps), the sector numbering map (the IDs in the order they lie on
// the track), the optional maps, then one data record per sector: 0 unavailable, 1 data,
// 2 one byte for the whole sector, 3/4 the same with a deleted-data mark, 5/6 read with a data
// error, 7/8 deleted and in error.
//
// Probe: Signature when the file begins with "IMD ".
// Read: every count and size is checked against the bytes left before anything is taken or
// allocated ("NAME: the IMD file ends inside the track of cylinder C, head H.", an unknown
// mode, size code or record type named with its track). FM tracks are refused (no PC floppy
// has them). The sectors are put in order of their IDs and matched to a medium
// (TrackSectors.h). Record types 0 -> Unreadable, 1/2 Good, 3/4 Deleted, 5-8 DataError. The
// comment (after the first line, up to 0x1A) is the description; an empty one is none.
// Write: the "IMD 1.18: DD/MM/YYYY HH:MM:SS" line (UTC), the description and 0x1A, then each
// track in logical order with IDs 1..N, mode from the disk's data rate (MFM 250, 300 or 500
// kbit/s), and each sector's record by its status, the one-byte form for a sector of one byte
// value. Refuses a description holding byte 0x1A and a data rate IMD has no mode for.
#pragma once

#include "formats/ImageFormat.h"

namespace pelidor::formats {

const ImageFormat& ImdFormat();

}  // namespace pelidor::formats
