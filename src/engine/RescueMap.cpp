/*
 * Turns the per-sector statuses of a rescue into map file text and back, and computes the digests
 * that tie a map to its image. Reading goes from ReadMapText, which limits the size, to Parse,
 * which checks each line and builds the RescueMap; writing goes from Serialize to WriteMapFile,
 * which replaces the file whole. The file counts in bytes while the map holds one status per
 * 512-byte sector, so Parse merges blocks that share a sector. Rank orders the statuses for that
 * merge and also picks the slot in counts_, which must agree with status_ at all times.
 */
#include "engine/RescueMap.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sys/FileReplace.h"

namespace pelidor {
namespace {

constexpr std::uint64_t kSector = 512;
// Both prefixes end in a space and the digits follow directly. Neither is the start of the other,
// so a line matches at most one. Changing either would leave the digests in existing maps
// unrecognised.
constexpr std::string_view kDigestComment = "# Read sectors in the image: sum of FNV-1a 64 ";
constexpr std::string_view kChainedDigestComment = "# Read sectors in the image: FNV-1a 64 ";

// The standard 64-bit FNV parameters. Other values would make every digest already recorded in a
// map fail to match.
constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

// Takes the running hash, so that calls can be chained over several pieces of data. The
// multiplication wraps modulo 2^64, as FNV expects.
std::uint64_t FnvMix(std::uint64_t hash, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= kFnvPrime;
    }
    return hash;
}

std::uint64_t FnvMixSectorNumber(std::uint64_t hash, std::uint32_t sector) {
    // Built by shifts, so the bytes are the same on any host: sector 258 (0x102) gives 02 01 00
    // 00.
    const std::uint8_t le[4] = {static_cast<std::uint8_t>(sector),
                                static_cast<std::uint8_t>(sector >> 8),
                                static_cast<std::uint8_t>(sector >> 16),
                                static_cast<std::uint8_t>(sector >> 24)};
    return FnvMix(hash, le);
}

// How finished a status is; a sector takes the least finished of its bytes.
int Rank(RescueStatus s) {
    // The ranks also index counts_ through Slot, so they must stay distinct and within 0 to 4.
    switch (s) {
        case RescueStatus::NotTried: return 0;
        case RescueStatus::NotTrimmed: return 1;
        case RescueStatus::NotScraped: return 2;
        case RescueStatus::Bad: return 3;
        case RescueStatus::Good: return 4;
    }
    return 0;
}

std::optional<RescueStatus> StatusOf(const std::string& field) {
    if (field.size() != 1) {
        return std::nullopt;
    }
    switch (field[0]) {
        case '?': return RescueStatus::NotTried;
        case '*': return RescueStatus::NotTrimmed;
        case '/': return RescueStatus::NotScraped;
        case '-': return RescueStatus::Bad;
        case '+': return RescueStatus::Good;
        default: return std::nullopt;
    }
}

// A number as ddrescue writes it: 0x hex, or decimal (0 octal prefixes are not used).
std::optional<std::uint64_t> NumberOf(const std::string& field) {
    // strtoull would accept a sign and turn "-1" into a huge number.
    if (field.empty() || field[0] == '-' || field[0] == '+') {
        return std::nullopt;
    }
    // A bare "0x" is taken as decimal, stops at the 'x' and is refused below. Base 10 also makes
    // "010" ten, not eight.
    const bool hex = field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X');
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(field.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == nullptr || *end != '\0' || end == field.c_str()) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(v);
}

// Lets Parse give the reason and return in one statement; `why` may be null.
std::optional<RescueMap> Refuse(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
    return std::nullopt;
}

std::string Hex(std::uint64_t v) {
    char buf[32];
    // Eight digits are a minimum: 512 becomes 0x00000200, and a larger value simply takes more.
    std::snprintf(buf, sizeof buf, "0x%08" PRIX64, v);
    return buf;
}

// The words of `line`, split at white space.
std::vector<std::string> Fields(std::string_view line) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    std::vector<std::string> words;
    for (std::size_t at = line.find_first_not_of(kSpace); at != std::string_view::npos;) {
        // The last word has no space after it; find_first_of then gives npos, which min turns into
        // the end of the line.
        const std::size_t end = std::min(line.find_first_of(kSpace, at), line.size());
        words.emplace_back(line.substr(at, end - at));
        at = line.find_first_not_of(kSpace, end);
    }
    return words;
}

// `text` kept on one comment line: each control character as \xNN.
std::string OneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would count as
        // control characters without this cast. A line feed becomes \x0A.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// The statuses are counted in the order of their rank.
std::size_t RescueMap::Slot(RescueStatus status) {
    return static_cast<std::size_t>(Rank(status));
}

std::vector<std::uint32_t> RescueMap::SectorsWith(RescueStatus status) const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t s = 0; s < SectorCount(); ++s) {
        if (status_[s] == status) {
            out.push_back(s);
        }
    }
    return out;
}

