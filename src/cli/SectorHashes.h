// The checksums pelidor-cli prints and records: the system's hash functions (sys/SectorHashes).
#pragma once

#include "sys/SectorHashes.h"

namespace pelidor::cli {

using sys::ContentHashes;
using sys::HashContents;
using sys::HashSectors;
using sys::SectorHashes;

}  // namespace pelidor::cli
