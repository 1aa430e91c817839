// The system's hash functions (sys/SectorHashes.h) under the program's own names, for the
// listings, the catalogue and pelidor-cli.
#pragma once

#include "sys/SectorHashes.h"

namespace pelidor {

using sys::ContentHashes;
using sys::HashContents;
using sys::HashSectors;
using sys::SectorHashes;

}  // namespace pelidor
