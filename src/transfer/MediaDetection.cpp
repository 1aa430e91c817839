#include "transfer/MediaDetection.h"

#include <array>

#include "fat/BootSector.h"
#include "platform/Platform.h"

namespace pelidor {

namespace {

std::string DriveLetter(int drive) {
    return std::string(1, static_cast<char>('A' + drive)) + ":";
}

bool AsksForDisk(platform::OsErrorKind kind) {
    return kind == platform::OsErrorKind::kNoMedium ||
           kind == platform::OsErrorKind::kNotFormatted;
}

}  // namespace

bool DetectMedia(TransferState& state, UserPort& port, platform::Drive drive) {
    for (;;) {
        platform::OsError error;
        const auto size = drive.platform.GetDiskSize(drive.index, &error);
        const MediaEntry* media = size ? MediaForDiskSize(*size) : nullptr;
        if (media != nullptr) {
            SetDetectedMedia(state, *media);
            return true;
        }
        if (!size && !AsksForDisk(error.kind)) {
            port.ShowMessage(DriveProblemText(drive, error));
            return false;
        }
        port.Beep();
        if (!port.WarnOkCancel(kInsertFormattedDisk)) {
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

MediumSuggestion SuggestMedium(platform::Drive drive) {
    MediumSuggestion s;
    platform::OsError error;
    const auto size = drive.platform.GetDiskSize(drive.index, &error);
    if (size && MediaForDiskSize(*size) != nullptr) {
        return s;
    }
    if (!size && error.kind != platform::OsErrorKind::kNotFormatted) {
        return s;
    }
    s.deviceBytes = ReadMediumSizes(drive).deviceBytes;
    if (s.deviceBytes && *s.deviceBytes == 0) {
        s.deviceBytes.reset();
        return s;  // an empty drive (a loop device with nothing attached): no disk at all
    }
    s.bootSectorCannotSay = true;
    s.why = size ? "its file system's size (" + std::to_string(*size) + " bytes) is no medium's"
                 : error.message;
    s.media = s.deviceBytes ? MediaByByteSize(*s.deviceBytes) : nullptr;
    return s;
}

std::string MediumSuggestionQuestion(const MediaEntry& media, const std::string& verb) {
    return std::string("The boot sector does not say which medium this disk is; the drive's size "
                       "is that of a ") +
           media.MediaName + ". " + verb + " it as a " + media.MediaName + " ?";
}

std::string DriveProblemText(platform::Drive drive, const platform::OsError& error) {
    const std::string device = drive.platform.DriveDevicePath(drive.index);
    std::string text = "Cannot use drive " + DriveLetter(drive.index);
    if (!device.empty()) {
        text += " (" + device + ")";
    }
    return text + (device.empty() ? " " : ": ") +
           (error.message.empty() ? std::string("unknown error") : error.message) + ".";
}

MediumSizes ReadMediumSizes(platform::Drive drive) {
    MediumSizes sizes;
    auto raw = drive.platform.OpenRawDrive(drive.index, false, nullptr);
    if (!raw) {
        return sizes;
    }
    sizes.deviceBytes = raw->MediumBytes();
    std::array<std::uint8_t, kSectorSize> sector{};
    if (raw->Seek(0) && raw->Read(sector.data(), sector.size()) ==
                              static_cast<long long>(sector.size())) {
        if (const auto g = fat::ParseBootSector(sector, fat::BootSectorRule::DriveSize)) {
            sizes.bootSectorBytes = std::uint64_t{g->totalSectors} * g->bytesPerSector;
            sizes.dataBytes = g->DataBytes();
        }
    }
    return sizes;
}

DriveProbe ProbeDrive(platform::Drive drive) {
    DriveProbe probe;
    probe.device = drive.platform.DriveDevicePath(drive.index);
    platform::OsError error;
    const auto size = drive.platform.GetDiskSize(drive.index, &error);
    if (!size) {
        probe.reason = error.message.empty() ? "no disk" : error.message;
        if (error.kind == platform::OsErrorKind::kNotFormatted) {
            probe.reason = "no formatted disk (" + probe.reason + ")";
        }
        return probe;
    }
    probe.media = MediaForDiskSize(*size);
    if (probe.media == nullptr) {
        probe.reason = "a disk of no known medium (data area " + std::to_string(*size) +
                       " bytes)";
    }
    return probe;
}

}  // namespace pelidor
