// The transfer window's counts under its bar: sectors done, the speed, and the time left,
// from the bar's own position and range (a save's and a restore's bar counts sectors).
#pragma once

#include <QString>

class QLabel;

namespace pelidor::app {

class TForm3;

// What the bar counts: sectors once each (a save, a restore), or every sector written and
// then read back (a full format, whose bar runs to twice the sectors); or nothing the counts
// can say (a rescue's passes), and the flow writes the line under the bar itself.
enum class CountedWork { Sectors, WrittenThenChecked, OwnText };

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

// The one line under the transfer window's bar (Label3), made on first use: the counts, or
// with CountedWork::OwnText whatever the running flow puts there.
QLabel& StatusLine(TForm3& form3);

}  // namespace pelidor::app
