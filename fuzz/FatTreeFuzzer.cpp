// libFuzzer target: the FAT reader's whole walk (boot sector, both FAT copies, chains, the
// folder tree, long names) and the sector-to-owner map over arbitrary disk bytes.
//
// The input's whole sectors are the disk. The bytes after the last whole sector, if any,
// name sectors that read as unreadable (one byte each), so that the fall-backs to the other
// FAT copy and the missing-folder paths are reached without spoiling the disk's bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fat/FatVolume.h"
#include "fat/SectorSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelidor::fat;
    const std::size_t whole = size / kSectorBytes * kSectorBytes;
    std::vector<std::uint32_t> unreadable(data + whole, data + size);
    MemorySectorSource source(std::span(data, whole), unreadable);
    const auto volume = FatVolume::Open(source);
    if (!volume) {
        return 0;
    }
    // Every sector of the disk and a few past it, as a files-hit report would ask.
    std::vector<std::uint32_t> all;
    for (std::uint32_t s = 0; s < source.SectorCount() + 4; ++s) {
        all.push_back(s);
    }
    std::size_t bytes = 0;
    for (const auto& line : DescribeSectors(*volume, all)) {
        bytes += line.size();
    }
    for (std::size_t i = 0; i < volume->Entries().size(); ++i) {
        bytes += volume->PathOf(static_cast<int>(i)).size() + volume->Entries()[i].clusters.size();
    }
    (void)bytes;  // the strings were built and read: that is what the sanitizers watch
    return 0;
}
