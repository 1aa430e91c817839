// Formatting a drive from the main window, without the widgets: which media the format
// dialog offers, the confirmation question, and the format itself with its closing message.
#pragma once

#include <vector>

#include "image/ImageHeader.h"
#include "drive/Platform.h"
#include "engine/FormatDisk.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor::app {

class FormatFlow {
  public:
    // All three must outlive the flow. `drives` is the platform whose drive 0 (A:) or 1 (B:)
    // is formatted.
    FormatFlow(TransferState& state, UserPort& port, platform::Platform& drives)
        : state_(state), port_(port), drives_(drives) {}

    // The media the drive `drive` (0 A:, 1 B:) can take, the one to select first. A drive on
    // the floppy controller takes every medium of its kind (MediaForDrive: a 3.5-inch 1.44MB
    // drive 720KB, 1.44MB and both DMF; a 2.88MB drive those and 2.88MB; a 1.2MB drive every
    // 5.25-inch medium; all when its kind is unknown). Any other drive whose size is known (a
    // virtual floppy, a USB floppy drive, a block device that reports its size) takes only
    // the medium of that size; otherwise all known media. The medium its disk holds now
    // comes first.
    std::vector<const MediaEntry*> OfferedMedia(int drive) const;
    // Asks, naming the drive and the medium, whether everything on the disk may be lost;
    // true for OK.
    bool Confirm(int drive, const MediaEntry& media);
    // Formats (FormatDisk); true when the disk has been formatted.
    bool Run(int drive, const FormatRequest& request);
    // "The disk in drive A: has been formatted." (or B:).
    void TellFormatted(int drive);

  private:
    TransferState& state_;
    UserPort& port_;
    platform::Platform& drives_;
};

}  // namespace pelidor::app
