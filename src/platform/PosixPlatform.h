// The Linux/POSIX platform: drives A: and B: are block devices or floppy image files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace pelidor::platform {

// The block devices of USB floppy drives (USB mass-storage interfaces of subclass 04, UFI)
// found under `sysRoot` (normally /sys), as paths under `devRoot`, in the order of their
// names (sda before sdb before sdaa).
std::vector<std::string> FindUsbFloppyDevices(const std::filesystem::path& sysRoot = "/sys",
                                              const std::filesystem::path& devRoot = "/dev");

// What drive 0 (A:) or 1 (B:) maps to: $PELIDOR_DRIVE_A / $PELIDOR_DRIVE_B when set, else
// /dev/fd0 / /dev/fd1 when it exists, else the first / second USB floppy drive. Empty when
// none.
std::string PosixDrivePath(int drive);

// The platform id: $PELIDOR_PLATFORM_ID when it is 0, 1 or 2 (to run the VWIN32 path over its
// emulation), else 2.
int PosixPlatformId();

class PosixPlatform : public Platform {
public:
    int PlatformId() const override;
    bool DriveBPresent() override;
    std::string DriveDevicePath(int drive) override;
    std::unique_ptr<RawDrive> OpenRawDrive(int drive, bool forWriting, OsError* error) override;
    std::unique_ptr<VwinDevice> OpenVwin32(std::uint8_t* transferBuffer,
                                           std::size_t bufferSize) override;
    std::optional<std::int64_t> GetDiskSize(int driveNumber, OsError* error) override;
    bool FindFiles(const std::string& pattern, std::vector<FoundFile>& out) override;
};

}  // namespace pelidor::platform
