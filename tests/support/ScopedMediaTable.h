// Puts a test's own media table in place of the program's for the guard's lifetime, so that a
// medium the program does not know can go through detection, saving, listing and the reports.
#pragma once

#include <span>

#include "core/Media.h"

namespace pelidor::test {

class ScopedMediaTable {
public:
    explicit ScopedMediaTable(std::span<const MediaEntry> table) {
        ReplaceKnownMediaForTests(table);
    }
    ~ScopedMediaTable() { ReplaceKnownMediaForTests({}); }
    ScopedMediaTable(const ScopedMediaTable&) = delete;
    ScopedMediaTable& operator=(const ScopedMediaTable&) = delete;
};

// The program's four media and a toy medium of 2 cylinders, 2 heads and 3 sectors a track
// (12 sectors, 6 KB) with code 5, formatted with one sector a FAT and one of root directory.
// Its detection band lies below the smallest medium's, whose band starts above it.
inline constexpr MediaEntry kToyMedium{5,    "Toy 6KB Disk", 12,  1,           "6KB", "6K",
                                       {2, 2, 3, 512},       250, 300,         {16, 0xF8, 1},
                                       {0, 8192}};
inline constexpr std::array<MediaEntry, 5> kTableWithToy = [] {
    std::array<MediaEntry, 5> t{MediaTable[0], MediaTable[1], MediaTable[2], MediaTable[3],
                                kToyMedium};
    t[3].Detection.above = kToyMedium.Detection.below;
    return t;
}();

}  // namespace pelidor::test
