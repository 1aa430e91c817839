// The main window's status bar: what drives A: and B: are on this machine, the medium last
// found in each (by a transfer, a listing of the disk or a format), what the last save or
// restore did, and what a save would replace.
#pragma once

#include <QString>
#include <string>

#include "app/TransferFlow.h"

namespace pelidor::app {

class TForm1;

// "A: /dev/fd0", "B: virtual floppy: /home/me/disk.img", "A: no drive"; with the medium
// found in it appended, "A: /dev/sdb, 1.44MB 3.5 Disk". `device` is what the drive maps to
// (empty for none), `virtualFloppy` whether it is a regular file, `medium` empty when none
// has been found.
QString DriveStatusText(int drive, const std::string& device, bool virtualFloppy,
                        const std::string& medium);

// "Saved 2880 sectors in 34 s" (with ", 3 of them unreadable" when some could not be read),
// "Restored 720 sectors in 3 s" (with ", verified: identical", ", VERIFY FAILED" or ", verify
// cancelled" after Verify After Restore), or that the save or restore did not complete.
// `seconds` is rounded to the nearest whole second.
QString TransferStatusText(int action, bool complete, int sectors, int unreadable,
                           double seconds, VerifyNote verify = VerifyNote::NotRun);

// What the file at `imagePath` holds, for the status bar while the overwrite question is
// open: "Replaces disk.pld: 1.2MB 5.25 Disk, label GAMES, "first line of its description""
// (no label, no description said as such), or that the file is no image. Reads the file; an
// unreadable one is said to be no image.
QString ReplacedFileText(const std::string& imagePath);

// Adds the status bar below the laid-out area (the window keeps its outer size; the layout's
// area gives up the bar's height) and keeps it up to date. A virtual floppy's medium is read at start; a real
// drive's only when a transfer detects it, so that no drive is touched before the user asks.
void InstallDriveStatus(TForm1& form);

}  // namespace pelidor::app
