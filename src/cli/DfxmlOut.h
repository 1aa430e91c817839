// pelidor-cli's DFXML documents: list --dfxml, and the acquisition record (IMAGE.dfxml) that
// save, rescue and a batch write beside an image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "listing/AcquisitionRecord.h"
#include "listing/Dfxml.h"

namespace CLI {
class App;
}

namespace pelidor::cli {

// MD5, SHA-1 and SHA-256 through HashContents.
ContentDigester CliDigester();

// Writes the document of `target`'s file system to standard output; the damage it met is
// named on standard error as list --recursive names it. The exit status.
int ListDfxml(const std::string& target, const std::vector<std::uint32_t>* damaged);

// WriteAcquisitionRecordFile (listing/AcquisitionRecord.h); on failure the reason is printed
// on standard error and false returned; the image is kept either way.
bool WriteAcquisitionRecord(const AcquisitionRecord& record,
                            const std::vector<std::uint32_t>& unreadable);

// What --record does, for the help of save and rescue.
inline constexpr const char* kRecordHelp =
    "Write IMAGE.dfxml beside the image: times, drive, medium, the sectors' hashes, the "
    "unreadable sectors and the files they hit, and every file";

// The --note option of save and rescue: the operator's note, kept in the record (needs
// --record where the record is not on by default).
void AddNoteOption(CLI::App& cmd, std::optional<std::string>& note);

}  // namespace pelidor::cli