std::string RescueMap::Serialize(const std::string& commandLine) const {
    // The program, not the front end: the command line below names that.
    std::string out = "# Mapfile. Created by Pelidor\n";
    out += "# Command line: " + OneLine(commandLine) + "\n";
    // Padded to 16 digits because Parse accepts no other length. The line always carries the
    // prefix of the sum, so imageDigest must hold a ReadSectorsDigest value by now, whatever
    // chainedDigest says.
    if (imageDigest) {
        char digest[17];
        std::snprintf(digest, sizeof digest, "%016" PRIX64, *imageDigest);
        out += std::string(kDigestComment) + digest + "\n";
    }
    out += "# current_pos  current_status  current_pass\n";
    out += Hex(currentPos) + "     " + currentStatus + "               " +
           std::to_string(currentPass) + "\n";
    out += "#      pos        size  status\n";
    std::uint32_t s = 0;
    // Each run of equal statuses becomes one line, starting where the last one ended, as Parse
    // demands. With 2880 sectors, all read but sector 5, the blocks start at 0x0, 0xA00 and 0xC00,
    // with sizes 0xA00, 0x200 and 0x167400.
    while (s < SectorCount()) {
        std::uint32_t e = s + 1;
        while (e < SectorCount() && status_[e] == status_[s]) {
            ++e;
        }
        out += Hex(s * kSector) + "  " + Hex((e - s) * kSector) + "  " +
               static_cast<char>(status_[s]) + "\n";
        s = e;
    }
    return out;
}

std::optional<RescueMap> RescueMap::Parse(std::string_view text, std::uint32_t sectors,
                                          std::string* why) {
    RescueMap map(sectors);
    // Tells a sector no block has reached from one a block marked '?'. Both hold NotTried, the
    // lowest rank, so without this no block could ever raise a sector above it.
    std::vector<bool> touched(sectors, false);
    const std::uint64_t diskBytes = std::uint64_t{sectors} * kSector;
    bool statusLineSeen = false;
    std::uint64_t expected = 0;
    int lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a line feed ends at the end of the text; `at` then lies past it and
        // the loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Must come before the comment test below, which would skip these lines as they start with
        // '#'. If there are several, the last one counts.
        const bool chained = line.starts_with(kChainedDigestComment);
        if (chained || line.starts_with(kDigestComment)) {
            const std::string digits =
                line.substr((chained ? kChainedDigestComment : kDigestComment).size());
            // With exactly 16 hex digits the value fits 64 bits, so stoull below cannot throw.
            if (digits.size() != 16 ||
                digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
                return Refuse(why, "line " + std::to_string(lineNumber) +
                                       ": the image's digest is not 16 hex digits");
            }
            map.imageDigest = std::stoull(digits, nullptr, 16);
            map.chainedDigest = chained;
            continue;
        }
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        const std::vector<std::string> f = Fields(line);
        const std::string where = "line " + std::to_string(lineNumber);
        if (!statusLineSeen) {
            // "POS STATUS [PASS]"
            const auto pos = f.size() >= 2 && f.size() <= 3 ? NumberOf(f[0]) : std::nullopt;
            // `pos` is set only when there are two or three fields, so f[1] exists once the first
            // test has passed.
            if (!pos || f[1].size() != 1 ||
                std::string_view("?*/-FG+").find(f[1][0]) == std::string_view::npos ||
                (f.size() == 3 && !NumberOf(f[2]))) {
                return Refuse(why, where + ": not a ddrescue status line");
            }
            map.currentPos = *pos;
            map.currentStatus = f[1][0];
            // Capped before the cast so that it fits an int: 5000000000 becomes 99. A line without
            // a pass counts as pass 1.
            map.currentPass = f.size() == 3 ? static_cast<int>(std::min<std::uint64_t>(*NumberOf(f[2]), 99)) : 1;
            statusLineSeen = true;
            continue;
        }
        if (f.size() != 3) {
            return Refuse(why, where + ": not a 'position size status' line");
        }
        const auto pos = NumberOf(f[0]);
        const auto size = NumberOf(f[1]);
        const auto status = StatusOf(f[2]);
        if (!pos || !size || !status) {
            return Refuse(why, where + ": not a 'position size status' line");
        }
        // `expected` starts at 0, so the first block must start there, and neither gaps nor
        // overlaps get through.
        if (*pos != expected) {
            return Refuse(why, where + ": the block does not start where the one before ended");
        }
        if (*size == 0) {
            return Refuse(why, where + ": an empty block");
        }
        // Subtracts instead of adding, since position plus size could wrap; the first test keeps
        // the subtraction from going below zero. This also keeps the sector index in the loop
        // below within status_.
        if (*size > diskBytes || *pos > diskBytes - *size) {
            return Refuse(why, where + ": the map reaches past the end of the disk (" +
                                   std::to_string(diskBytes) + " bytes)");
        }
        // Visits each sector the block touches, even in part. If '+' covers bytes 0 to 767 and '-'
        // the 512 bytes from 768, the second block visits sectors 1 and 2, and sector 1 drops from
        // Good to Bad.
        for (std::uint64_t s = *pos / kSector; s * kSector < *pos + *size; ++s) {
            const auto i = static_cast<std::uint32_t>(s);
            if (!touched[i] || Rank(*status) < Rank(map.status_[i])) {
                map.status_[i] = *status;
            }
            touched[i] = true;
        }
        expected = *pos + *size;
    }
    if (!statusLineSeen) {
        return Refuse(why, "no ddrescue status line");
    }
    // A sector only partly covered by the map is not known to be read.
    if (expected % kSector != 0 && expected < diskBytes) {
        // If the map ends at byte 1300, sector 2 has only 276 bytes covered and goes back to '?'.
        map.status_[expected / kSector] = RescueStatus::NotTried;
    }
    // The loop above wrote status_ directly, not through Set, so the counts are made anew; the
    // constructor's count of untried sectors has to go first.
    map.counts_ = {};
    for (const RescueStatus status : map.status_) {
        ++map.counts_[Slot(status)];
    }
    return map;
}

