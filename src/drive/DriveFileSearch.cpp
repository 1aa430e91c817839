/*
 * Answers size and file-search requests from sectors read through a raw drive. Both drive
 * functions parse sector 0 first: one takes the data size from the resulting geometry, the other
 * the place and length of the root directory, whose entries are then filtered by name. Each seeks
 * before it reads, so neither depends on where the drive was left. The string helpers split a
 * search into a drive index and a name pattern.
 */
#include "drive/DriveFileSearch.h"

#include <array>
#include <limits>

#include "fat/BootSector.h"
#include "fat/RootListing.h"

namespace pelidor::platform {

namespace {

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Matches n from i against p from j, looping over ordinary characters and recursing only at a '*',
// which tries every remaining tail of the name, the empty one included. For "ABC" and "A*C", the
// tail "BC" fails on B, then "C" matches and both strings end together.
bool MatchFrom(const std::string& n, std::size_t i, const std::string& p, std::size_t j,
               int depth) {
    // The depth counts the stars passed, not the characters.
    if (depth > 64) {
        return false;  // bounded: patterns are short
    }
    while (j < p.size()) {
        if (p[j] == '*') {
            for (std::size_t k = i; k <= n.size(); ++k) {
                if (MatchFrom(n, k, p, j + 1, depth + 1)) {
                    return true;
                }
            }
            return false;
        }
        if (i >= n.size()) {
            return false;
        }
        if (p[j] != '?' && UpperAscii(p[j]) != UpperAscii(n[i])) {
            return false;
        }
        ++i;
        ++j;
    }
    return i == n.size();
}

}  // namespace

std::optional<std::int64_t> DiskSizeThroughDrive(RawDrive& drive, OsError* error) {
    std::array<std::uint8_t, 512> sector{};
    // A failed seek keeps this -1 and so is reported like a failed read, with the drive's last
    // error; a short read starts from an empty OsError.
    long long got = -1;
    if (drive.Seek(0)) {
        got = drive.Read(sector.data(), sector.size());
    }
    if (got != static_cast<long long>(sector.size())) {
        if (error != nullptr) {
            *error = got < 0 ? drive.LastError() : OsError{};
            // The right side is evaluated before the assignment, so the drive's own message is
            // still there to be appended.
            error->message = "cannot read the boot sector" +
                             (got < 0 && !error->message.empty() ? ": " + error->message
                                                                 : std::string());
            error->kind = OsErrorKind::kNotFormatted;
            error->dosCode = 2;
        }
        return std::nullopt;
    }
    std::string why;
    const auto geometry = fat::ParseBootSector(sector, fat::BootSectorRule::DriveSize,
                                                std::numeric_limits<std::uint32_t>::max(), &why);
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

bool MatchesDosPattern(const std::string& name, const std::string& pattern) {
    if (pattern.empty() || pattern == "*" || pattern == "*.*") {
        return true;
    }
    if (MatchFrom(name, 0, pattern, 0, 0)) {
        return true;
    }
    // "NAME.*" also matches a name without an extension, as on DOS.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos) {
        // "READ*.*" is retried as "READ*", which then matches "README".
        return MatchFrom(name, 0, pattern.substr(0, pattern.size() - 2), 0, 0);
    }
    return false;
}

std::string SearchNamePattern(const std::string& search) {
    std::string rest = search;
    // "A:\*.TXT" loses "A:", then the backslash, and gives "*.TXT"; "A:\" leaves nothing and gives
    // "*.*".
    if (rest.size() >= 2 && rest[1] == ':') {
        rest = rest.substr(2);
    }
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        rest.erase(0, 1);
    }
    return rest.empty() ? std::string("*.*") : rest;
}

std::vector<FoundFile> SearchRootDirectory(std::span<const std::uint8_t> entries,
                                           const std::string& namePattern) {
    std::vector<FoundFile> found;
    for (fat::DirEntry& entry : fat::ListRootEntries(entries, fat::ListingPolicy::Drive).entries) {
        if (MatchesDosPattern(entry.name, namePattern) ||
            MatchesDosPattern(entry.shortName, namePattern)) {
            // An entry found by its short name is still reported under entry.name, which is moved
            // out only after both tests.
            found.push_back(FoundFile{std::move(entry.name), entry.attributes});
        }
    }
    return found;
}

bool FindFilesThroughDrive(RawDrive& drive, const std::string& namePattern,
                           std::vector<FoundFile>& out) {
    std::array<std::uint8_t, 512> boot{};
    if (!drive.Seek(0) || drive.Read(boot.data(), boot.size()) != 512) {
        return false;
    }
    const auto g = fat::ParseBootSector(boot, fat::BootSectorRule::DriveSize);
    if (!g) {
        return false;
    }
    // At most 65,535 entries (the field is 16 bits): about 2 MB, read once.
    std::vector<std::uint8_t> dir(std::size_t{g->rootEntries} * fat::kEntryBytes);
    if (!drive.Seek(g->RootDirOffset())) {
        return false;
    }
    const long long got = drive.Read(dir.data(), dir.size());
    if (got <= 0) {
        return false;
    }
    // A short read is accepted here; trimming keeps the zero-filled rest of the buffer from being
    // decoded as entries.
    dir.resize(static_cast<std::size_t>(got));
    // Replaces what out held. The earlier failures leave it untouched, while a search without a
    // match empties it.
    out = SearchRootDirectory(dir, namePattern);
    return !out.empty();
}

}  // namespace pelidor::platform
