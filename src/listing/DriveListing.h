// The listing of the entries that the system's file search reports for a floppy drive.
#pragma once

#include <string>

#include "core/Message.h"
#include "fat/RootListing.h"
#include "drive/Platform.h"
#include "engine/UserPort.h"

namespace pelidor {

inline constexpr const char* kDiskFilesLabel = EnglishOf(MessageId::DiskFilesLabel);
using fat::kDriveFolderSuffix;
using fat::kPlainFolderAttributes;

// "A:*.*" for drive index 0, "B:*.*" for any other index.
std::string DriveSearchPattern(int driveIndex);

// Clears the list memo, then lists every entry that drive.platform's file search returns for
// the drive, in the order returned, each as fat::ListLine renders it by
// fat::ListingPolicy::Drive (a plain folder with "   <Dir>"). When the search finds nothing
// or cannot be made, returns false silently: the memo stays empty and the label keeps its
// caption. Otherwise labels the list "Disk Files...", scrolls it back to its first line and
// returns true.
bool ListDriveDirectory(platform::Drive drive, UserPort& port);

}  // namespace pelidor
