// Short and long names of directory entries, built here from named parts: the slots a long
// name is stored in and the 8.3 entry they belong to.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fat/FatNames.h"

namespace pelidor::fat {
namespace {

using Entry = std::array<std::uint8_t, kEntryBytes>;

Entry ShortEntry(const char (&name11)[12], std::uint8_t caseFlags = 0) {
    Entry e{};
    std::copy(name11, name11 + 11, e.begin());
    e[11] = 0x20;
    e[12] = caseFlags;
    return e;
}

// The slots of `units` for `owner`, in the order a folder stores them (last slot first),
// with the 0x0000 terminator and 0xFFFF padding a writer adds.
std::vector<Entry> Slots(const std::u16string& units, const Entry& owner) {
    std::u16string padded = units;
    if (padded.size() % 13 != 0) {
        padded += u'\0';
        while (padded.size() % 13 != 0) {
            padded += u'\xFFFF';
        }
    }
    static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const int count = static_cast<int>(padded.size() / 13);
    std::vector<Entry> slots;
    for (int ordinal = count; ordinal >= 1; --ordinal) {
        Entry s{};
        s[0] = static_cast<std::uint8_t>(ordinal | (ordinal == count ? 0x40 : 0));
        s[11] = 0x0F;
        s[13] = ShortNameChecksum(owner);
        for (int k = 0; k < 13; ++k) {
            const char16_t u = padded[(ordinal - 1) * 13 + k];
            s[kAt[k]] = static_cast<std::uint8_t>(u & 0xFF);
            s[kAt[k] + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        slots.push_back(s);
    }
    return slots;
}

struct LongRow {
    const char* name;
    std::u16string units;
    // Changes the slots before they are fed (drops one, spoils a checksum ...); may be empty.
    void (*damage)(std::vector<Entry>&);
    LongNameCollector::Match match;
    std::string expected;  // for Good
};

void PrintTo(const LongRow& row, std::ostream* os) { *os << row.name; }

class LongNames : public ::testing::TestWithParam<LongRow> {};

TEST_P(LongNames, AreCollectedFromTheirSlots) {
    const LongRow& row = GetParam();
    const Entry owner = ShortEntry("LONGNA~1TXT");
    auto slots = Slots(row.units, owner);
    if (row.damage != nullptr) {
        row.damage(slots);
    }
    LongNameCollector collector;
    for (const auto& s : slots) {
        collector.AddSlot(s);
    }
    std::string name = "unchanged";
    EXPECT_EQ(collector.Take(owner, name), row.match);
    if (row.match == LongNameCollector::Match::Good) {
        EXPECT_EQ(name, row.expected);
    }
    // Taken once: the next short entry has no long name.
    EXPECT_EQ(collector.Take(owner, name), LongNameCollector::Match::None);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LongNames,
    ::testing::Values(
        LongRow{"FiveCharacters", u"a.txt", nullptr, LongNameCollector::Match::Good, "a.txt"},
        // Fills its slot: no terminator, and the last character belongs to the name.
        LongRow{"ThirteenFillOneSlot", u"Exactly13char", nullptr,
                LongNameCollector::Match::Good, "Exactly13char"},
        LongRow{"TwoSlots", u"Twenty-six characters long", nullptr,
                LongNameCollector::Match::Good, "Twenty-six characters long"},
        LongRow{"Cyrillic", u"Привет мир.doc", nullptr, LongNameCollector::Match::Good,
                "Привет мир.doc"},
        LongRow{"SurrogatePair", u"smile \U0001F600.txt", nullptr,
                LongNameCollector::Match::Good, "smile \U0001F600.txt"},
        LongRow{"LoneHighSurrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b", nullptr,
                LongNameCollector::Match::Good, "a\uFFFDb"},
        LongRow{"LoneLowSurrogateAtTheEnd", std::u16string(u"ab") + char16_t(0xDE00), nullptr,
                LongNameCollector::Match::Good, "ab\uFFFD"},
        LongRow{"ControlAndSlashCannotBreakAPath", u"a\x01/b\x1B[2J", nullptr,
                LongNameCollector::Match::Good, "a\uFFFD\\u002Fb\uFFFD[2J"},
        LongRow{"WrongChecksum", u"a.txt",
                [](std::vector<Entry>& s) {
                    for (auto& e : s) e[13] ^= 1;
                },
                LongNameCollector::Match::BadChecksum, ""},
        // The slot with ordinal 2 of three is missing: the run is not whole.
        LongRow{"MissingMiddleSlot", u"a name that needs three slots", [](std::vector<Entry>& s) {
                    s.erase(s.begin() + 1);
                },
                LongNameCollector::Match::None, ""},
        LongRow{"SlotsInTheWrongOrder", u"Twenty-six characters long",
                [](std::vector<Entry>& s) { std::swap(s[0], s[1]); },
                LongNameCollector::Match::None, ""},
        // Ordinal 21 would write past the 20 slots a name has room for.
        LongRow{"OrdinalBeyondTwenty", u"x", [](std::vector<Entry>& s) { s[0][0] = 0x40 | 21; },
                LongNameCollector::Match::None, ""},
        LongRow{"OrdinalZero", u"x", [](std::vector<Entry>& s) { s[0][0] = 0x40; },
                LongNameCollector::Match::None, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongNames, AnEntryBetweenSlotsAndShortEntryForgetsTheRun) {
    const Entry owner = ShortEntry("LONGNA~1TXT");
    LongNameCollector collector;
    for (const auto& s : Slots(u"a.txt", owner)) {
        collector.AddSlot(s);
    }
    collector.Reset();  // a deleted entry, or a sector that could not be read
    std::string name;
    EXPECT_EQ(collector.Take(owner, name), LongNameCollector::Match::None);
}

TEST(ShortNames, AreReadAsWindows1252WithTheirCaseFlags) {
    struct Row {
        Entry entry;
        std::string expected;
    };
    Entry e5 = ShortEntry("\x05" "BC     TXT");
    Entry euro = ShortEntry("\x80" "UROS      ");
    Entry control = ShortEntry("A\x1B" "B     TXT");
    const Row rows[] = {
        {ShortEntry("README  TXT"), "README.TXT"},
        {ShortEntry("MAKEFILE   "), "MAKEFILE"},
        {ShortEntry("AB CD   TXT"), "AB CD.TXT"},  // an inner blank is part of the name
        {ShortEntry("LOWER   TXT", 0x08), "lower.TXT"},
        {ShortEntry("LOWER   TXT", 0x18), "lower.txt"},
        {e5, "\u00E5BC.TXT"},  // 0x05 stands for 0xE5, which is å in Windows-1252
        {euro, "\u20ACUROS"},
        {control, "A\uFFFDB.TXT"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ShortEntryName(row.entry), row.expected);
    }
}

// A label is one 11-character name: "THIRD DISK" must not read as "THIRD DI.SK".
TEST(VolumeLabels, AreAllElevenCharactersWithoutADot) {
    const std::pair<Entry, std::string> rows[] = {
        {ShortEntry("THIRD DISK "), "THIRD DISK"},
        {ShortEntry("ABCDEFGHIJK"), "ABCDEFGHIJK"},
        {ShortEntry("TREE       "), "TREE"},
        {ShortEntry("L\xC4" "BEL      ", 0x18), "L\u00C4BEL"},  // no case flags; Windows-1252
    };
    for (const auto& [entry, expected] : rows) {
        EXPECT_EQ(VolumeLabelName(entry), expected);
    }
}

// Windows-1252 and UTF-16 to UTF-8 for a list line, byte for byte.
TEST(NameText, Windows1252EveryByte) {
    // The high half of the code page, checked against its published table at a few points
    // that differ from Latin-1 and at the five undefined bytes.
    struct Row {
        std::uint8_t byte;
        const char* utf8;
    } rows[] = {
        {0x41, "A"},      {0x80, "€"},      {0x81, "\uFFFD"}, {0x8A, "Š"},
        {0x8D, "\uFFFD"}, {0x8F, "\uFFFD"}, {0x90, "\uFFFD"}, {0x91, "‘"},
        {0x99, "™"},      {0x9D, "\uFFFD"}, {0x9F, "Ÿ"},      {0xA0, "\u00A0"},
        {0xE5, "å"},      {0xFF, "ÿ"},      {0x1B, "\uFFFD"}, {0x7F, "\uFFFD"},
    };
    for (const auto& row : rows) {
        std::string out;
        AppendCodePageCharacter(out, row.byte, CodePage::Windows1252, NameUse::Text);
        EXPECT_EQ(out, row.utf8) << "byte " << int{row.byte};
    }
    // Every byte gives exactly one character of valid UTF-8.
    for (int b = 0; b < 256; ++b) {
        std::string out;
        AppendCodePageCharacter(out, static_cast<std::uint8_t>(b), CodePage::Windows1252,
                                NameUse::Text);
        ASSERT_FALSE(out.empty());
        const auto lead = static_cast<std::uint8_t>(out[0]);
        const std::size_t expected = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        EXPECT_EQ(out.size(), expected) << "byte " << b;
    }
}

TEST(NameText, Utf16Decoding) {
    struct Row {
        std::u16string units;
        const char* utf8;
    } rows[] = {
        {u"Ādam", "Ādam"},
        {u"\U0001F600", "😀"},
        {std::u16string(1, char16_t(0xDC00)) + u"x", "\uFFFDx"},  // low surrogate first
        {std::u16string(1, char16_t(0xD800)), "\uFFFD"},          // high surrogate at the end
        {u"\u0085", "\uFFFD"},                                    // C1 control
        {u"\uFFFF", "\uFFFF"},
        // What would make a name read as a path or as another name is escaped, '\' too.
        {u"/etc/x", "\\u002Fetc\\u002Fx"},
        {u"..\\..\\y", "..\\u005C..\\u005Cy"},
        {u"x\u202Etxt.exe", "x\\u202Etxt.exe"},
        {u"\u061C\u200E\u200F\u202A\u2066\u2069", "\\u061C\\u200E\\u200F\\u202A\\u2066\\u2069"},
        {u"\u2029\u202F\u2065", "\u2029\u202F\u2065"},  // next to them, plain
    };
    for (const auto& row : rows) {
        std::string out;
        AppendUtf16Name(out, row.units, NameUse::Name);
        EXPECT_EQ(out, row.utf8);
    }
}

// A name a system's search gave (UTF-8) is shown by the same rules; broken bytes are copied.
TEST(NameText, Utf8NamesOfTheDriveListing) {
    const std::pair<std::string, std::string> rows[] = {
        {"Report 1993.txt", "Report 1993.txt"},
        {"/etc/x\\y", "\\u002Fetc\\u002Fx\\u005Cy"},
        {"x\u202Etxt.exe\u2066\u061C", "x\\u202Etxt.exe\\u2066\\u061C"},
        {"a\tb\u0085c\x7F", "a\uFFFDb\uFFFDc\uFFFD"},
        {"\xC2\xE2\x80(\xD8\u00A0\u2030", "\xC2\xE2\x80(\xD8\u00A0\u2030"},
    };
    for (const auto& [name, shown] : rows) {
        std::string out;
        AppendUtf8Name(out, name);
        EXPECT_EQ(out, shown) << name;
    }
}

}  // namespace
}  // namespace pelidor::fat
