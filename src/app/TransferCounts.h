// The transfer window's counts under its bar: sectors done, the speed, and the time left,
// from the bar's own position and range (a save's and a restore's bar counts sectors).
#pragma once

#include <QString>

namespace pelidor::app {

class TForm3;

// What the bar counts: sectors once each (a save, a restore), or every sector written and
// then read back (a full format, whose bar runs to twice the sectors).
enum class CountedWork { Sectors, WrittenThenChecked };

// "1200 of 2880 sectors, 45 KB/s, 38 s left" after `elapsedMs` milliseconds; without speed
// and time left until a sector is done and some time has passed. For WrittenThenChecked,
// `done` and `total` are the bar's steps: "1200 of 2880 sectors written" up to the half, then
// "600 of 2880 sectors checked".
QString TransferCountsText(int done, int total, qint64 elapsedMs,
                           CountedWork work = CountedWork::Sectors);

// Adds the counts label (Label3) between the bar and Cancel; the clock starts when the window
// is shown or the bar is set back to its start.
void InstallTransferCounts(TForm3& form3);

// What the transfer window's bar counts from now on (Sectors until told otherwise).
void SetCountedWork(TForm3& form3, CountedWork work);

}  // namespace pelidor::app
