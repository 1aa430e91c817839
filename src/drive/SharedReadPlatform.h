// A platform that opens each drive for reading once: media detection, the size check and the
// save that follows share one open device, so a block device's cache is dropped (and a real
// floppy read again) once per command, not once per step. Everything else is answered by the
// platform it wraps. pelidor-cli puts one in place for the drive of each command.
//
// Each read-only OpenRawDrive hands out a view of the shared device that starts at byte 0, as
// a fresh open does, and keeps its own position. A failed size query (no disk, no FAT boot
// sector: the user may now change the disk) and any open for writing close the shared device,
// so the next open is a fresh one.
//
// OpenRawDriveForWritingKept opens a drive for writing and keeps the device after its view is
// gone, for the next open for writing alone: a check that the disk can be written and the
// restore that follows open the drive once (the device's path resolved and checked once). Any
// other open, a second open for writing and ForgetOpenDevices let it go.
#pragma once

#include <array>
#include <memory>

#include "drive/Platform.h"

namespace pelidor::platform {

class SharedReadPlatform : public Platform {
  public:
    // `base` must outlive this platform.
    explicit SharedReadPlatform(Platform& base);
    ~SharedReadPlatform() override;

    int PlatformId() const override { return base_.PlatformId(); }
    bool DriveBPresent() override { return base_.DriveBPresent(); }
    std::string DriveDevicePath(int drive) override { return base_.DriveDevicePath(drive); }
    // The drive and its controller are the wrapped platform's (a simulated one has its own).
    FloppyDriveInfo FloppyDrive(int drive) override;
    std::unique_ptr<FloppyController> OpenFloppyController(int drive, OsError* error) override;
    std::unique_ptr<RawDrive> OpenRawDrive(int drive, bool forWriting, OsError* error) override;
    std::unique_ptr<VwinDevice> OpenVwin32(std::uint8_t* transferBuffer,
                                           std::size_t bufferSize) override {
        return base_.OpenVwin32(transferBuffer, bufferSize);
    }
    std::optional<std::int64_t> GetDiskSize(int drive, OsError* error) override;
    bool FindFiles(const std::string& pattern, std::vector<FoundFile>& out) override {
        return base_.FindFiles(pattern, out);
    }

    // Opens `drive` for writing as OpenRawDrive does, and keeps the device for the next open
    // for writing (above).
    std::unique_ptr<RawDrive> OpenRawDriveForWritingKept(int drive, OsError* error);

    // Closes the shared devices (views handed out keep theirs): the next open reads the drive
    // afresh, as after a disk change.
    void ForgetOpenDevices() {
        shared_ = {};
        keptWriters_ = {};
    }

    // The device shared by the views of one drive.
    struct Shared;

  private:
    Platform& base_;
    std::array<std::shared_ptr<Shared>, 2> shared_;
    std::array<std::shared_ptr<Shared>, 2> keptWriters_;
};

}  // namespace pelidor::platform
