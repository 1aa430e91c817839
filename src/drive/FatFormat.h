// The FAT12 file system of a freshly formatted floppy: the standard DOS layout of each medium,
// as its row of the media table gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/ImageHeader.h"

namespace pelidor {

// The number of sectors from the boot sector to the end of the root directory: what a quick
// format writes.
std::uint32_t SystemAreaSectors(const MediaEntry& media);

// The volume label as stored: ASCII in upper case, padded with blanks to 11 bytes. nullopt,
// with the reason in `error`, for a label longer than 11 characters, not UTF-8, holding a
// character beyond ASCII (fsck.fat calls such a label invalid) or one FAT does not allow in a
// label ("*?.,;:/\|+=<>[]" and control characters); an empty label gives nullopt with no error
// (the disk has no label).
std::optional<std::string> NormaliseVolumeLabel(const std::string& label, std::string* error);

// The system area of a freshly formatted disk: a boot sector with a valid BPB for `media`
// (and a small boot program that says the disk is not bootable), two empty FATs, and a root
// directory that holds only the volume label when `label11` is not empty.
std::vector<std::uint8_t> BuildFat12SystemArea(const MediaEntry& media,
                                               const std::string& label11,
                                               std::uint32_t volumeSerial);

}  // namespace pelidor
