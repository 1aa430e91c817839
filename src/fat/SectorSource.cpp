/*
 * Serves 512-byte sectors out of a caller's memory, with a state table that stays unallocated
 * until a first sector is marked.
 */
#include "fat/SectorSource.h"

#include <algorithm>
#include <limits>

namespace pelidor::fat {

// A partial last sector is dropped by the division: 1300 bytes give count_ 2.
MemorySectorSource::MemorySectorSource(std::span<const std::uint8_t> bytes,
                                       std::span<const std::uint32_t> unreadable)
    : bytes_(bytes),
      count_(static_cast<std::uint32_t>(
          std::min<std::size_t>(bytes.size() / kSectorBytes,
                                std::numeric_limits<std::uint32_t>::max()))) {
    for (const std::uint32_t sector : unreadable) {
        SetState(sector, SectorState::Unreadable);
    }
}

void MemorySectorSource::SetState(std::uint32_t sector, SectorState state) {
    if (sector >= count_) {
        return;
    }
    // The table gets its full length at once, so indexing it is in range for every sector below
    // count_.
    if (states_.empty()) {
        states_.assign(count_, SectorState::Good);
    }
    states_[sector] = state;
}

SectorState MemorySectorSource::Read(std::uint32_t sector, SectorBuffer& out) {
    const SectorState state =
        sector >= count_ ? SectorState::Unreadable
                         : (states_.empty() ? SectorState::Good : states_[sector]);
    if (state != SectorState::Good) {
        out.fill(0);
        return state;
    }
    // The product is taken in std::size_t: with 64 bits, sector 8388608 starts at byte 4294967296,
    // which 32 bits would wrap to 0.
    const auto from = bytes_.subspan(std::size_t{sector} * kSectorBytes, kSectorBytes);
    std::copy(from.begin(), from.end(), out.begin());
    return state;
}

}  // namespace pelidor::fat
