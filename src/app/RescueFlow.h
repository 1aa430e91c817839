// Options > Rescue... in the main window: the rescue engine (engine/RescueEngine) over the
// drive chosen in the window, into the image named in the file-name box, with its map beside
// it (IMAGE.map). The transfer window shows the pass in its caption and the pass and counts
// under its bar; its Cancel stops the rescue between two requests and keeps what was
// recovered (a later Rescue goes on from there). The window asks nothing else: the medium is
// the boot sector's, or the one the drive's size suggests once the user says yes.
#pragma once

#include <optional>
#include <string>

#include "app/DamageReport.h"
#include "drive/Platform.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor::app {

class TForm3;

// Runs the rescue of `drive` into `imagePath` and `imagePath` + ".map". The
// report to show afterwards when the rescue ran (also when it was cancelled or the disk was
// taken out: what was recovered is kept); nullopt when it was refused or failed (the user has
// been told why). `form3` may be null; its caption is put back afterwards.
std::optional<DamageReportData> RunWindowRescue(TransferState& state, UserPort& port,
                                                TForm3* form3, platform::Drive drive,
                                                const std::string& imagePath);

}  // namespace pelidor::app
