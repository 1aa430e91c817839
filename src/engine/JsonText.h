// Text as JSON, for pelidor-cli's --json output and a batch's log (which both front ends
// write): strings escaped as JSON writes them, and the runs of sectors that belong to one
// thing as objects.
#pragma once

#include <string>
#include <string_view>

namespace pelidor::fat {
struct SectorRun;
}

namespace pelidor {

// `text` as a JSON string, quotes included: quote, backslash and control characters (DEL
// and C1 too) escaped as JSON writes them, a byte that is not valid UTF-8 as U+FFFD.
std::string JsonString(std::string_view text);

// A run of sectors that belong to one thing (fat::DescribeSectorRuns) as a JSON object:
// "kind" (fat::OwnerKindName), "path" (a file's or folder's, else null), "first-byte" and
// "last-byte" (of a file's bytes the run holds, else null), "first-sector", "last-sector",
// "sectors" (how many) and "text" (the line the text output prints).
std::string SectorRunJson(const fat::SectorRun& run);

}  // namespace pelidor
