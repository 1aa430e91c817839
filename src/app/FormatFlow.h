// Formatting a drive from the main window, without the widgets: which media the format
// dialog offers, the confirmation question, and the format itself with its closing message.
#pragma once

#include <vector>

#include "image/ImageHeader.h"
#include "transfer/FormatDisk.h"
#include "transfer/TransferState.h"
#include "transfer/UserPort.h"

namespace pelidor::app {

class FormatFlow {
  public:
    // Both must outlive the flow.
    FormatFlow(TransferState& state, UserPort& port) : state_(state), port_(port) {}

    // The media the drive `drive` (0 A:, 1 B:) can take, the one to select first. A drive
    // whose size is known (a virtual floppy, a block device that reports its size) takes
    // only the medium of that size; otherwise all four, the medium its disk holds now first.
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
};

}  // namespace pelidor::app
