/*
 * Turns names as FAT directories store them, in code page bytes or UTF-16 units, into UTF-8 text,
 * with NameUse deciding which characters are replaced or escaped. Single characters pass through
 * AppendNameCharacter, apart from plain ASCII, which is copied directly, and UTF-8 input, which
 * AppendUtf8Name filters by itself. LongNameCollector rebuilds a long name across calls: AddSlot
 * for each slot in stored order, then Take with the short entry that follows.
 */
#include "fat/FatNames.h"

#include "image/Windows1252.h"

namespace pelidor::fat {
namespace {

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

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void AppendEscape(std::string& out, char32_t cp) {
    static const char* hex = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hex[(cp >> shift) & 0xF];
    }
}

// The printable ASCII characters a name shows as they are: all but the two separators.
bool PlainInName(char32_t c) { return c >= 0x20 && c < 0x7F && c != '/' && c != '\\'; }

}  // namespace

char32_t CodePageCharacter(std::uint8_t byte, CodePage page) {
    if (page == CodePage::Cp437) {
        return byte < 0x80 ? char32_t{byte} : char32_t{kCp437High[byte - 0x80]};
    }
    return Windows1252Character(byte);
}

bool IsEscapedInName(char32_t cp) {
    return cp == '/' || cp == '\\' || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Surrogates and values past 0x10FFFF have no valid UTF-8 form, so they are replaced under every
// use, Unfiltered included. Control characters are replaced except under Unfiltered, and only
// NameUse::Name escapes.
void AppendNameCharacter(std::string& out, char32_t cp, NameUse use) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF ||
        (use != NameUse::Unfiltered && IsControl(cp))) {
        cp = kReplacementCharacter;
    } else if (use == NameUse::Name && IsEscapedInName(cp)) {
        AppendEscape(out, cp);
        return;
    }
    AppendUtf8(out, cp);
}

void AppendCodePageCharacter(std::string& out, std::uint8_t byte, CodePage page, NameUse use) {
    AppendNameCharacter(out, CodePageCharacter(byte, page), use);
}

void AppendUtf16Name(std::string& out, std::span<const char16_t> units, NameUse use) {
    out.reserve(out.size() + units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (PlainInName(u)) {
            out += static_cast<char>(u);  // printable ASCII, as most names are
        } else if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // Joins the pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            AppendNameCharacter(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00),
                                use);
            ++i;
        } else {
            AppendNameCharacter(out, u, use);  // an unpaired surrogate becomes U+FFFD
        }
    }
}

// Filters text that is already UTF-8 much as NameUse::Name does, but leaves broken sequences as
// they are instead of replacing them.
void AppendUtf8Name(std::string& out, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(name[i]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendUtf8(out, kReplacementCharacter);
        } else if (byte == '/' || byte == '\\') {
            AppendEscape(out, byte);
        } else if (byte == 0xC2 || byte == 0xD8 || byte == 0xE2) {
            // The lead bytes of the C1 controls and of the bidirectional controls: the whole
            // sequence is looked at; any other (or a broken one) is copied byte by byte.
            std::size_t next = i;
            const long cp = DecodeUtf8(name, next);
            if (cp >= 0x80 && cp <= 0x9F) {
                AppendUtf8(out, kReplacementCharacter);  // a C1 control character
                // One less than `next`, since the loop's own increment then lands on the byte
                // after the sequence.
                i = next - 1;
            } else if (cp > 0 && IsEscapedInName(static_cast<char32_t>(cp))) {
                AppendEscape(out, static_cast<char32_t>(cp));
                i = next - 1;
            } else {
                // Only the lead byte is copied here; the bytes after it take their own turns in
                // the loop. For E2 82 AC, the euro sign, 82 and AC go through the last branch.
                out += static_cast<char>(byte);
            }
        } else {
            out += static_cast<char>(byte);
        }
    }
}

