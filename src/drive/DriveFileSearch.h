// What the system's services for a drive read from its FAT file system, through a raw drive:
// the drive size from the boot sector and the file search in the root directory. The FAT
// itself is read by src/fat (the boot sector by BootSectorRule::DriveSize, the entries by
// ListingPolicy::Drive); this file reads the sectors and speaks the search's terms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/Platform.h"

namespace pelidor::platform {

// Reads the boot sector at the start of `drive` and returns the drive size (the data area:
// clusters x sectors per cluster x bytes per sector). On failure `error` says why:
// kNotFormatted when the sector cannot be read or holds no valid FAT parameter block.
std::optional<std::int64_t> DiskSizeThroughDrive(RawDrive& drive, OsError* error);

// The drive index (0 for A:, 1 for B:) named by the first letter of a path such as "A:\" or
// a search pattern such as "A:*.*"; -1 when it names neither.
int DriveIndexOfPath(const std::string& path);

// The entries of a root directory (decoded by fat::ListingPolicy::Drive) whose long or short
// name matches `namePattern` (see MatchesDosPattern), in directory order.
std::vector<FoundFile> SearchRootDirectory(std::span<const std::uint8_t> entries,
                                           const std::string& namePattern);

// Reads the boot sector and the root directory through `drive` and searches it as
// SearchRootDirectory does. false when the disk cannot be read, holds no FAT file system, or
// no entry matches.
bool FindFilesThroughDrive(RawDrive& drive, const std::string& namePattern,
                           std::vector<FoundFile>& out);

// Whether `name` matches a DOS pattern such as "*.*", "*.TXT", "A?C" (case-insensitive;
// "*.*" and "*" match every name).
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

// The name part of a search such as "A:*.*" or "A:\*.*" ("*.*" when it is empty).
std::string SearchNamePattern(const std::string& search);

}  // namespace pelidor::platform
