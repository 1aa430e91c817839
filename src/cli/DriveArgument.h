// The DRIVE argument of pelidor-cli: "A:" or "B:" (the drives the window offers), a block
// device, or a regular file of one of the four media sizes (a virtual drive).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "drive/Platform.h"
#include "drive/SharedReadPlatform.h"

namespace pelidor::cli {

// A resolved DRIVE: the drive (0 A:, 1 B:) of its own platform that reaches the named device,
// handed to the engines, detection and the listing as the window hands them its drive choice.
// While it lives, the drive is opened for reading once (drive/SharedReadPlatform):
// detection and the transfer share that device.
class DriveSelection {
public:
    // `base` (outliving the selection) answers for the drives `platform` does not name; for A:
    // and B:, `platform` is null and `base` answers for both.
    DriveSelection(int drive, std::string label, std::string device, platform::Platform& base,
                   std::unique_ptr<platform::Platform> platform);
    ~DriveSelection();
    DriveSelection(const DriveSelection&) = delete;
    DriveSelection& operator=(const DriveSelection&) = delete;

    platform::Drive drive() const { return {*shared_, drive_}; }
    // "A:", "B:" or the path as given, for messages.
    const std::string& label() const { return label_; }
    // The device or file the drive maps to (empty when the platform names none).
    const std::string& device() const { return device_; }

    // The next open reaches the drive afresh, not the device shared so far: for a command that
    // sees one disk after another in the drive.
    void ForgetOpenDevice();
    // Opens the drive for writing, and keeps that device for the transfer's open for writing
    // that follows (SharedReadPlatform::OpenRawDriveForWritingKept).
    std::unique_ptr<platform::RawDrive> OpenForWritingKept(platform::OsError* error) const;

private:
    int drive_;
    std::string label_;
    std::string device_;
    std::unique_ptr<platform::Platform> platform_;  // null for A: and B:
    std::unique_ptr<platform::SharedReadPlatform> shared_;  // over platform_, else the base
};

// Resolves `argument` on the platform this program runs on. nullptr with `error` set to a
// message for the user when it names no drive: B: that is not present, a path that does not
// exist, a file whose size is not one of the four media, something that is neither a file nor
// a block device.
std::unique_ptr<DriveSelection> ResolveDriveArgument(const std::string& argument,
                                                     std::string* error);

}  // namespace pelidor::cli
