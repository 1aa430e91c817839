// Media of a few kilobytes for the fuzz targets. The readers are the same code for every
// medium of the table; images of 6 and 20 KB let a target run many thousands of inputs a
// second where 1.44 MB images (allocated, filled and decoded once an input or more) held it
// to about a thousand.
#pragma once

#include <array>
#include <span>

#include "core/Media.h"

namespace pelidor::fuzz {

inline constexpr std::array<MediaEntry, 2> kSmallMedia{{
    {5, "Small 6KB Disk", 12, 1, "6KB", "6K", {2, 2, 3, 512}, 250, 300, {16, 0xF8, 1},
     {0, 8192}},
    {6, "Small 20KB Disk", 40, 1, "20KB", "20K", {5, 2, 4, 512}, 250, 300, {16, 0xF9, 1},
     {8192, 30000}},
}};

// Makes kSmallMedia the known media, in place of the real ones, for the rest of the run;
// returns them. Call it first in every input (only the first call changes anything).
inline std::span<const MediaEntry> UseSmallMedia() {
    static const bool installed = (ReplaceKnownMediaForTests(kSmallMedia), true);
    (void)installed;
    return kSmallMedia;
}

}  // namespace pelidor::fuzz
