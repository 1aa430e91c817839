// Options > "Verify Disk Against Image...": the disk in the chosen drive read back and
// compared with an image in any format, writing nothing, through the engine of pelidor-cli's
// verify (engine/VerifyEngine). The medium comes first (the drive's own size, else the
// boot sector: MediumToCompare) and must be the image's; the transfer window shows the
// progress, and its Cancel stops the compare before the next track. The end is one message:
// the same, VERIFY FAILED with the sectors and the files they belong to, or why the disk
// could not be compared.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "drive/Platform.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor::app {

enum class DiskVerifyResult {
    Same,         // every sector read, each the image's
    Differs,      // some sector differs or cannot be read (VERIFY FAILED was shown)
    Cancelled,    // stopped by Cancel; what was compared so far was told
    NotCompared,  // refused before the disk was read, or the drive could not be read
};

// "The disk in drive A: holds exactly the 2880 sectors of IMAGE." after a compare that found
// it so.
QString DiskSameText(const QString& driveText, std::uint32_t sectors, const QString& imagePath);

// Compares the disk in `drive` with the image at `imagePath`, telling the user the result
// through `port` (transfer window included). state.CancelRequested is cleared first;
// state.TransferFinished is false while the disk is read.
DiskVerifyResult VerifyDiskAgainstImage(TransferState& state, UserPort& port,
                                        platform::Drive drive, const std::string& imagePath);

}  // namespace pelidor::app
