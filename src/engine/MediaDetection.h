// Media detection: which medium of the media table is in the selected drive. The disk's boot
// sector, its first FAT and the device's size are read here (ReadDiskEvidence); the medium
// they name is the media table's choice (MediaOfDisk, core/Media.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Message.h"
#include "image/ImageHeader.h"
#include "drive/Platform.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor {

inline constexpr const char* kInsertFormattedDisk = EnglishOf(MessageId::InsertFormattedDisk);

// Fills state.DetectedMedia for the disk in `drive`. While the drive holds no disk, or no
// formatted disk of a known medium, it beeps and asks kInsertFormattedDisk with OK and
// Cancel: OK tries again, Cancel returns false.
// A drive that cannot be used for another reason (no device, no permission, busy) is told
// to the user, naming the drive, the device and the cause, and the result is false; so is a
// disk the floppy drive cannot read (MediumInDrive's refusal), told at once. On
// true, DetectedMedia holds the medium's code, sectors per cluster, sector count and name
// followed by zero bytes to the end of the field; CompressedFlag is not changed. On false
// DetectedMedia is unchanged.
bool DetectMedia(TransferState& state, UserPort& port, platform::Drive drive);

// "Cannot use drive A: (DEVICE): CAUSE." for `drive`, which cannot be used because of `error`.
Message SayDriveProblem(platform::Drive drive, const platform::OsError& error);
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

// What `drive` says of its medium: its device's size, its boot sector's parameter block (data
// area, total sectors, sectors a track, heads, media byte), or without a valid one the media
// byte of a first FAT whose entry 1 is FFF. Whatever cannot be read is left empty.
DiskEvidence ReadDiskEvidence(platform::Drive drive);
// The same through a drive already open.
DiskEvidence ReadDiskEvidence(platform::RawDrive& drive);

// The medium of the disk in `drive` (MediaOfDisk over ReadDiskEvidence), given the platform's
// answer for its data area: `dataBytes`, or the error `sizeError` it gave instead. nullptr
// when there is no disk to look at (any error but kNotFormatted) or the disk names no medium.
// On a floppy drive the medium the boot sector names is fitted first (FitDriveToMedium): the
// controller's driver is set to it, so that the drive's size is the disk's; when the drive
// cannot take it (a DMF disk in a USB drive), nullptr with the reason in `refusal`.
const MediaEntry* MediumInDrive(platform::Drive drive, std::optional<std::int64_t> dataBytes,
                                const platform::OsError& sizeError,
                                std::string* refusal = nullptr);

// When the device of `drive` says its size and holds more than `media`: "The disk in LABEL
// holds N bytes (S sectors), more than the M bytes (T sectors) of a NAME", which a save,
// rescue or verify as `media` would leave out the rest of. nullopt otherwise.
std::optional<std::string> DiskLargerThanMedium(platform::Drive drive, const MediaEntry& media,
                                                const std::string& label);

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
    const MediaEntry* named = nullptr;  // the medium the disk names, as DetectMedia finds it
};
// Looks at `drive`. When its boot sector
// names a medium, or the drive cannot be used (no disk, no permission), bootSectorCannotSay
// is false and DetectMedia is the one to ask and to tell; `named` is then the medium
// DetectMedia would find, when there is one.
MediumSuggestion SuggestMedium(platform::Drive drive);
// "The boot sector does not say which medium this disk is; the drive's size is that of a
// 1.44MB 3.5 Disk. Save it as a 1.44MB 3.5 Disk ?" for `question`, SaveAsSuggested or
// RescueAsSuggested.
Message MediumSuggestionQuestion(const MediaEntry& media, MessageId question);

// What a drive holds, for a report such as `pelidor-cli drives`: the medium's name, or why
// there is none ("no disk in the drive", "no formatted disk: ..." ...).
struct DriveProbe {
    const MediaEntry* media = nullptr;  // nullptr when none was found
    std::string device;                 // what the drive maps to; empty when nothing
    std::string reason;                 // why no medium was found
};
DriveProbe ProbeDrive(platform::Drive drive);

}  // namespace pelidor
