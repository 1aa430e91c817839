// Which medium pelidor-cli save reads: the one named by --media, the one the boot sector
// gives (asking for a formatted disk as the window does), or, when the boot sector still
// cannot say, the one the device's size suggests once the user has confirmed it on the
// terminal.
#pragma once

#include <string>

#include "engine/TransferState.h"

namespace pelidor::cli {

class CliPort;
class DriveSelection;

// Fills state.DetectedMedia for the disk in `selection`. `mediaOption` is --media's value
// (empty when not given). Without a terminal a suggested medium is never taken: the message
// names it and --media. A medium smaller than the device (a --media too small, a disk larger
// than any medium) is refused naming both sizes, or with `force` (--force) taken with a
// warning. false once the user has been told why not.
bool ChooseSaveMedium(const std::string& mediaOption, const DriveSelection& selection,
                      TransferState& state, CliPort& port, bool force);

// The same for the target disk of pelidor-cli restore, which is to be written whole: --media,
// else the medium the boot sector gives, else, for a disk whose boot sector names none (blank,
// unformatted, another system's), the medium of the drive's size, without a question. A drive
// without a disk is asked for one as the window asks. false once the user has been told why
// not.
bool ChooseRestoreMedium(const std::string& mediaOption, const DriveSelection& selection,
                         TransferState& state, CliPort& port);

}  // namespace pelidor::cli
