#include "DriveListing.h"

#include <vector>

#include "listing/NameText.h"
#include "platform/Platform.h"

namespace pelidor {

std::string DriveSearchPattern(int driveIndex) {
    return driveIndex == 0 ? "A:*.*" : "B:*.*";
}

bool ListDriveDirectory(int driveIndex, UserPort& port) {
    port.ClearFileList();
    std::vector<platform::FoundFile> found;
    if (!platform::CurrentPlatform().FindFiles(DriveSearchPattern(driveIndex), found) ||
        found.empty()) {
        return false;
    }
    int listedCount = 0;
    for (const auto& entry : found) {
        std::string line;
        AppendUtf8Name(line, entry.name);
        if (entry.attributes == kPlainFolderAttributes) {
            line += kDriveFolderSuffix;
        }
        port.AddFileListLine(line);
        ++listedCount;
    }
    port.ShowFileListLabel(kDiskFilesLabel);
    port.ScrollFileListUp(listedCount);
    return true;
}

}  // namespace pelidor
