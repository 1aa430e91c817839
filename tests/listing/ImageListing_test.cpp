// The image listing over hand-built root directories: which lines, in which order, how far the
// walk goes, and which images are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DirectoryBuilder.h"
#include "image/ImageFile.h"
#include "image/Payload.h"
#include "listing/ImageListing.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"

namespace pelidor::test {
namespace {

using Kind = ScriptedPort::Kind;
const MediaEntry& k144 = MediaTable[0];

struct ListCase {
    const char* name;
    std::vector<Entry> entries;  // from the first root directory slot on; the rest is zero
    std::vector<std::string> lines;
    int listedCount;
};
// Test names show the case's name, not the bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

std::vector<Entry> Chain(std::u16string_view name, const Entry& shortEntry) {
    return LongNamed(name, shortEntry);
}
std::vector<Entry> Concat(std::vector<std::vector<Entry>> parts) {
    std::vector<Entry> out;
    for (const auto& p : parts) {
        Append(out, p);
    }
    return out;
}
// A 31-entry chain, every entry full of 'x', as a damaged directory may hold one: 403 units.
std::vector<Entry> DamagedChain31(const Entry& shortEntry) {
    std::vector<Entry> out;
    out.push_back(LongNameEntry(0x40 | 31, u"xxxxxxxxxxxxx"));
    for (int n = 30; n >= 1; --n) {
        out.push_back(LongNameEntry(static_cast<std::uint8_t>(n), u"xxxxxxxxxxxxx"));
    }
    out.push_back(shortEntry);
    return out;
}
const Entry kFile = ShortEntry("FILE    TXT");

std::vector<ListCase> Cases() {
    return {
        {"EndMarkerFirst", {}, {}, 0},
        {"NameAndExtension", {ShortEntry("README  TXT")}, {"README.TXT"}, 1},
        {"NoExtensionNoDot", {ShortEntry("MAKEFILE   ")}, {"MAKEFILE"}, 1},
        {"EmbeddedBlankDropped", {ShortEntry("AB CD   TXT")}, {"ABCD.TXT"}, 1},
        // The first extension byte is blank, so the rest of the extension is not looked at.
        {"ExtensionStartingWithBlank", {ShortEntry("NOTES    TX")}, {"NOTES"}, 1},
        {"ShortFolder", {ShortEntry("DOCS       ", 0x10)}, {"DOCS   <DIR>"}, 1},
        {"FolderWithMoreBits", {ShortEntry("OLD        ", 0x11)}, {"OLD   <DIR>"}, 1},
        {"Byte05IsE5",
         {ShortEntry("\x05"
                     "BC     TXT")},
         {"\xC3\xA5"
          "BC.TXT"},
         1},
        {"Windows1252Bytes", {ShortEntry("\x80\x9F\xE9     TXT")}, {"€Ÿé.TXT"}, 1},
        // 0x81 is undefined in Windows-1252 and 0x0A would split the line.
        {"UndefinedAndControlBytes", {ShortEntry("A\x81\x0A     TXT")}, {"A\uFFFD\uFFFD.TXT"}, 1},
        // Deleted, "." and ".." are handed to the short step (counted) but give no line; the
        // volume label is skipped uncounted.
        {"SkippedEntries",
         {ShortEntry("MYDISK     ", 0x08),
          ShortEntry("\xE5"
                     "EADME  TXT"),
          ShortEntry(".          ", 0x10), ShortEntry("..         ", 0x10), kFile},
         {"FILE.TXT"},
         4},
        {"LabelWithFolderBitSkipped", {ShortEntry("ODD        ", 0x18), kFile}, {"FILE.TXT"}, 1},
        {"LongName5", Chain(u"Hello", ShortEntry("HELLO      ")), {"Hello"}, 1},
        // Exactly one full entry: no terminator, the 13th character belongs to the name.
        {"LongName13", Chain(u"ThirteenChars", ShortEntry("THIRTE~1   ")), {"ThirteenChars"}, 1},
        {"LongName26",
         Chain(u"abcdefghijklmnopqrstuvwxyz", ShortEntry("ABCDEF~1   ")),
         {"abcdefghijklmnopqrstuvwxyz"},
         1},
        {"LongNamedFolder",
         Chain(u"My Documents", ShortEntry("MYDOCU~1   ", 0x10)),
         {"My Documents   <DIR>"},
         1},
        // A chain naming an entry with both folder and label bits lists it as a folder.
        {"ChainOnFolderLabel", Chain(u"Odd", ShortEntry("ODD        ", 0x18)), {"Odd   <DIR>"}, 1},
        // Every entry of a deleted chain starts with 0xE5; nothing is listed, each is counted.
        {"DeletedLongNameChain",
         Concat({{LongNameEntry(0xE5, u"p.txt"), LongNameEntry(0xE5, u"Deleted long ")},
                 {ShortEntry("\xE5"
                             "ELETE~1TXT"),
                  kFile}}),
         {"FILE.TXT"},
         4},
        {"VolumeLabelWithChain",
         Concat({Chain(u"Label", ShortEntry("LABEL      ", 0x08)), {kFile}}),
         {"FILE.TXT"},
         2},
        // The chain claims 2 entries but its short entry slot holds another chain's entry:
        // the walk goes on there and lists the second chain.
        {"ChainEndingInAnotherChain",
         Concat({{LongNameEntry(0x42, u"lost"), ShortEntry("STRAY   TXT")},
                 Chain(u"Next one", ShortEntry("NEXTON~1   "))}),
         {"Next one"},
         2},
        // Sequence number 0 would name the entry itself; the walk moves on past it.
        {"SequenceNumberZero", {LongNameEntry(0x40, u"zero"), kFile}, {"FILE.TXT"}, 2},
        {"DamagedChainCutAt255",
         Concat({DamagedChain31(ShortEntry("DAMAGED TXT")), {kFile}}),
         {std::string(255, 'x'), "FILE.TXT"},
         2},
        {"Utf16Latin", Chain(u"Ādam.txt", ShortEntry("ADAM    TXT")), {"Ādam.txt"}, 1},
        {"Utf16Greek", Chain(u"Αλφάβητο.txt", ShortEntry("________TXT")), {"Αλφάβητο.txt"}, 1},
        {"Utf16Cyrillic",
         Chain(u"Привет мир.doc", ShortEntry("______~1DOC")),
         {"Привет мир.doc"},
         1},
        {"Utf16SurrogatePair", Chain(u"smile😀.txt", ShortEntry("SMILE~1 TXT")), {"smile😀.txt"}, 1},
        {"Utf16LoneSurrogate",
         Chain(u"a\xD800"
               "b",
               ShortEntry("AB         ")),
         {"a\uFFFDb"},
         1},
    };
}

class ImageListingTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(ImageListingTable, ListsLinesThenLabelThenScroll) {
    const ListCase& c = GetParam();
    ScriptedPort port;
    ASSERT_TRUE(ListImageBytes(ImageWithRoot(k144, c.entries), port));
    EXPECT_EQ(port.TextsOf(Kind::ListLine), c.lines);
    EXPECT_EQ(port.Count(Kind::Message), 0u);
    ASSERT_GE(port.events.size(), 2u);
    const auto& label = port.events[port.events.size() - 2];
    const auto& scroll = port.events.back();
    EXPECT_EQ(label.kind, Kind::ListLabel);
    EXPECT_EQ(label.text, "Image Files...");
    EXPECT_EQ(scroll.kind, Kind::ScrollList);
    EXPECT_EQ(scroll.value, c.listedCount);
    EXPECT_EQ(port.Count(Kind::ClearList), 0u) << "the caller clears the list";
}

INSTANTIATE_TEST_SUITE_P(Entries, ImageListingTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The root directory lies where the media code says, for each of the four media.
TEST(ImageListing, RootDirectoryOfEachMedium) {
    for (const auto& media : MediaTable) {
        SCOPED_TRACE(media.MediaName);
        ScriptedPort port;
        ASSERT_TRUE(ListImageBytes(ImageWithRoot(media, {ShortEntry("README  TXT")}), port));
        EXPECT_EQ(port.TextsOf(Kind::ListLine), std::vector<std::string>{"README.TXT"});
    }
}

// The media code alone places the directory: code 1 with the 720 KB name is read at 9728.
// All 224 slots in use and no end marker: the walk stops after the last slot, although the
// sector that follows holds something that looks like another entry.
TEST(ImageListing, FullRootDirectoryStopsAtItsLastEntry) {
    std::vector<Entry> entries;
    std::vector<std::string> expected;
    for (int i = 0; i < 224; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "F%03d    TXT", i);
        entries.push_back(ShortEntry(name));
        expected.push_back(std::string(name, 4) + ".TXT");
    }
    entries.push_back(ShortEntry("BEYOND  TXT"));  // slot 224: the first data sector
    ScriptedPort port;
    ASSERT_TRUE(ListImageBytes(ImageWithRoot(k144, entries), port));
    EXPECT_EQ(port.TextsOf(Kind::ListLine), expected);
    EXPECT_EQ(port.ValuesOf(Kind::ScrollList), std::vector<int>{224});
}

// A chain near the end of a full 720 KB directory whose short entry would lie past it: nothing
// is listed for it and the walk ends, so the lookalike entries beyond are never read.
TEST(ImageListing, ChainReachingPastTheRootDirectoryEndsTheWalk) {
    const MediaEntry& k720 = MediaTable[2];
    std::vector<Entry> entries;
    for (int i = 0; i < 108; ++i) {
        entries.push_back(kFile);
    }
    Append(entries, DamagedChain31(ShortEntry("DAMAGED TXT")));  // slots 108..139
    ScriptedPort port;
    ASSERT_TRUE(ListImageBytes(ImageWithRoot(k720, entries), port));
    EXPECT_EQ(port.Count(Kind::ListLine), 108u);
    EXPECT_EQ(port.ValuesOf(Kind::ScrollList), std::vector<int>{109});
}

// The last slot is a long-name entry: its look-ahead at the next slot stays inside.
TEST(ImageListing, LongNameEntryInTheLastSlot) {
    std::vector<Entry> entries(223, kFile);
    entries.push_back(LongNameEntry(0x41, u"last"));
    entries.push_back(
        ShortEntry("\xE5"
                   "EYOND  TXT"));  // would mark a deleted chain
    ScriptedPort port;
    ASSERT_TRUE(ListImageBytes(ImageWithRoot(k144, entries), port));
    EXPECT_EQ(port.Count(Kind::ListLine), 223u);
    EXPECT_EQ(port.ValuesOf(Kind::ScrollList), std::vector<int>{224});
}

TEST(ImageListing, CompressedPayloadListsLikeRaw) {
    const auto raw = ImageWithRoot(k144, Chain(u"Compressed name.txt", ShortEntry("COMPRE~1TXT")));
    for (std::uint8_t flag : {1, 2}) {
        auto header = *ParseHeader(raw);
        header.CompressedFlag = flag;
        const auto head = SerializeHeader(header);
        std::vector<std::uint8_t> bytes(head.begin(), head.end());
        const auto payload = EncodePayload(std::span(raw).subspan(kHeaderSize));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        ScriptedPort port;
        ASSERT_TRUE(ListImageBytes(bytes, port)) << "flag " << int{flag};
        EXPECT_EQ(port.TextsOf(Kind::ListLine), std::vector<std::string>{"Compressed name.txt"});
    }
}

struct RefusedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};
// Test names show the case's name, not the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> WithHeader(std::vector<std::uint8_t> bytes,
                                     void (*change)(TImageHeader&)) {
    auto header = *ParseHeader(bytes);
    change(header);
    const auto raw = SerializeHeader(header);
    std::copy(raw.begin(), raw.end(), bytes.begin());
    return bytes;
}

