/*
 * Redirects one drive number to a fixed path and hands the other to the wrapped platform. The path
 * is opened anew for each open, size query or search, so no handle is kept between calls.
 */
#include "drive/PathDrivePlatform.h"

#include "drive/DriveFileSearch.h"
#include "drive/VwinEmulation.h"

namespace pelidor::platform {

// Anything but 1 becomes 0, so a negative index from DriveIndexOfPath cannot match drive_ and goes
// to base_.
PathDrivePlatform::PathDrivePlatform(Platform& base, int drive, std::string path)
    : base_(base), drive_(drive == 1 ? 1 : 0), path_(std::move(path)) {}

std::string PathDrivePlatform::DriveDevicePath(int drive) {
    return drive == drive_ ? path_ : base_.DriveDevicePath(drive);
}

std::unique_ptr<RawDrive> PathDrivePlatform::OpenRawDrive(int drive, bool forWriting,
                                                          OsError* error) {
    if (drive != drive_) {
        return base_.OpenRawDrive(drive, forWriting, error);
    }
    return OpenPathDrive(path_, forWriting, error);
}

std::unique_ptr<VwinDevice> PathDrivePlatform::OpenVwin32(std::uint8_t* transferBuffer,
                                                          std::size_t bufferSize) {
    // Passing this platform, not base_, lets the emulation see the redirected drive.
    return std::make_unique<VwinEmulation>(*this, transferBuffer, bufferSize);
}

std::optional<std::int64_t> PathDrivePlatform::GetDiskSize(int drive, OsError* error) {
    if (drive != drive_) {
        return base_.GetDiskSize(drive, error);
    }
    auto raw = OpenPathDrive(path_, false, error);
    if (!raw) {
        return std::nullopt;
    }
    return DiskSizeThroughDrive(*raw, error);
}

bool PathDrivePlatform::FindFiles(const std::string& pattern, std::vector<FoundFile>& out) {
    if (DriveIndexOfPath(pattern) != drive_) {
        return base_.FindFiles(pattern, out);
    }
    // Cleared before opening, so a failed open leaves no stale entries; its cause is dropped and
    // the caller sees only false.
    out.clear();
    auto drive = OpenPathDrive(path_, false, nullptr);
    return drive && FindFilesThroughDrive(*drive, SearchNamePattern(pattern), out);
}

}  // namespace pelidor::platform
