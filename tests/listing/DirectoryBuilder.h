// Hand-built FAT12 directory entries and image files for the listing tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/ImageHeader.h"

namespace pelidor::test {

using Entry = std::vector<std::uint8_t>;  // always 32 bytes

// A short entry: `name11` is the 11 bytes of name and extension as they stand on disk.
Entry ShortEntry(std::string_view name11, std::uint8_t attributes = 0x20);
// One long-name entry with sequence byte `sequence` and up to 13 code units; a shorter part
// is ended by a zero unit and padded with 0xFFFF, as FAT writes it.
Entry LongNameEntry(std::uint8_t sequence, std::u16string_view part);
// The long-name chain for `name` (in disk order: last part first, marked 0x40) followed by
// `shortEntry`.
std::vector<Entry> LongNamed(std::u16string_view name, const Entry& shortEntry);

// The image file bytes (header and raw payload) of a disk of `media` whose root directory
// holds `entries` from its first slot on; everything else is zero.
std::vector<std::uint8_t> ImageWithRoot(const MediaEntry& media, const std::vector<Entry>& entries);
// The offset in the image file of root directory slot `slot` of `media`.
std::size_t RootSlotOffset(const MediaEntry& media, std::size_t slot);

// Appends `more` to `entries`.
void Append(std::vector<Entry>& entries, const std::vector<Entry>& more);

}  // namespace pelidor::test
