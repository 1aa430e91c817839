/*
 * Turns the raw bytes of a boot sector into a FatLayout, or into nullopt with a sentence naming
 * the check that failed. ParseBootSector copies the stored fields first, checks them in a fixed
 * order, and then derives where the root directory and the data area begin and how many clusters
 * follow. The order carries weight: the first failing check decides the text the caller gets, and
 * the later divisions rely on zero divisors having been refused. Nothing is kept between calls.
 */
#include "fat/BootSector.h"

#include "fat/FatDefinitions.h"

namespace pelidor::fat {
namespace {

constexpr std::uint32_t kVolumeSectorBytes = 512;
constexpr std::uint32_t kMaxFat12Clusters = 4084;

// Clearing the lowest set bit leaves zero only when there was a single one: 512 & 511 is 0, but
// 768 & 767 is 512. Zero would pass that test, so it is excluded first.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool IsMediaByte(std::uint8_t b) { return b == 0xF0 || b >= 0xF8; }

// Returns nullopt_t so that a failed check is one return statement; the text is dropped when the
// caller gave no string.
std::nullopt_t Refuse(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
    return std::nullopt;
}

}  // namespace

std::optional<FatLayout> ParseBootSector(std::span<const std::uint8_t> b, BootSectorRule rule,
                                         std::uint32_t sourceSectors, std::string* why) {
    const bool volume = rule == BootSectorRule::Volume;
    // The reads below index `b` without a check of their own; this length covers the last of them,
    // the 32-bit total at bytes 32 to 35.
    if (b.size() < boot::kFieldsEnd) {
        return Refuse(why, "the boot sector is too short");
    }
    if (b[boot::kJump] != boot::kShortJump && b[boot::kJump] != boot::kNearJump &&
        b[boot::kJump] != boot::kOddJump) {
        return Refuse(why, "no FAT boot sector (no jump instruction)");
    }
    FatLayout g;
    g.bytesPerSector = Le16(b, boot::kBytesPerSector);
    g.sectorsPerCluster = b[boot::kSectorsPerCluster];
    g.reservedSectors = Le16(b, boot::kReservedSectors);
    g.fatCount = b[boot::kFatCount];
    g.rootEntries = Le16(b, boot::kRootEntries);
    const std::uint32_t total16 = Le16(b, boot::kTotalSectors16);
    g.mediaByte = b[boot::kMediaByte];
    g.sectorsPerFat = Le16(b, boot::kSectorsPerFat);
    g.totalSectors = total16 != 0 ? total16 : Le32(b, boot::kTotalSectors32);

    if (volume && g.bytesPerSector != kVolumeSectorBytes) {
        return Refuse(why, "bytes per sector is " + std::to_string(g.bytesPerSector) +
                               ", not 512");
    }
    if (!volume && (!IsPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 128 ||
                    g.bytesPerSector > 4096)) {
        return Refuse(why, "invalid bytes per sector");
    }
    if (!IsPowerOfTwo(g.sectorsPerCluster)) {  // a byte: at most 128 when a power of two
        return Refuse(why, volume ? "sectors per cluster is " +
                                        std::to_string(g.sectorsPerCluster) +
                                        ", not a power of two"
                                  : "invalid sectors per cluster");
    }
    if (g.reservedSectors == 0) {
        return Refuse(why, "no reserved sectors");
    }
    if (volume && g.fatCount != 1 && g.fatCount != 2) {
        return Refuse(why, std::to_string(g.fatCount) + " FAT copies (1 or 2 are read)");
    }
    if (!volume && g.fatCount == 0) {
        return Refuse(why, "no FAT copies");
    }
    if (volume) {
        if (g.rootEntries == 0) {
            return Refuse(why, "no root directory entries");
        }
        if (g.totalSectors == 0) {
            return Refuse(why, "no sectors");
        }
        if (g.sectorsPerFat == 0) {
            return Refuse(why, "no FAT sectors");
        }
    } else if (g.rootEntries == 0 || g.sectorsPerFat == 0) {
        return Refuse(why, "not a FAT12 or FAT16 file system");
    }
    if (!IsMediaByte(g.mediaByte)) {
        return Refuse(why, "invalid media descriptor");
    }
    if (g.totalSectors == 0) {  // reached by DriveSize only: Volume refused it above
        return Refuse(why, "no sectors");
    }
    // Rounded up to whole sectors: 224 entries are 7168 bytes, 14 sectors of 512, while 225
    // entries would take 15.
    const std::uint64_t rootSectors =
        (std::uint64_t{g.rootEntries} * kEntryBytes + g.bytesPerSector - 1) / g.bytesPerSector;
    const std::uint64_t firstRoot =
        std::uint64_t{g.reservedSectors} + std::uint64_t{g.fatCount} * g.sectorsPerFat;
    const std::uint64_t firstData = firstRoot + rootSectors;
    // Has to come before the subtraction below, which is unsigned and would wrap. With 1 reserved
    // sector, 2 FATs of 9 and 14 root sectors, the data starts at sector 33.
    if (firstData >= g.totalSectors) {
        return Refuse(why, "the file system areas do not fit the disk");
    }
    // Sectors left over after the last whole cluster are not counted, so a data area of 3 sectors
    // with 4 per cluster gives 0 and is refused next.
    const std::uint64_t clusters = (g.totalSectors - firstData) / g.sectorsPerCluster;
    if (clusters == 0) {
        return Refuse(why, "no data clusters");
    }
    // The FAT size test counts in half bytes, 3 to an entry and 2 to a byte. For 2847 clusters
    // that is 2849 x 3 = 8547 against 9 x 512 x 2 = 9216, so 9 sectors are enough; 8 sectors give
    // 8192 and are refused.
    if (volume) {
        if (clusters > kMaxFat12Clusters) {
            return Refuse(why, std::to_string(clusters) + " clusters: not a FAT12 file system");
        }
        // Entries 0 .. clusters + 1, 12 bits each.
        if ((clusters + 2) * 3 > std::uint64_t{g.sectorsPerFat} * g.bytesPerSector * 2) {
            return Refuse(why,
                          "the FAT is too small for " + std::to_string(clusters) + " clusters");
        }
        if (g.totalSectors > sourceSectors) {
            return Refuse(why, "the file system has " + std::to_string(g.totalSectors) +
                                   " sectors, the disk " + std::to_string(sourceSectors));
        }
    }
    // The casts lose nothing: each of these values is at most totalSectors, which is itself 32
    // bits.
    g.rootSectors = static_cast<std::uint32_t>(rootSectors);
    g.firstRootSector = static_cast<std::uint32_t>(firstRoot);
    g.firstDataSector = static_cast<std::uint32_t>(firstData);
    g.clusterCount = static_cast<std::uint32_t>(clusters);
    return g;
}

}  // namespace pelidor::fat