std::vector<std::uint8_t> WithExtraBytes(std::vector<std::uint8_t> bytes) {
    bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});
    return bytes;
}

std::vector<RefusedCase> RefusedCases() {
    const auto good = ImageWithRoot(k144, {kFile});
    auto truncated = good;
    truncated.resize(kHeaderSize + 40 * 512);  // the root directory is there, the rest is not
    return {
        {"ShorterThanHeader", std::vector<std::uint8_t>(good.begin(), good.begin() + 21)},
        {"NameInLowerCase",
         WithHeader(good, [](TImageHeader& h) { h.SetMediaName("1.44mb 3.5 Disk"); })},
        {"NameWithTrailingBlank",
         WithHeader(good, [](TImageHeader& h) { h.SetMediaName("1.44MB 3.5 Disk "); })},
        {"MediaCode0", WithHeader(good, [](TImageHeader& h) { h.MediaCode = 0; })},
        {"MediaCode5", WithHeader(good, [](TImageHeader& h) { h.MediaCode = 5; })},
        // Twenty sectors are all the header promises: the root directory is not among them.
        {"SectorCountBelowRootDirectory",
         WithHeader(std::vector<std::uint8_t>(good.begin(), good.begin() + kHeaderSize + 20 * 512),
                    [](TImageHeader& h) { h.SectorCount = 20; })},
        {"RawPayloadCutShort", truncated},
        {"CompressedGarbage", WithHeader(good, [](TImageHeader& h) { h.CompressedFlag = 1; })},
        // Every reader applies one rule (CheckImage): the code must be the name's, the count
        // the medium's, and nothing but a trailer may follow the payload.
        {"MediaCodeNotTheNamesCode",
         WithHeader(good, [](TImageHeader& h) { h.SetMediaName("720KB 3.5 Disk"); })},
        {"SectorCountNotTheMediums",
         WithHeader(std::vector<std::uint8_t>(good.begin(), good.end() - 512),
                    [](TImageHeader& h) { h.SectorCount = 2879; })},
        {"BytesAfterThePayloadThatAreNoTrailer", WithExtraBytes(good)},
    };
}

class ImageListingRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ImageListingRefused, ShowsOneMessageAndListsNothing) {
    ScriptedPort port;
    EXPECT_FALSE(ListImageBytes(GetParam().bytes, port));
    EXPECT_EQ(port.TextsOf(Kind::Message),
              std::vector<std::string>{"This file does not appear to be a correct image file."});
    EXPECT_EQ(port.Count(Kind::ListLine), 0u);
    EXPECT_EQ(port.Count(Kind::ListLabel), 0u);
    EXPECT_EQ(port.Count(Kind::ScrollList), 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageListingRefused, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageListingFile, MissingFileNamesThePath) {
    TempDir dir;
    const std::string path = (dir / "absent.pld").string();
    ScriptedPort port;
    EXPECT_FALSE(ListImageDirectory(path, port));
    EXPECT_EQ(port.TextsOf(Kind::Message), std::vector<std::string>{"ERROR opening file  " + path});
    EXPECT_EQ(port.Count(Kind::ListLabel), 0u);
}

// A description trailer after the sectors is never taken for directory data, and the file is
// left exactly as it was.
TEST(ImageListingFile, ListsAFileWithTrailerAndLeavesItUnchanged) {
    TempDir dir;
    auto bytes = ImageWithRoot(k144, Chain(u"Trailer test.txt", ShortEntry("TRAILE~1TXT")));
    const std::string text = "abc";
    bytes.insert(bytes.end(), text.begin(), text.end());
    for (std::uint8_t b : {0x03, 0x00}) {
        bytes.push_back(b);
    }
    const std::string marker = "DesCriptIonTexT ";
    bytes.insert(bytes.end(), marker.begin(), marker.end());
    WriteAll(dir / "t.pld", bytes);
    ScriptedPort port;
    ASSERT_TRUE(ListImageDirectory((dir / "t.pld").string(), port));
    EXPECT_EQ(port.TextsOf(Kind::ListLine), std::vector<std::string>{"Trailer test.txt"});
    EXPECT_EQ(ReadAll(dir / "t.pld"), bytes);
}

}  // namespace
}  // namespace pelidor::test
