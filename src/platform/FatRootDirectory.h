// The entries of a FAT12/FAT16 root directory as a file search on the drive returns them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/FatBootSector.h"
#include "platform/Platform.h"

namespace pelidor::platform {

// Decodes the 32-byte entries of a root directory in order: the long name where a complete
// run of long-name slots with the right checksum precedes the entry (UTF-16 decoded to
// UTF-8), else the 8.3 name (code page 437, lower-case flags honoured). Deleted entries,
// volume labels and long-name slots are skipped; the walk stops at an entry whose first
// byte is 0 or at the end of `entries`. Only names matching `namePattern` (DOS wildcards
// * and ?, case-insensitive, against the long or the short name) are returned.
std::vector<FoundFile> DecodeRootDirectory(std::span<const std::uint8_t> entries,
                                           const std::string& namePattern);

// Reads the boot sector and the root directory through `drive` and decodes it. false when
// the disk cannot be read, holds no FAT file system, or no entry matches.
bool FindFilesThroughDrive(RawDrive& drive, const std::string& namePattern,
                           std::vector<FoundFile>& out);

// Whether `name` matches a DOS pattern such as "*.*", "*.TXT", "A?C" (case-insensitive;
// "*.*" and "*" match every name).
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

// The name part of a search such as "A:*.*" or "A:\*.*" ("*.*" when it is empty).
std::string SearchNamePattern(const std::string& search);

}  // namespace pelidor::platform
