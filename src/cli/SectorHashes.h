// pelidor-cli's names for the system's hash functions (sys/SectorHashes.h).
#pragma once

#include "sys/SectorHashes.h"

namespace pelidor::cli {

using sys::ContentHashes;
using sys::HashContents;
using sys::HashSectors;
using sys::SectorHashes;

}  // namespace pelidor::cli
