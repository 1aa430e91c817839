#include "DriveListing.h"

#include <vector>

#include "drive/Platform.h"

namespace pelidor {

std::string DriveSearchPattern(int driveIndex) {
    return driveIndex == 0 ? "A:*.*" : "B:*.*";
}

bool ListDriveDirectory(platform::Drive drive, UserPort& port) {
    port.ClearFileList();
    std::vector<platform::FoundFile> found;
    if (!drive.platform.FindFiles(DriveSearchPattern(drive.index), found) ||
        found.empty()) {
        return false;
    }
    int listedCount = 0;
    for (const auto& entry : found) {
        port.AddFileListLine(
            fat::ListLine(entry.name, entry.attributes, fat::ListingPolicy::Drive));
        ++listedCount;
    }
    port.ShowFileListLabel(Say(MessageId::DiskFilesLabel));
    port.ScrollFileListUp(listedCount);
    return true;
}

}  // namespace pelidor
