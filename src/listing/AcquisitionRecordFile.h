// The acquisition record written beside a saved image (IMAGE.dfxml) by save and rescue with
// --record and by a batch, from pelidor-cli and from the window alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing/Dfxml.h"
#include "transfer/BatchSession.h"

namespace pelidor {

// MD5, SHA-1 and SHA-256 through the system's hash functions (sys::HashContents).
ContentDigester SystemDigester();

// The record's path: IMAGE.dfxml.
std::string RecordPathFor(const std::string& image);

// The present time as Iso8601Utc gives it.
std::string NowUtc();

// Reads `record.image` back (any format; `unreadable` marked unreadable in it), and writes
// its document with `record` to IMAGE.dfxml through the safe replacement. The end time
// (now), the outcome, the sector count and, when not given, the sectors' digests are filled
// in here. Empty, or the message saying why the record was not written; the image is kept
// either way.
std::string WriteAcquisitionRecordFile(const AcquisitionRecord& record,
                                       const std::vector<std::uint32_t>& unreadable,
                                       const std::string& programVersion);

// The record of a disk a batch saved (BatchRecordWriter), "batch save" with the disk's
// times, drive, device, medium, sector digests and note.
std::string WriteBatchRecord(const BatchSettings& settings, const BatchDisk& disk,
                             const std::string& programVersion);

}  // namespace pelidor
