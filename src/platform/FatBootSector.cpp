#include "platform/FatBootSector.h"

#include <array>

namespace pelidor::platform {

namespace {

std::uint32_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::nullopt_t Fail(std::string* why, const char* text) {
    if (why != nullptr) {
        *why = text;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FatGeometry> ParseFatBootSector(std::span<const std::uint8_t> b, std::string* why) {
    if (b.size() < 36) {
        return Fail(why, "the boot sector is too short");
    }
    // The boot code's first instruction: a short jump, a near jump, or the 0x49 some
    // formatters wrote. Anything else is not a FAT boot sector.
    if (b[0] != 0xEB && b[0] != 0xE9 && b[0] != 0x49) {
        return Fail(why, "no FAT boot sector (no jump instruction)");
    }
    FatGeometry g;
    g.bytesPerSector = Le16(b, 11);
    g.sectorsPerCluster = b[13];
    g.reservedSectors = Le16(b, 14);
    g.fatCount = b[16];
    g.rootEntries = Le16(b, 17);
    const std::uint32_t total16 = Le16(b, 19);
    const std::uint8_t mediaByte = b[21];
    g.sectorsPerFat = Le16(b, 22);
    g.totalSectors = total16 != 0 ? total16 : Le32(b, 32);

    if (!IsPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 128 || g.bytesPerSector > 4096) {
        return Fail(why, "invalid bytes per sector");
    }
    if (!IsPowerOfTwo(g.sectorsPerCluster)) {
        return Fail(why, "invalid sectors per cluster");
    }
    if (g.reservedSectors == 0) {
        return Fail(why, "no reserved sectors");
    }
    if (g.fatCount == 0) {
        return Fail(why, "no FAT copies");
    }
    if (g.rootEntries == 0 || g.sectorsPerFat == 0) {
        return Fail(why, "not a FAT12 or FAT16 file system");
    }
    if (mediaByte != 0xF0 && mediaByte < 0xF8) {
        return Fail(why, "invalid media descriptor");
    }
    if (g.totalSectors == 0) {
        return Fail(why, "no sectors");
    }
    // All in 64 bits: the fields are at most 16 bits (32 for the total), so nothing overflows.
    const std::uint64_t rootDirSectors =
        (std::uint64_t{g.rootEntries} * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
    const std::uint64_t firstRoot =
        std::uint64_t{g.reservedSectors} + std::uint64_t{g.fatCount} * g.sectorsPerFat;
    const std::uint64_t firstData = firstRoot + rootDirSectors;
    if (firstData >= g.totalSectors) {
        return Fail(why, "the file system areas do not fit the disk");
    }
    const std::uint64_t clusters = (g.totalSectors - firstData) / g.sectorsPerCluster;
    if (clusters == 0) {
        return Fail(why, "no data clusters");
    }
    g.rootDirSectors = static_cast<std::uint32_t>(rootDirSectors);
    g.firstRootDirSector = static_cast<std::uint32_t>(firstRoot);
    g.firstDataSector = static_cast<std::uint32_t>(firstData);
    g.clusterCount = static_cast<std::uint32_t>(clusters);
    return g;
}

std::optional<std::int64_t> DiskSizeThroughDrive(RawDrive& drive, OsError* error) {
    std::array<std::uint8_t, 512> sector{};
    long long got = -1;
    if (drive.Seek(0)) {
        got = drive.Read(sector.data(), sector.size());
    }
    if (got != static_cast<long long>(sector.size())) {
        if (error != nullptr) {
            *error = got < 0 ? drive.LastError() : OsError{};
            error->message = "cannot read the boot sector" +
                             (got < 0 && !error->message.empty() ? ": " + error->message
                                                                 : std::string());
            error->kind = OsErrorKind::kNotFormatted;
            error->dosCode = 2;
        }
        return std::nullopt;
    }
    std::string why;
    const auto geometry = ParseFatBootSector(sector, &why);
    if (!geometry) {
        if (error != nullptr) {
            *error = OsError{0, why, OsErrorKind::kNotFormatted, 7};
        }
        return std::nullopt;
    }
    return geometry->DataBytes();
}

int DriveIndexOfPath(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') {
        return -1;
    }
    switch (path[0]) {
        case 'A':
        case 'a':
            return 0;
        case 'B':
        case 'b':
            return 1;
        default:
            return -1;
    }
}

}  // namespace pelidor::platform