// The sector's number is hashed ahead of its bytes, so the same data at another place on the disk
// gives another digest.
std::uint64_t SectorDigest(std::uint32_t sector, std::span<const std::uint8_t, 512> bytes) {
    return FnvMix(FnvMixSectorNumber(kFnvOffset, sector), bytes);
}

std::uint64_t ReadSectorsDigest(const RescueMap& map, std::span<const std::uint8_t> sectors) {
    std::uint64_t sum = 0;
    // Sectors past the end of a short buffer are left out, as is a partial one at its end.
    const std::uint32_t count =
        std::min<std::uint64_t>(map.SectorCount(), sectors.size() / kSector);
    for (std::uint32_t s = 0; s < count; ++s) {
        if (map.At(s) == RescueStatus::Good) {
            // Addition does not depend on order, so a sum built up sector by sector in any order
            // comes out the same. With no sector read it is 0.
            sum += SectorDigest(s, sectors.subspan(std::size_t{s} * kSector).first<512>());
        }
    }
    return sum;
}

std::uint64_t ChainedReadSectorsDigest(const RescueMap& map,
                                       std::span<const std::uint8_t> sectors) {
    std::uint64_t hash = kFnvOffset;
    const std::uint32_t count =
        std::min<std::uint64_t>(map.SectorCount(), sectors.size() / kSector);
    for (std::uint32_t s = 0; s < count; ++s) {
        if (map.At(s) == RescueStatus::Good) {
            // The hash runs on from one sector to the next, so the order matters here, and with no
            // sector read the result is kFnvOffset, not 0.
            hash = FnvMix(FnvMixSectorNumber(hash, s),
                          sectors.subspan(std::size_t{s} * kSector, kSector));
        }
    }
    return hash;
}

// For checking an image against imageDigest: comparing with the other kind would report a mismatch
// even for an unchanged image.
std::uint64_t RecordedKindOfDigest(const RescueMap& map, std::span<const std::uint8_t> sectors) {
    return map.chainedDigest ? ChainedReadSectorsDigest(map, sectors)
                             : ReadSectorsDigest(map, sectors);
}

bool WriteMapFile(const std::filesystem::path& path, const std::string& text, std::string* error) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The whole text goes in as one piece, a view into `text` rather than a copy. `error` is
    // written only on failure.
    const ReplaceResult written = ReplaceFileContents(path, {{bytes, text.size()}});
    if (!written.Ok) {
        *error = written.Error;
    }
    return written.Ok;
}

std::optional<std::string> ReadMapText(const std::filesystem::path& path, std::string* error) {
    constexpr std::uintmax_t kLargestMap = 16u << 20;  // a map of a floppy is a few kilobytes
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Checked before reading, so that a huge file picked by mistake is not loaded into memory.
    if (ec || size > kLargestMap) {
        *error = ec ? ec.message() : "too large for a rescue map";
        return std::nullopt;
    }
    // Binary mode keeps the bytes as they are; Parse itself drops the '\r' of a CRLF line.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves `in` failed without end of file. An empty file passes
    // and gives an empty text, which Parse refuses for lack of a status line.
    if (!in && !in.eof()) {
        *error = "cannot be read";
        return std::nullopt;
    }
    return text.str();
}

std::optional<RescueMap> ReadMapFile(const std::filesystem::path& path, std::uint32_t sectors,
                                     std::string* error) {
    const auto text = ReadMapText(path, error);
    // Parse runs only on a text that was read, so `error` holds the reason of whichever step
    // failed.
    return text ? RescueMap::Parse(*text, sectors, error) : std::nullopt;
}

}  // namespace pelidor
