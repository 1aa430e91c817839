// A platform whose drive A: or B: is a given block device or floppy image file (a virtual
// drive); everything else is answered by the platform it wraps. The VWIN32 services are
// emulated over its drives, so both paths reach the file.
#pragma once

#include <string>

#include "drive/Platform.h"

namespace pelidor::platform {

class PathDrivePlatform : public Platform {
public:
    // `base` must outlive this platform. `drive` is 0 (A:) or 1 (B:).
    PathDrivePlatform(Platform& base, int drive, std::string path);

    int PlatformId() const override { return base_.PlatformId(); }
    bool DriveBPresent() override { return drive_ == 1 || base_.DriveBPresent(); }
    std::string DriveDevicePath(int drive) override;
    std::unique_ptr<RawDrive> OpenRawDrive(int drive, bool forWriting, OsError* error) override;
    std::unique_ptr<VwinDevice> OpenVwin32(std::uint8_t* transferBuffer,
                                           std::size_t bufferSize) override;
    std::optional<std::int64_t> GetDiskSize(int drive, OsError* error) override;
    bool FindFiles(const std::string& pattern, std::vector<FoundFile>& out) override;

private:
    Platform& base_;
    int drive_;
    std::string path_;
};

}  // namespace pelidor::platform
