// The rescue map: what is known of each 512-byte sector of a disk being rescued, kept in a
// GNU ddrescue map file so that ddrescue's own tools (ddrescuelog) read it.
//
// The file, as ddrescue writes it:
//   comment lines starting with '#';
//   the status line "POS STATUS [PASS]": the position and phase the rescue was at;
//   then "POS SIZE STATUS" lines, positions and sizes in bytes of the disk (0x hex when
//   written), in order, each starting where the one before ended.
// Statuses: '?' not tried, '*' failed in a large read and not yet read sector by sector
// ("non-trimmed"), '/' not yet scraped, '-' failed when read alone (a bad sector), '+' read.
//
// This program adds one comment, "# Read sectors in the image: sum of FNV-1a 64 " and 16 hex
// digits: ReadSectorsDigest of the image the map was written for, so that a later run can tell
// an image that something else wrote since (ddrescue ignores it as a comment). Maps of
// version 1.4.1 carry "# Read sectors in the image: FNV-1a 64 " instead, ChainedReadSectorsDigest;
// they are still read and checked. A map without either (written by ddrescue or by an earlier
// version) is read as before.
//
// Parse refuses a map, saying why, when: that comment does not end in 16 hex digits; a line
// is neither a comment nor three fields; a number does not parse; a status is not one of
// "?*/-+"; a block does not start where the one before ended (the first at 0); a block is
// empty; the blocks reach past the disk. Parts of the disk the map does not reach are '?'. A
// sector whose bytes carry different statuses takes the least finished one, so it is '+' only
// when all its bytes are.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelidor {

enum class RescueStatus : char {
    NotTried = '?',
    NotTrimmed = '*',
    NotScraped = '/',
    Bad = '-',
    Good = '+',
};

class RescueMap {
public:
    // A disk of `sectors` sectors, none tried.
    explicit RescueMap(std::uint32_t sectors) : status_(sectors, RescueStatus::NotTried) {
        counts_[Slot(RescueStatus::NotTried)] = sectors;
    }

    std::uint32_t SectorCount() const { return static_cast<std::uint32_t>(status_.size()); }
    // `sector` < SectorCount().
    RescueStatus At(std::uint32_t sector) const { return status_[sector]; }
    void Set(std::uint32_t sector, RescueStatus status) {
        --counts_[Slot(status_[sector])];
        ++counts_[Slot(status)];
        status_[sector] = status;
    }
    // The sectors with `status`, kept as Set goes (the progress line asks for it per step).
    std::uint32_t Count(RescueStatus status) const { return counts_[Slot(status)]; }
    std::vector<std::uint32_t> SectorsWith(RescueStatus status) const;

    // The status line: where the rescue stands (a byte position, and '?' copying, '*'
    // trimming, '/' scraping, '-' retrying, '+' finished) and its pass (1..).
    std::uint64_t currentPos = 0;
    char currentStatus = '?';
    int currentPass = 1;

    // ReadSectorsDigest of the image this map belongs to; nullopt when the map does not say.
    std::optional<std::uint64_t> imageDigest;
    // Whether imageDigest came from a map of version 1.4.1 (ChainedReadSectorsDigest). Such a
    // map is checked with that digest; Serialize writes ReadSectorsDigest's line only.
    bool chainedDigest = false;

    // The map file's text; `commandLine` goes into a comment, its control characters (a line
    // feed in a file name) written as \xNN so that it stays one line.
    std::string Serialize(const std::string& commandLine) const;
    static std::optional<RescueMap> Parse(std::string_view text, std::uint32_t sectors,
                                          std::string* why = nullptr);

private:
    static std::size_t Slot(RescueStatus status);

    std::vector<RescueStatus> status_;
    std::array<std::uint32_t, 5> counts_{};
};

// The digest of one sector as read: FNV-1a 64 over its number (4 bytes, little-endian) and its
// 512 bytes.
std::uint64_t SectorDigest(std::uint32_t sector, std::span<const std::uint8_t, 512> bytes);
// A digest of the sectors `map` holds as read ('+'), as `sectors` holds them (map.SectorCount()
// x 512 bytes, an image's sectors in order): the sum, modulo 2^64, of their SectorDigest. Equal
// digests: the image still holds what the map claims. A sum, so that a rescue adds each sector
// as it reads it instead of hashing the whole image at every checkpoint.
std::uint64_t ReadSectorsDigest(const RescueMap& map, std::span<const std::uint8_t> sectors);
// The digest of version 1.4.1's maps: one FNV-1a 64 run over each read sector's number and
// bytes, in sector order.
std::uint64_t ChainedReadSectorsDigest(const RescueMap& map, std::span<const std::uint8_t> sectors);
// The digest that `map` was written with (chainedDigest says which) of `sectors`.
std::uint64_t RecordedKindOfDigest(const RescueMap& map, std::span<const std::uint8_t> sectors);

// The text of the map file at `path`; nullopt with why not in `error` when it cannot be read
// or is larger than any floppy's map can be.
std::optional<std::string> ReadMapText(const std::filesystem::path& path, std::string* error);
// The map file at `path` read and parsed for a disk of `sectors` sectors; nullopt with why not
// in `error` (ReadMapText's reasons, Parse's).
std::optional<RescueMap> ReadMapFile(const std::filesystem::path& path, std::uint32_t sectors,
                                     std::string* error);

// Writes `text` to `path` without ever leaving a partial map there: a new temporary file
// beside it (a unique name, created exclusively), flushed to the disk, then renamed over
// `path`, and the folder flushed. false with `error` set when any step failed; then `path`
// is as it was and no temporary file is left.
bool WriteMapFile(const std::filesystem::path& path, const std::string& text, std::string* error);

}  // namespace pelidor
