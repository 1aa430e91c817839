#include "platform/FatRootDirectory.h"

#include "image/Windows1252.h"

#include <array>
#include <cctype>

namespace pelidor::platform {

namespace {

constexpr std::size_t kEntrySize = 32;
constexpr std::uint8_t kAttrVolume = 0x08;
constexpr std::uint8_t kAttrLongName = 0x0F;
constexpr std::size_t kMaxLfnSlots = 20;  // 20 x 13 = 260 characters, the longest long name

// Code page 437, bytes 0x80..0xFF, as Unicode code points.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendCp437(std::string& out, std::uint8_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        AppendUtf8(out, kCp437High[c - 0x80]);
    }
}

// Decodes UTF-16 units up to the first 0x0000; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        if (u == 0) {
            break;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::uint8_t ShortNameChecksum(const std::uint8_t* entry) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
    }
    return sum;
}

std::string ShortName(const std::uint8_t* e) {
    const bool lowerBase = (e[12] & 0x08) != 0;
    const bool lowerExt = (e[12] & 0x10) != 0;
    auto part = [&](int from, int length, bool lower) {
        int end = from + length;
        while (end > from && e[end - 1] == ' ') {
            --end;
        }
        std::string out;
        for (int i = from; i < end; ++i) {
            std::uint8_t c = e[i];
            if (i == 0 && c == 0x05) {
                c = 0xE5;  // a first byte 0xE5 is stored as 0x05
            }
            if (lower && c >= 'A' && c <= 'Z') {
                c = static_cast<std::uint8_t>(c - 'A' + 'a');
            }
            AppendCp437(out, c);
        }
        return out;
    };
    std::string name = part(0, 8, lowerBase);
    const std::string ext = part(8, 3, lowerExt);
    if (!ext.empty()) {
        name += '.' + ext;
    }
    return name;
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool MatchFrom(const std::string& n, std::size_t i, const std::string& p, std::size_t j,
               int depth) {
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
        return MatchFrom(name, 0, pattern.substr(0, pattern.size() - 2), 0, 0);
    }
    return false;
}

std::string SearchNamePattern(const std::string& search) {
    std::string rest = search;
    if (rest.size() >= 2 && rest[1] == ':') {
        rest = rest.substr(2);
    }
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        rest.erase(0, 1);
    }
    return rest.empty() ? std::string("*.*") : rest;
}

std::vector<FoundFile> DecodeRootDirectory(std::span<const std::uint8_t> entries,
                                           const std::string& namePattern) {
    std::vector<FoundFile> found;
    // The long-name slots seen since the last short entry, by ordinal (1-based).
    std::vector<std::uint16_t> lfnUnits;
    int lfnExpected = 0;  // the next ordinal to see; 0 when no run is open
    int lfnCount = 0;
    std::uint8_t lfnChecksum = 0;

    for (std::size_t off = 0; off + kEntrySize <= entries.size(); off += kEntrySize) {
        const std::uint8_t* e = entries.data() + off;
        if (e[0] == 0x00) {
            break;
        }
        if (e[0] == 0xE5) {
            lfnExpected = 0;
            continue;
        }
        const std::uint8_t attr = e[11];
        if ((attr & 0x3F) == kAttrLongName) {
            const int ordinal = e[0] & 0x1F;
            if ((e[0] & 0x40) != 0) {
                if (ordinal == 0 || ordinal > static_cast<int>(kMaxLfnSlots)) {
                    lfnExpected = 0;
                    continue;
                }
                lfnCount = ordinal;
                lfnExpected = ordinal;
                lfnChecksum = e[13];
                lfnUnits.assign(static_cast<std::size_t>(ordinal) * 13, 0xFFFF);
            } else if (lfnExpected == 0 || ordinal != lfnExpected || e[13] != lfnChecksum) {
                lfnExpected = 0;
                continue;
            }
            static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            const std::size_t base = static_cast<std::size_t>(ordinal - 1) * 13;
            for (int k = 0; k < 13; ++k) {
                lfnUnits[base + k] =
                    static_cast<std::uint16_t>(e[kOffsets[k]] | (e[kOffsets[k] + 1] << 8));
            }
            --lfnExpected;
            if (lfnExpected == 0) {
                lfnExpected = -1;  // complete; waiting for its short entry
            }
            continue;
        }
        const bool haveLong = lfnExpected == -1 && lfnCount > 0 &&
                              lfnChecksum == ShortNameChecksum(e);
        lfnExpected = 0;
        if ((attr & kAttrVolume) != 0) {
            continue;
        }
        const std::string shortName = ShortName(e);
        std::string name = shortName;
        if (haveLong) {
            std::string longName = Utf16ToUtf8(lfnUnits);
            if (!longName.empty()) {
                name = std::move(longName);
            }
        }
        if (MatchesDosPattern(name, namePattern) || MatchesDosPattern(shortName, namePattern)) {
            found.push_back(FoundFile{name, attr});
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
    const auto g = ParseFatBootSector(boot);
    if (!g) {
        return false;
    }
    // At most 65,535 entries (the field is 16 bits): about 2 MB, read once.
    std::vector<std::uint8_t> dir(std::size_t{g->rootEntries} * kEntrySize);
    if (!drive.Seek(g->RootDirOffset())) {
        return false;
    }
    const long long got = drive.Read(dir.data(), dir.size());
    if (got <= 0) {
        return false;
    }
    dir.resize(static_cast<std::size_t>(got));
    out = DecodeRootDirectory(dir, namePattern);
    return !out.empty();
}

}  // namespace pelidor::platform
