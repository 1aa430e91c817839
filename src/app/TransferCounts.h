// The transfer window's counts under its bar: sectors done, the speed, and the time left,
// from the bar's own position and range (a save's and a restore's bar counts sectors).
#pragma once

#include <QString>

namespace pelidor::app {

class TForm3;

// "1200 of 2880 sectors, 45 KB/s, 38 s left" after `elapsedMs` milliseconds; without speed
// and time left until a sector is done and some time has passed.
QString TransferCountsText(int done, int total, qint64 elapsedMs);

// Adds the counts label (Label3) between the bar and Cancel; the clock starts when the window
// is shown or the bar is set back to its start.
void InstallTransferCounts(TForm3& form3);

}  // namespace pelidor::app
