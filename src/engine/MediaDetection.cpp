/*
 * Finds which medium a drive holds by combining the platform's data area size, the device's size,
 * the boot sector and the start of the first FAT. MediumInDrive is the centre: the asking loop,
 * the suggestion and the probe each get a size or an error from GetDiskSize and hand it over, then
 * turn a missing medium into a prompt, a suggestion or a reason. A refusal text, set only when a
 * floppy drive cannot be fitted to the disk, separates that case from an unknown medium. The
 * remaining functions read sizes and word messages.
 */
#include "engine/MediaDetection.h"

#include <array>
#include <span>

#include "fat/BootSector.h"
#include "drive/Platform.h"
#include "engine/DriveFit.h"

namespace pelidor {

namespace {

// Drive 0 gives "A:", drive 1 "B:".
std::string DriveLetter(int drive) {
    return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// These are the errors the user can cure by putting in another disk; DetectMedia reports the
// others and stops.
bool AsksForDisk(platform::OsErrorKind kind) {
    return kind == platform::OsErrorKind::kNoMedium ||
           kind == platform::OsErrorKind::kNotFormatted;
}

}  // namespace

const MediaEntry* MediumInDrive(platform::Drive drive, std::optional<std::int64_t> dataBytes,
                                const platform::OsError& sizeError, std::string* refusal) {
    // An unformatted disk goes on, because its first FAT may still name the medium.
    if (!dataBytes && sizeError.kind != platform::OsErrorKind::kNotFormatted) {
        return nullptr;
    }
    DiskEvidence disk;
    disk.dataBytes = dataBytes;
    auto raw = drive.platform.OpenRawDrive(drive.index, false, nullptr);
    if (!raw) {
        // With the device not open, the data area size is the only evidence left to judge by.
        return MediaOfDisk(disk);
    }
    // A band's medium of exactly the device's size is what MediaOfDisk would choose: the boot
    // sector the platform has just read is not read again.
    // Not on a floppy drive, whose size is only the geometry its driver guessed (a 160KB disk
    // in a 1.2MB drive reads as 360KB).
    const platform::FloppyAttachment attachment =
        drive.platform.FloppyDrive(drive.index).attachment;
    const MediaEntry* band = dataBytes ? MediaForDiskSize(*dataBytes) : nullptr;
    // A device that gives no size leaves `device` empty, which never equals a byte count, so the
    // full reading below is done instead.
    if (const auto device = raw->MediumBytes();
        band != nullptr && device == band->Bytes() &&
        attachment == platform::FloppyAttachment::kNone) {
        return band;
    }
    disk = ReadDiskEvidence(*raw);
    // The platform's answer takes precedence over the figure just parsed; without one, the parsed
    // figure stays.
    if (dataBytes) {
        disk.dataBytes = dataBytes;
    }
    // The parameter block alone picks the medium to fit, since on a floppy drive the reported size
    // may be that of another geometry.
    if (const MediaEntry* named = MediaOfParameterBlock(disk);
        named != nullptr && attachment != platform::FloppyAttachment::kNone) {
        if (auto problem = FitDriveToMedium(drive, *named)) {
            if (refusal != nullptr) {
                *refusal = *problem;
            }
            return nullptr;
        }
        if (attachment == platform::FloppyAttachment::kController) {
            disk.deviceBytes = named->Bytes();  // the size under the geometry just set
        }
    }
    return MediaOfDisk(disk);
}

// Each pass asks the platform afresh, so a disk changed while the prompt is open is seen on the
// next one. The state is written only just before returning true.
bool DetectMedia(TransferState& state, UserPort& port, platform::Drive drive) {
    for (;;) {
        platform::OsError error;
        const auto size = drive.platform.GetDiskSize(drive.index, &error);
        std::string refusal;
        const MediaEntry* media = MediumInDrive(drive, size, error, &refusal);
        if (media != nullptr) {
            SetDetectedMedia(state, *media);
            return true;
        }
        // Checked before the prompt: the disk is there and readable enough to name its medium, so
        // asking for a formatted disk would mislead.
        if (!refusal.empty()) {
            port.ShowMessage(refusal);
            return false;
        }
        if (!size && !AsksForDisk(error.kind)) {
            port.ShowMessage(SayDriveProblem(drive, error));
            return false;
        }
        // Reached with no disk, an unformatted one, or a readable size that matches no medium.
        port.Beep();
        if (!port.WarnOkCancel(Say(MessageId::InsertFormattedDisk))) {
            return false;
        }
    }
}

void SetDetectedMedia(TransferState& state, const MediaEntry& media) {
    TImageHeader& d = state.DetectedMedia;
    d.MediaCode = media.MediaCode;
    d.SectorsPerCluster = media.SectorsPerCluster;
    d.SectorCount = media.SectorCount;
    d.SetMediaName(media.MediaName);
}

// Leaves `bootSectorCannotSay` false on every early return, and sets it only once a disk is known
// to be present without a recognised medium. `media` may still be nullptr then, when the device
// gives no size or one that no medium has.
MediumSuggestion SuggestMedium(platform::Drive drive) {
    MediumSuggestion s;
    platform::OsError error;
    const auto size = drive.platform.GetDiskSize(drive.index, &error);
    std::string refusal;
    // A disk the floppy drive cannot read is no disk to suggest a medium for: DetectMedia
    // tells why.
    if ((s.named = MediumInDrive(drive, size, error, &refusal)) != nullptr || !refusal.empty()) {
        return s;
    }
    // Only a missing format is worth a suggestion; with any other error there is no disk to size
    // up.
    if (!size && error.kind != platform::OsErrorKind::kNotFormatted) {
        return s;
    }
    s.deviceBytes = ReadMediumSizes(drive).deviceBytes;
    if (s.deviceBytes && *s.deviceBytes == 0) {
        s.deviceBytes.reset();
        return s;  // an empty drive (a loop device with nothing attached): no disk at all
    }
    s.bootSectorCannotSay = true;
    // A size that was read but matches no medium is explained by its number; otherwise the
    // platform's own error text serves.
    s.why = size ? "its file system's size (" + std::to_string(*size) + " bytes) is no medium's"
                 : error.message;
    s.media = s.deviceBytes ? MediaByByteSize(*s.deviceBytes) : nullptr;
    return s;
}

Message MediumSuggestionQuestion(const MediaEntry& media, MessageId question) {
    return Say(question, {media.MediaName});
}

// Without a device path the shorter message is used, and an empty error text becomes "unknown
// error", so the cause is never blank.
Message SayDriveProblem(platform::Drive drive, const platform::OsError& error) {
    const std::string device = drive.platform.DriveDevicePath(drive.index);
    const std::string cause = error.message.empty() ? std::string("unknown error") : error.message;
    if (device.empty()) {
        // "Cannot use drive A: CAUSE.": the pattern holds the letter's colon.
        return Say(MessageId::DriveProblem,
                   {std::string(1, static_cast<char>('A' + drive.index)), cause});
    }
    return Say(MessageId::DriveProblemOfDevice, {DriveLetter(drive.index), device, cause});
}

std::string DriveProblemText(platform::Drive drive, const platform::OsError& error) {
    return SayDriveProblem(drive, error).text;
}

MediumSizes ReadMediumSizes(platform::Drive drive) {
    MediumSizes sizes;
    auto raw = drive.platform.OpenRawDrive(drive.index, false, nullptr);
    if (!raw) {
        return sizes;
    }
    // Taken before the boot sector is read, so the device's size is kept even when the read or the
    // parsing fails.
    sizes.deviceBytes = raw->MediumBytes();
    std::array<std::uint8_t, kSectorSize> sector{};
    if (raw->Seek(0) && raw->Read(sector.data(), sector.size()) ==
                              static_cast<long long>(sector.size())) {
        if (const auto g = fat::ParseBootSector(sector, fat::BootSectorRule::DriveSize)) {
            // Multiplied in 64 bits: 8388608 sectors of 512 bytes make 4294967296, one more than
            // 32 bits can hold.
            sizes.bootSectorBytes = std::uint64_t{g->totalSectors} * g->bytesPerSector;
            sizes.dataBytes = g->DataBytes();
        }
    }
    return sizes;
}

DiskEvidence ReadDiskEvidence(platform::Drive drive) {
    auto raw = drive.platform.OpenRawDrive(drive.index, false, nullptr);
    return raw ? ReadDiskEvidence(*raw) : DiskEvidence{};
}

// Fills in what it can and returns early on a failed or short read, with the device's size already
// stored. The caller keeps ownership of the open drive.
DiskEvidence ReadDiskEvidence(platform::RawDrive& drive) {
    DiskEvidence disk;
    disk.deviceBytes = drive.MediumBytes();
    // Two sectors in one read: the boot sector, and the one after it, where the first FAT is
    // looked for if the boot sector does not parse.
    std::array<std::uint8_t, 2 * kSectorSize> start{};
    if (!drive.Seek(0) ||
        drive.Read(start.data(), start.size()) != static_cast<long long>(start.size())) {
        return disk;
    }
    const std::span<const std::uint8_t> boot(start.data(), kSectorSize);
    if (const auto g = fat::ParseBootSector(boot, fat::BootSectorRule::DriveSize)) {
        disk.dataBytes = g->DataBytes();
        disk.totalSectors = g->totalSectors;
        // The fields are little-endian, low byte first: 12 00 in hex gives 18 sectors a track.
        disk.sectorsPerTrack = static_cast<std::uint16_t>(boot[24] | boot[25] << 8);
        disk.heads = static_cast<std::uint16_t>(boot[26] | boot[27] << 8);
        disk.mediaByte = g->mediaByte;
    } else if (start[kSectorSize + 1] == 0xFF && start[kSectorSize + 2] == 0xFF) {
        // No parameter block: the first FAT's entry 0 holds the media byte, entry 1 FFF.
        disk.mediaByte = start[kSectorSize];
    }
    return disk;
}

std::optional<std::string> DiskLargerThanMedium(platform::Drive drive, const MediaEntry& media,
                                                const std::string& label) {
    // Only the size is asked: a drive is not turned for it.
    auto raw = drive.platform.OpenRawDrive(drive.index, false, nullptr);
    // A drive that will not open and one that gives no size end alike: no warning, as nothing can
    // be compared.
    const auto bytes = raw ? raw->MediumBytes() : std::nullopt;
    if (!bytes || *bytes <= media.Bytes()) {
        return std::nullopt;
    }
    return "The disk in " + label + " holds " + std::to_string(*bytes) + " bytes (" +
           std::to_string(*bytes / kSectorSize) + " sectors), more than the " +
           std::to_string(media.Bytes()) + " bytes (" + std::to_string(media.SectorCount) +
           " sectors) of a " + media.MediaName;
}

// Ends with either `media` or `reason` set, not both; `device` is filled in first, so a report can
// name it whatever happens.
DriveProbe ProbeDrive(platform::Drive drive) {
    DriveProbe probe;
    probe.device = drive.platform.DriveDevicePath(drive.index);
    platform::OsError error;
    const auto size = drive.platform.GetDiskSize(drive.index, &error);
    std::string refusal;
    // Without a size only a disk reported as not formatted can yield a medium here; for other
    // errors MediumInDrive returns nullptr at once.
    if (!size && (probe.media = MediumInDrive(drive, size, error)) != nullptr) {
        return probe;  // a disk without a parameter block, known by its first FAT
    }
    if (!size) {
        probe.reason = error.message.empty() ? "no disk" : error.message;
        if (error.kind == platform::OsErrorKind::kNotFormatted) {
            // Wraps the platform's cause, so the report tells a disk without a format from a drive
            // with no usable disk.
            probe.reason = "no formatted disk (" + probe.reason + ")";
        }
        return probe;
    }
    probe.media = MediumInDrive(drive, size, error, &refusal);
    if (!refusal.empty()) {
        probe.reason = refusal;
    } else if (probe.media == nullptr) {
        probe.reason = "a disk of no known medium (data area " + std::to_string(*size) +
                       " bytes)";
    }
    return probe;
}

}  // namespace pelidor
