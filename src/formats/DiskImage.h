// A floppy disk in memory, whatever file it came from or goes to: its geometry and data rate,
// its sectors in one contiguous buffer (logical order: round a track, then the next head, then
// the next cylinder), what is known of each sector, and its description. Every image format
// (ImageFormat.h) reads into and writes from this; none of them keeps anything else.
//
// A DiskImage is a value: copying it copies every sector. It always holds exactly
// DiskGeometry().Sectors() sectors of DiskGeometry().sectorBytes bytes and one status per
// sector; the factories refuse a geometry that would break that, so no member ever has to
// check it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Media.h"

namespace pelidor::formats {

// What a reader knows of one sector.
enum class SectorState : std::uint8_t {
    Good,        // read, and its bytes are the sector's
    Unreadable,  // never read: the format holds no data for it. Its bytes in the buffer are
                 // whatever the reader put there (zeros unless it says otherwise), not the disk's
    DataError,   // read with a data error: its bytes are what was salvaged, maybe wrong
    Deleted,     // read, and its bytes are the sector's, but it carries a deleted-data mark
};

// The largest disk a DiskImage holds: far above every floppy, low enough that a geometry read
// from a hostile file cannot ask for more memory than a file the size of an image could fill.
inline constexpr std::uint64_t kMaxDiskBytes = 64ull * 1024 * 1024;

class DiskImage {
  public:
    // A disk of `geometry` at `dataRateKbps`, every sector zero and Good, without a
    // description. nullopt when a field of the geometry is 0 or the disk would hold more than
    // kMaxDiskBytes, and when the memory for it cannot be had.
    static std::optional<DiskImage> Blank(const Geometry& geometry, std::uint16_t dataRateKbps);
    // The same for a medium of the media table: its geometry and data rate.
    static std::optional<DiskImage> Blank(const MediaEntry& medium);
    // A disk of `geometry` holding `sectors` (moved in, not copied), every sector Good.
    // nullopt where Blank refuses the geometry and when `sectors` is not exactly its bytes;
    // `sectors` is then left as it was.
    static std::optional<DiskImage> FromSectors(const Geometry& geometry,
                                                std::uint16_t dataRateKbps,
                                                std::vector<std::uint8_t>&& sectors);
    // The same for a medium of the media table.
    static std::optional<DiskImage> FromSectors(const MediaEntry& medium,
                                                std::vector<std::uint8_t>&& sectors);

    const Geometry& DiskGeometry() const { return geometry_; }
    std::uint16_t DataRateKbps() const { return dataRateKbps_; }
    std::uint32_t SectorCount() const { return geometry_.Sectors(); }
    std::size_t SectorBytes() const { return geometry_.sectorBytes; }

    // The medium of the media table with this geometry (the first one, in table order);
    // nullptr when no known medium has it.
    const MediaEntry* Medium() const;

    // Every sector, SectorCount() * SectorBytes() bytes, in logical order.
    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::span<std::uint8_t> Bytes() { return bytes_; }
    // Sector `lba`'s bytes; empty for an lba past SectorCount().
    std::span<const std::uint8_t> Sector(std::uint32_t lba) const;
    std::span<std::uint8_t> Sector(std::uint32_t lba);

    // Sector `lba`'s status; Unreadable for an lba past SectorCount(), where nothing is held.
    SectorState Status(std::uint32_t lba) const;
    // Does nothing for an lba past SectorCount().
    void SetStatus(std::uint32_t lba, SectorState status);
    // Whether every sector is Good: a format that holds no status loses nothing.
    bool AllGood() const;

    // The description as the format stores it (an image file's: Windows-1252, CR LF line
    // breaks), or nullopt when the file holds none. An empty text is a description that is
    // there and empty; a format that cannot tell the two apart reads it as none.
    const std::optional<std::string>& Description() const { return description_; }
    void SetDescription(std::optional<std::string> text) { description_ = std::move(text); }

    bool operator==(const DiskImage&) const = default;

  private:
    DiskImage() = default;
    Geometry geometry_{};
    std::uint16_t dataRateKbps_ = 0;
    std::vector<std::uint8_t> bytes_;  // SectorCount() * SectorBytes()
    std::vector<SectorState> status_;  // SectorCount()
    std::optional<std::string> description_;
};

// "Good", "Unreadable", "DataError", "Deleted": for test output and messages to developers.
const char* SectorStateName(SectorState status);

}  // namespace pelidor::formats
