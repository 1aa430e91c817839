// Media detection: which medium of the media table is in the selected drive. The size bands
// it chooses by are the table's (MediaForDiskSize, core/Media.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/ImageHeader.h"
#include "platform/Platform.h"
#include "transfer/TransferState.h"
#include "transfer/UserPort.h"

namespace pelidor {

inline constexpr const char* kInsertFormattedDisk =
    "Please put a Formatted disk in selected drive.";

// Fills state.DetectedMedia for the disk in `drive`. While the drive holds no disk, or no
// formatted disk of a known medium, it beeps and asks kInsertFormattedDisk with OK and
// Cancel: OK tries again, Cancel returns false.
// A drive that cannot be used for another reason (no device, no permission, busy) is told
// to the user, naming the drive, the device and the cause, and the result is false. On
// true, DetectedMedia holds the medium's code, sectors per cluster, sector count and name
// followed by zero bytes to the end of the field; CompressedFlag is not changed. On false
// DetectedMedia is unchanged.
bool DetectMedia(TransferState& state, UserPort& port, platform::Drive drive);

// "Cannot use drive A: (DEVICE): CAUSE." for `drive`, which cannot be used because of `error`.
std::string DriveProblemText(platform::Drive drive, const platform::OsError& error);

// The sizes of the disk in a drive as its FAT boot sector and as the system give them.
struct MediumSizes {
    std::optional<std::uint64_t> bootSectorBytes;  // total sectors x bytes per sector
    std::optional<std::int64_t> dataBytes;         // the data area, as DetectMedia sees it
    std::optional<std::uint64_t> deviceBytes;      // the image file's or block device's size
    // Both are known and differ: a 1.44MB file whose boot sector says 720KB, a USB stick
    // holding a floppy's file system.
    bool Disagree() const {
        return bootSectorBytes && deviceBytes && *bootSectorBytes != *deviceBytes;
    }
};
// Opens `drive` once, for reading, and reads its boot sector and size. Whatever cannot be had
// is left empty.
MediumSizes ReadMediumSizes(platform::Drive drive);

// Makes state.DetectedMedia the medium `media`, as DetectMedia fills it on success.
void SetDetectedMedia(TransferState& state, const MediaEntry& media);

// For a disk whose boot sector cannot name its medium (unreadable, blank, not FAT, or a size
// no medium has): the medium the device's own size suggests. The size is the block device's
// (on Linux BLKGETSIZE64; the floppy driver's geometry, FDGETPRM, for a floppy drive) or the
// virtual drive file's. It is only a suggestion: a floppy drive reports the geometry it was
// last set to, so the user must confirm it.
struct MediumSuggestion {
    bool bootSectorCannotSay = false;  // a disk is there, but its boot sector names no medium
    std::string why;                   // what is wrong with the boot sector
    std::optional<std::uint64_t> deviceBytes;
    const MediaEntry* media = nullptr;  // the medium of exactly deviceBytes; nullptr when none
};
// Looks at `drive`. When its boot sector
// names a medium, or the drive cannot be used (no disk, no permission), bootSectorCannotSay
// is false and DetectMedia is the one to ask and to tell.
MediumSuggestion SuggestMedium(platform::Drive drive);
// "The boot sector does not say which medium this disk is; the drive's size is that of a
// 1.44MB 3.5 Disk. Save it as a 1.44MB 3.5 Disk ?" with `verb` ("Save", "Rescue").
std::string MediumSuggestionQuestion(const MediaEntry& media, const std::string& verb);

// What a drive holds, for a report such as `pelidor-cli drives`: the medium's name, or why
// there is none ("no disk in the drive", "no formatted disk: ..." ...).
struct DriveProbe {
    const MediaEntry* media = nullptr;  // nullptr when none was found
    std::string device;                 // what the drive maps to; empty when nothing
    std::string reason;                 // why no medium was found
};
DriveProbe ProbeDrive(platform::Drive drive);

}  // namespace pelidor
