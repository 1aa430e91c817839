// The acquisition record a save or a rescue writes beside the image it made (IMAGE.dfxml):
// the image's DFXML document (listing/Dfxml.h) with what was done. Shared by pelidor-cli's
// --record and the window's setting of the same name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/Dfxml.h"
#include "engine/BatchSession.h"

namespace pelidor {

// MD5, SHA-1 and SHA-256 through HashContents (listing/SectorHashes.h).
ContentDigester StandardDigester();

// The record's path: IMAGE.dfxml.
std::string RecordPathFor(const std::string& image);

// The present time as Iso8601Utc gives it.
std::string NowUtc();

// Reads `record.image` back (any format; `unreadable` marked unreadable in it), and writes
// its document with `record` to IMAGE.dfxml through the safe replacement. The end time
// (now), the outcome, the sector count and, when not given, the sectors' digests are filled
// in here. Empty when written; else the message that says why not (the image is kept
// either way).
std::string WriteAcquisitionRecordFile(const AcquisitionRecord& record,
                                       const std::vector<std::uint32_t>& unreadable,
                                       const std::string& programVersion);

// The record of a disk a batch saved (BatchRecordWriter), "batch save" with the disk's
// times, drive, device, medium, sector digests and note.
std::string WriteBatchRecord(const BatchSettings& settings, const BatchDisk& disk,
                             const std::string& programVersion);

// What a record says, read back from its document (as WriteAcquisitionRecordFile writes one):
// the creator and the acquisition. The sector digests are not read back (the catalogue
// computes its own from the image).
struct RecordSummary {
    std::string program;  // "pelidor"
    std::string version;
    AcquisitionRecord acquisition;
};

// Reads `document`. nullopt, with the reason in `why`, when it is not a DFXML document or
// holds no acquisition; an element missing from the acquisition is read as empty. The texts
// are unescaped as XML writes them (the five named entities and character references); a
// document with a broken reference is refused.
std::optional<RecordSummary> ReadAcquisitionRecord(std::string_view document, std::string& why);

}  // namespace pelidor
