// The Linux/POSIX platform: drives A: and B: are block devices or floppy image files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "drive/Platform.h"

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

// The loop device (/dev/loopN) whose backing file is the regular file `path`, as losetup
// shows it (`sysRoot`/block/loop*/loop/backing_file names the same file); empty when none.
std::string LoopDeviceOnFile(const std::string& path,
                             const std::filesystem::path& sysRoot = "/sys");

// Reads the sectors of `size` bytes (a multiple of 512) at byte `offset` of `fd` past the
// system's cache (O_DIRECT): in one request, and when that fails in requests of 512 bytes,
// so that only the sectors that really fail are lost. Returns the bytes read before the first failing sector or the end, or -1
// with `error` when the first sector fails. The file's position does not move.
long long ReadUnbuffered(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                         OsError* error);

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
    std::optional<std::int64_t> GetDiskSize(int drive, OsError* error) override;
    bool FindFiles(const std::string& pattern, std::vector<FoundFile>& out) override;
};

}  // namespace pelidor::platform
