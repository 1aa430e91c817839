// Floppy drives that read a disk only under a geometry set for it: the PC's floppy controller,
// whose driver must be told the medium (a DMF or 2.88MB disk is read under the 1.44MB
// geometry the driver finds by itself, which silently skips its extra sectors), and USB
// floppy drives (UFI), which read only the capacities their firmware knows. Which geometry is
// set, when the driver's buffers are dropped, and what a drive that cannot take a medium is
// told are decided here; drive/FloppyController makes the calls.
#pragma once

#include <optional>
#include <string>

#include "core/Media.h"
#include "drive/Platform.h"

namespace pelidor {

// How a message names a medium among disks: "1.68 MB DMF", "2.88 MB", "160 KB".
std::string MediumDiskText(const MediaEntry& media);

// Why `drive` cannot read or write `media`: a USB floppy drive and a medium of a capacity it
// does not know ("This USB floppy drive cannot read 1.68 MB DMF disks: ..."), or a drive on
// the floppy controller whose kind does not take the medium (a 2.88MB disk in a 1.44MB
// drive). nullopt when it can, and for every other drive (an image file, a loop device).
std::optional<std::string> DriveCannotTake(platform::Drive drive, const MediaEntry& media);

// Makes a drive on the floppy controller read its disk as `media`: the driver's geometry is
// asked (FDGETPRM) and, when it is not the medium's in this drive, the medium's is set
// (FDSETPRM) and everything read under the old one dropped (FDFLUSH). Nothing for any other
// drive. nullopt when the drive reads `media` now (or has no geometry to set); otherwise
// (DriveCannotTake's refusal, or the call failed) the text to show.
std::optional<std::string> FitDriveToMedium(platform::Drive drive, const MediaEntry& media);

}  // namespace pelidor
