#include "cli/DriveArgument.h"

#include <filesystem>
#include <system_error>

#include "image/ImageHeader.h"
#include "drive/PathDrivePlatform.h"
#include "drive/SharedReadPlatform.h"

namespace pelidor::cli {

DriveSelection::DriveSelection(int drive, std::string label, std::string device,
                               platform::Platform& base,
                               std::unique_ptr<platform::Platform> platform)
    : drive_(drive),
      label_(std::move(label)),
      device_(std::move(device)),
      platform_(std::move(platform)) {
    // Detection, the size check and the transfer of one command share one open device.
    shared_ = std::make_unique<platform::SharedReadPlatform>(platform_ ? *platform_ : base);
}

DriveSelection::~DriveSelection() = default;

void DriveSelection::ForgetOpenDevice() { shared_->ForgetOpenDevices(); }

std::unique_ptr<platform::RawDrive> DriveSelection::OpenForWritingKept(
    platform::OsError* error) const {
    return shared_->OpenRawDriveForWritingKept(drive_, error);
}

std::unique_ptr<DriveSelection> ResolveDriveArgument(const std::string& argument,
                                                     std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error != nullptr) {
            *error = text;
        }
        return nullptr;
    };
    platform::Platform& current = platform::NativePlatform();
    if (argument == "A:" || argument == "a:") {
        return std::make_unique<DriveSelection>(0, "A:", current.DriveDevicePath(0), current,
                                                nullptr);
    }
    if (argument == "B:" || argument == "b:") {
        if (!current.DriveBPresent()) {
            return fail("Drive B: is not present.");
        }
        return std::make_unique<DriveSelection>(1, "B:", current.DriveDevicePath(1), current,
                                                nullptr);
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(argument, ec);
    if (ec || !fs::exists(status)) {
        return fail("Drive " + argument + " does not exist: it is neither A:, B:, a block " +
                    "device nor a disk image file.");
    }
    if (fs::is_regular_file(status)) {
        const auto size = fs::file_size(argument, ec);
        if (ec || MediaByByteSize(size) == nullptr) {
            return fail("Drive " + argument + " is not a disk: its size (" +
                        std::to_string(ec ? 0 : size) +
                        " bytes) is not that of a " + MediaSizeNamesText() + " floppy disk.");
        }
    } else if (!fs::is_block_file(status)) {
        return fail("Drive " + argument + " is neither a block device nor a disk image file.");
    }
    return std::make_unique<DriveSelection>(
        0, argument, argument, current,
        std::make_unique<platform::PathDrivePlatform>(current, 0, argument));
}

}  // namespace pelidor::cli
