// The drive listing's root directory as the file search reads it: the entries decoded by
// fat::ListingPolicy::Drive, the search's patterns, and the search through a drive.
#include "drive/DriveFileSearch.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/TempDir.h"
#include "drive/PathDrivePlatform.h"
#include "drive/SimulatedDisk.h"
#include "support/Skips.h"

namespace pelidor::platform {
namespace {

using test::TempDir;

std::vector<std::string> Names(const std::vector<FoundFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) {
        out.push_back(f.name);
    }
    return out;
}

// One 32-byte short entry.
std::vector<std::uint8_t> ShortEntry(const char name11[12], std::uint8_t attr,
                                     std::uint8_t caseFlags = 0) {
    std::vector<std::uint8_t> e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    e[12] = caseFlags;
    return e;
}

std::uint8_t Checksum(const std::vector<std::uint8_t>& shortEntry) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
    }
    return sum;
}

// The long-name slots for `units` (at most 13 per slot), in on-disk order (last slot first).
std::vector<std::uint8_t> LfnSlots(const std::u16string& name, std::uint8_t checksum) {
    std::u16string units = name;
    units += u'\0';
    while (units.size() % 13 != 0) {
        units += u'\xFFFF';
    }
    const int count = static_cast<int>(units.size() / 13);
    static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<std::uint8_t> out;
    for (int ord = count; ord >= 1; --ord) {
        std::vector<std::uint8_t> e(32, 0);
        e[0] = static_cast<std::uint8_t>(ord | (ord == count ? 0x40 : 0));
        e[11] = 0x0F;
        e[13] = checksum;
        for (int k = 0; k < 13; ++k) {
            const char16_t u = units[static_cast<std::size_t>((ord - 1) * 13 + k)];
            e[kOffsets[k]] = static_cast<std::uint8_t>(u & 0xFF);
            e[kOffsets[k] + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& e) {
    to.insert(to.end(), e.begin(), e.end());
}

TEST(DriveRootListing, SkipsDeletedLabelsAndStopsAtTheEndMarker) {
    // A label, a deleted file, a file, a directory, the end marker, then a file that must not
    // be listed because it lies after the end.
    std::vector<std::uint8_t> dir;
    Append(dir, ShortEntry("MYDISK     ", 0x08));
    auto deleted = ShortEntry("GONE    TXT", 0x20);
    deleted[0] = 0xE5;
    Append(dir, deleted);
    Append(dir, ShortEntry("README  TXT", 0x21));
    Append(dir, ShortEntry("GAMES      ", 0x10));
    Append(dir, std::vector<std::uint8_t>(32, 0));
    Append(dir, ShortEntry("AFTER   TXT", 0x20));
    const auto found = SearchRootDirectory(dir, "*.*");
    ASSERT_EQ(Names(found), (std::vector<std::string>{"README.TXT", "GAMES"}));
    EXPECT_EQ(found[0].attributes, 0x21u);
    EXPECT_EQ(found[1].attributes, 0x10u);
}

TEST(DriveRootListing, LongNamesNeedAMatchingChecksumAndCompleteRun) {
    std::vector<std::uint8_t> dir;
    // A sound long name with a character outside the BMP (a surrogate pair).
    auto e1 = ShortEntry("LONGNA~1TXT", 0x20);
    Append(dir, LfnSlots(u"Long name \u00e9t\u00e9 \U0001F600.txt", Checksum(e1)));
    Append(dir, e1);
    // Slots whose checksum belongs to another entry: the short name stands.
    auto e2 = ShortEntry("OTHER   TXT", 0x20);
    Append(dir, LfnSlots(u"Not mine.txt", static_cast<std::uint8_t>(Checksum(e2) + 1)));
    Append(dir, e2);
    // A run that lacks its first slot (ordinal 1 was deleted): the short name stands.
    auto e3 = ShortEntry("BROKEN  TXT", 0x20);
    auto slots = LfnSlots(u"A name longer than thirteen.txt", Checksum(e3));
    slots.resize(slots.size() - 32);
    Append(dir, slots);
    Append(dir, e3);
    // A first byte 0x05 stands for 0xE5 (code page 437: Greek small sigma); lower-case flags.
    auto e4 = ShortEntry("\x05" "BC     TXT", 0x20);
    Append(dir, e4);
    Append(dir, ShortEntry("LOWER   TXT", 0x20, 0x18));
    EXPECT_EQ(Names(SearchRootDirectory(dir, "*.*")),
              (std::vector<std::string>{"Long name \u00e9t\u00e9 \U0001F600.txt", "OTHER.TXT",
                                        "BROKEN.TXT", "\u03c3BC.TXT", "lower.txt"}));
}

TEST(DriveRootListing, PatternsMatchLongOrShortNames) {
    std::vector<std::uint8_t> dir;
    auto e1 = ShortEntry("LETTER~1DOC", 0x20);
    Append(dir, LfnSlots(u"Letter to Anna.doc", Checksum(e1)));
    Append(dir, e1);
    Append(dir, ShortEntry("NOTES      ", 0x20));
    Append(dir, ShortEntry("GAME    EXE", 0x20));
    EXPECT_EQ(Names(SearchRootDirectory(dir, "*.DOC")),
              (std::vector<std::string>{"Letter to Anna.doc"}));
    EXPECT_EQ(Names(SearchRootDirectory(dir, "letter~1.*")),
              (std::vector<std::string>{"Letter to Anna.doc"}));
    EXPECT_EQ(Names(SearchRootDirectory(dir, "NOTES.*")), (std::vector<std::string>{"NOTES"}));
    EXPECT_EQ(Names(SearchRootDirectory(dir, "G?ME.EXE")), (std::vector<std::string>{"GAME.EXE"}));
    EXPECT_EQ(SearchRootDirectory(dir, "*.*").size(), 3u);
}

TEST(DriveRootListing, AFullRootWithoutEndMarkerIsBounded) {
    // 224 live entries and no zero entry: the walk ends at the root directory's end and not
    // in the data area that follows.
    SimulatedPlatform sim;
    sim.Disk(0).InsertFormatted(MediaTable[0]);
    auto& bytes = sim.Disk(0).Bytes();
    const std::size_t root = 19 * 512;
    for (int i = 0; i < 224; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "F%07d   ", i);
        auto e = ShortEntry(name, 0x20);
        std::copy(e.begin(), e.end(), bytes.begin() + static_cast<long>(root + i * 32));
    }
    auto after = ShortEntry("DATAAREAXXX", 0x20);
    std::copy(after.begin(), after.end(), bytes.begin() + static_cast<long>(root + 224 * 32));
    std::vector<FoundFile> found;
    ASSERT_TRUE(sim.FindFiles("A:*.*", found));
    EXPECT_EQ(found.size(), 224u);
    EXPECT_EQ(found.back().name, "F0000223");
}

TEST(DriveRootListing, EmptyOrUnformattedDiskFindsNothing) {
    SimulatedPlatform sim;
    std::vector<FoundFile> found;
    EXPECT_FALSE(sim.FindFiles("A:*.*", found));  // no disk
    sim.Disk(0).InsertFormatted(MediaTable[2]);
    EXPECT_FALSE(sim.FindFiles("A:*.*", found));  // formatted, empty
    sim.Disk(0).Insert(std::vector<std::uint8_t>(MediaTable[2].Bytes(), 0));
    EXPECT_FALSE(sim.FindFiles("A:*.*", found));  // unformatted
    EXPECT_FALSE(sim.FindFiles("C:*.*", found));
}

// mtools writes the disk as DOS and Windows would; the search must see the same names.
TEST(DriveRootListing, ReadsWhatMtoolsWrote) {
    if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("mcopy")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mcopy are needed");
    }
    TempDir tmp;
    const auto image = tmp / "disk.img";
    const auto file = tmp / "src.txt";
    test::WriteAll(file, {'h', 'i'});
    ASSERT_EQ(test::RunCommand("mkfs.fat -C -n PELIDOR '" + image.string() +
                               "' 1440 >/dev/null"), 0);
    const std::string img = "'" + image.string() + "'";
    ASSERT_EQ(test::RunCommand("mcopy -i " + img + " '" + file.string() +
                               "' '::A rather long file name.txt'"), 0);
    ASSERT_EQ(test::RunCommand("mcopy -i " + img + " '" + file.string() + "' ::SHORT.TXT"), 0);
    ASSERT_EQ(test::RunCommand("mmd -i " + img + " ::Subfolder"), 0);
    ASSERT_EQ(test::RunCommand("mcopy -i " + img + " '" + file.string() + "' ::gone.txt"), 0);
    ASSERT_EQ(test::RunCommand("mdel -i " + img + " ::gone.txt"), 0);

    SimulatedPlatform base;
    PathDrivePlatform platform(base, 0, image.string());
    std::vector<FoundFile> found;
    ASSERT_TRUE(platform.FindFiles("A:*.*", found));
    EXPECT_EQ(Names(found), (std::vector<std::string>{"A rather long file name.txt",
                                                      "SHORT.TXT", "Subfolder"}));
    EXPECT_EQ(found[2].attributes & 0x10u, 0x10u);
}

TEST(DriveRootListing, DriveIndexOfPath) {
    EXPECT_EQ(DriveIndexOfPath("A:*.*"), 0);
    EXPECT_EQ(DriveIndexOfPath("b:\\"), 1);
    EXPECT_EQ(DriveIndexOfPath("C:*.*"), -1);
    EXPECT_EQ(DriveIndexOfPath("A"), -1);
}

}  // namespace
}  // namespace pelidor::platform