// Builds the 8.3 name in one of two styles. Without caseFlagsAndInnerBlanks every blank after the
// first byte is left out and case stays as stored; with it only trailing blanks go and the flag
// byte can lower either part. A stored "A B" shows as "AB" in the first style and "A B" in the
// second.
std::string ShortEntryName(std::span<const std::uint8_t> e, const ShortNameStyle& style) {
    auto show = [&](std::string& out, std::size_t i, bool lower) {
        std::uint8_t c =
            (i == entry::kName && e[i] == entry::kE5StandIn) ? entry::kDeleted : e[i];
        // Lowers ASCII letters only; code page letters from 0x80 up keep their stored case.
        if (lower && c >= 'A' && c <= 'Z') {
            c = static_cast<std::uint8_t>(c - 'A' + 'a');
        }
        if (PlainInName(c)) {
            out += static_cast<char>(c);  // printable ASCII, the same in both code pages
        } else {
            AppendCodePageCharacter(out, c, style.page, style.use);
        }
    };
    std::string name;
    if (!style.caseFlagsAndInnerBlanks) {
        show(name, entry::kName, false);
        for (std::size_t i = entry::kName + 1; i < entry::kExtension; ++i) {
            if (e[i] != ' ') {
                show(name, i, false);
            }
        }
        // In this style a blank first extension byte means no extension, whatever the other two
        // bytes hold.
        if (e[entry::kExtension] != ' ') {
            name += '.';
            for (std::size_t i = entry::kExtension; i < entry::kNameBytes; ++i) {
                if (e[i] != ' ') {
                    show(name, i, false);
                }
            }
        }
        return name;
    }
    const std::uint8_t flags = e[entry::kCaseFlags];
    auto part = [&](std::size_t from, std::size_t to, bool lower, std::string& out) {
        while (to > from && e[to - 1] == ' ') {
            --to;
        }
        for (std::size_t i = from; i < to; ++i) {
            show(out, i, lower);
        }
    };
    // With both case flags set, README and TXT come out as readme.txt; with only the name flag, as
    // readme.TXT.
    part(entry::kName, entry::kExtension, (flags & entry::kLowerCaseName) != 0, name);
    std::string ext;
    part(entry::kExtension, entry::kNameBytes, (flags & entry::kLowerCaseExtension) != 0, ext);
    if (!ext.empty()) {
        name += '.' + ext;
    }
    return name;
}

// Reads the 11 bytes as one run with no dot between name and extension, dropping trailing blanks
// only; an all-blank label gives an empty string.
std::string VolumeLabelName(std::span<const std::uint8_t> e) {
    std::size_t end = entry::kNameBytes;
    while (end > 0 && e[end - 1] == ' ') {
        --end;
    }
    std::string label;
    for (std::size_t i = 0; i < end; ++i) {
        AppendCodePageCharacter(label, e[i], CodePage::Windows1252, NameUse::Name);
    }
    return label;
}

std::uint8_t ShortNameChecksum(std::span<const std::uint8_t> e) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < entry::kNameBytes; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
    }
    return sum;
}

// `expected_` holds the run's state: above 0 the ordinal that must come next, 0 no usable run, -1
// a complete one. A two-slot name with first bytes 0x42 and 0x01 takes it from 2 to 1 to -1.
void LongNameCollector::AddSlot(std::span<const std::uint8_t> s) {
    const int ordinal = s[slot::kOrdinal] & slot::kOrdinalBits;
    // A slot with the last-slot bit starts a new run even in the middle of another, whose progress
    // is dropped.
    if ((s[slot::kOrdinal] & slot::kLastSlot) != 0) {
        if (ordinal == 0 || ordinal > slot::kMaxSlots) {
            expected_ = 0;
            return;
        }
        slots_ = ordinal;
        expected_ = ordinal;
        checksum_ = s[slot::kChecksum];
    } else if (expected_ <= 0 || ordinal != expected_ || s[slot::kChecksum] != checksum_) {
        // One slot out of order spoils the whole run: with 0 here, later slots are refused until
        // one with the last-slot bit arrives.
        expected_ = 0;
        return;
    }
    // 1 <= ordinal == expected_ <= slots_ <= slot::kMaxSlots: inside units_.
    const std::size_t base = static_cast<std::size_t>(ordinal - 1) * slot::kUnits;
    for (std::size_t k = 0; k < slot::kUnits; ++k) {
        units_[base + k] = SlotUnit(s, k);
    }
    // Ends at -1 and not 0, so that Take can tell a finished run from none.
    expected_ = expected_ == 1 ? -1 : expected_ - 1;
}

LongNameCollector::Match LongNameCollector::Take(std::span<const std::uint8_t> shortEntry,
                                                 std::string& name, NameUse use) {
    const bool complete = expected_ == -1;
    // Cleared on every path, so a run is offered to one short entry only, whether it matches or
    // not.
    expected_ = 0;
    if (!complete) {
        return Match::None;
    }
    if (checksum_ != ShortNameChecksum(shortEntry)) {
        return Match::BadChecksum;
    }
    std::size_t length = 0;
    const std::size_t total = static_cast<std::size_t>(slots_) * slot::kUnits;
    // A name that fills its slots exactly, such as 13 units in one slot, has no terminator, so the
    // scan must also stop at `total`.
    while (length < total && units_[length] != 0) {
        ++length;
    }
    name.clear();
    AppendUtf16Name(name, std::span(units_.data(), length), use);
    // A run whose first unit is 0 yields no text and counts as no long name, which leaves
    // EntryDecoder with the short one.
    return name.empty() ? Match::None : Match::Good;
}

}  // namespace pelidor::fat
