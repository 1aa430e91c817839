// Formatting a floppy: a fresh FAT12 file system written through the sector device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Message.h"
#include "image/ImageHeader.h"
#include "drive/FatFormat.h"
#include "drive/Platform.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor {

inline constexpr const char* kFormatWriteErrorMessage = EnglishOf(MessageId::FormatWriteError);
inline constexpr const char* kFormatWriteProtectedMessage =
    EnglishOf(MessageId::FormatWriteProtected);

struct FormatRequest {
    const MediaEntry* media = nullptr;
    std::string label;         // as the user typed it; checked by NormaliseVolumeLabel
    bool quick = true;         // false: every sector is written and read back
    std::uint32_t volumeSerial = 0;
};

// The refusal when `drive`, whose device or image file holds `deviceBytes`, is not the size
// of `media`; nullopt when it is or the size is unknown.
std::optional<std::string> FormatSizeMismatch(platform::Drive drive, const MediaEntry& media,
                                              std::optional<std::uint64_t> deviceBytes);

// Writes a fresh FAT12 file system for `request.media` to the disk in `drive`.
// A full format first writes every data sector and reads it back; a sector that fails is told
// to the user and the format stops. The boot sector is written last, so a format that fails
// part way never leaves a disk that claims a file system it does not hold. Progress goes to
// the transfer window's bar. A drive whose size is not the medium's, or that cannot be
// opened for writing (busy, mounted), is refused before anything is written. true when the
// disk was formatted; false after a message.
bool FormatDisk(TransferState& state, UserPort& port, platform::Drive drive,
                const FormatRequest& request);

}  // namespace pelidor
