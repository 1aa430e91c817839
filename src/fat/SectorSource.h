// A disk seen one 512-byte sector at a time, each with what is known of it: read, unreadable,
// or not read yet. The FAT reader reads through it; a drive, an image file or an image with
// its rescue map can stand behind it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelidor::fat {

inline constexpr std::size_t kSectorBytes = 512;
using SectorBuffer = std::array<std::uint8_t, kSectorBytes>;

enum class SectorState : std::uint8_t {
    Good,        // the buffer holds the sector
    Unreadable,  // reading it failed
    NotYetRead,  // nothing is known of it yet (a rescue still under way)
};

class SectorSource {
  public:
    virtual ~SectorSource() = default;
    // The number of sectors of the disk; sectors 0 .. SectorCount() - 1 exist.
    virtual std::uint32_t SectorCount() const = 0;
    // Reads sector `sector` into `out`. Unless the result is Good, `out` is all zero; a
    // sector at or past SectorCount() is Unreadable.
    virtual SectorState Read(std::uint32_t sector, SectorBuffer& out) = 0;
};

// The sectors of a disk held in memory (an image's decoded sectors), some of which may be
// marked unreadable or not yet read. Bytes after the last whole sector are not a sector.
class MemorySectorSource final : public SectorSource {
  public:
    // `bytes` must outlive the source; it is never copied or written.
    explicit MemorySectorSource(std::span<const std::uint8_t> bytes,
                                std::span<const std::uint32_t> unreadable = {});

    // Marks one sector; a sector at or past SectorCount() is ignored.
    void SetState(std::uint32_t sector, SectorState state);

    std::uint32_t SectorCount() const override { return count_; }
    SectorState Read(std::uint32_t sector, SectorBuffer& out) override;

  private:
    std::span<const std::uint8_t> bytes_;
    std::uint32_t count_ = 0;          // count_ * kSectorBytes <= bytes_.size()
    std::vector<SectorState> states_;  // empty (all Good) or count_ long
};

}  // namespace pelidor::fat
