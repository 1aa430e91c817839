// How unreadable sectors are retried: the one place that says it. The save's sector read and
// the rescue take their counts from here; the sector device's paths carry them out.
//
// A save, raw path (ReadOneSector): each track is read in one request; a sector its track's
//   read did not deliver is read once more on its own. On a block device a read that fails is
//   read again sector by sector past the system's cache (platform::ReadSectorsFrom), so a bad
//   sector fails only itself.
// A save, VWIN32 path (ReadOneSector): kVwinSectorReads reads of the sector, the disk system
//   reset and the device opened again before each read after the first, and once more after
//   the last failure.
// A restore: a failed VWIN32 write is sent once more after a reset (on a write-protected disk
//   only after the user's Retry); a raw write is not sent again. A format does not retry.
// A rescue (RescueEngine.h): pass 2 reads each sector of a failed track alone, past the
//   caches; pass 3 makes kRescueRetryRounds rounds (pelidor-cli rescue --retries) over the
//   sectors still unreadable, each try after a read on a far cylinder.
#pragma once

namespace pelidor {

inline constexpr int kVwinSectorReads = 2;
inline constexpr int kRescueRetryRounds = 3;

}  // namespace pelidor
