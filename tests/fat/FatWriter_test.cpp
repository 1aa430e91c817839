// The writer's names, and what our own reader reads back from a disk it changed (the peers'
// view of the same changes is tested through pelidor-cli in tests/cli/EditCommandsTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Media.h"
#include "fat/FatVolume.h"
#include "fat/FatWriter.h"
#include "fat/SectorSource.h"
#include "drive/FatFormat.h"

namespace pelidor::fat {
namespace {

using Name11 = std::array<std::uint8_t, 11>;

Name11 N(const char* text) {
    Name11 n;
    std::copy_n(text, 11, n.begin());
    return n;
}

struct AliasCase {
    const char* name;
    std::vector<const char*> taken;  // 11-byte names already in the folder
    const char* alias;               // 11 bytes
    bool longName;
    std::uint8_t caseFlags;
};

// As Windows makes them: a name that is its own 8.3 name keeps it (one case per part, lower
// case in the flags); everything else gets a long name and an upper-case alias with a tail
// that no entry of the folder has.
const AliasCase kAliases[] = {
    {"README.TXT", {}, "README  TXT", false, 0},
    {"readme.txt", {}, "README  TXT", false, 0x18},
    {"readme.TXT", {}, "README  TXT", false, 0x08},
    {"ReadMe.txt", {}, "README  TXT", true, 0},
    {"ReadMe.txt", {"README  TXT"}, "README~1TXT", true, 0},
    {"Long File Name.text", {}, "LONGFI~1TEX", true, 0},
    {"Long File Name.text", {"LONGFI~1TEX", "LONGFI~2TEX"}, "LONGFI~3TEX", true, 0},
    {"a+b;c=d[1].txt", {}, "A_B_C_~1TXT", true, 0},
    {"a.b.c", {}, "AB~1    C  ", true, 0},
    {".profile", {}, "PROFIL~1   ", true, 0},
    {"café.txt", {}, "CAF\x90~1  TXT", true, 0},
    {"日本.txt", {}, "__~1    TXT", true, 0},
    {"NOEXT", {}, "NOEXT      ", false, 0},
};

TEST(FatWriterNames, AliasesAsWindowsMakesThem) {
    for (const AliasCase& c : kAliases) {
        std::vector<Name11> taken;
        for (const char* t : c.taken) {
            taken.push_back(N(t));
        }
        bool longName = false;
        std::uint8_t flags = 0;
        const Name11 alias = MakeShortAlias(c.name, taken, longName, flags);
        EXPECT_EQ(std::string(alias.begin(), alias.end()), c.alias) << c.name;
        EXPECT_EQ(longName, c.longName) << c.name;
        EXPECT_EQ(flags, c.caseFlags) << c.name;
    }
}

TEST(FatWriterNames, NamesFatCannotHoldAreRefused) {
    for (const char* bad : {"", ".", "..", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a/b",
                            "a\\b", "tab\there", "end.", "end ", "\xC3("}) {
        EXPECT_NE(CheckLongName(bad), "") << bad;
    }
    EXPECT_NE(CheckLongName(std::string(256, 'x')), "");
    EXPECT_EQ(CheckLongName(std::string(255, 'x')), "");
    EXPECT_EQ(CheckLongName(" leading blank and .dots.in the middle"), "");
}

std::vector<std::uint8_t> BlankDisk(const MediaEntry& m) {
    std::vector<std::uint8_t> disk(m.Bytes(), 0);
    const auto system = BuildFat12SystemArea(m, "", 1);
    std::copy(system.begin(), system.end(), disk.begin());
    return disk;
}

// The smallest medium of the table: the fewest clusters to fill.
const MediaEntry& SmallestMedium() {
    return *std::min_element(
        KnownMedia().begin(), KnownMedia().end(),
        [](const MediaEntry& a, const MediaEntry& b) { return a.Bytes() < b.Bytes(); });
}

// Our reader finds what the writer made, under the same names, and a refused change leaves
// every byte as it was.
TEST(FatWriter, ReaderSeesTheChangesAndRefusalsChangeNothing) {
    auto w = FatWriter::Open(BlankDisk(SmallestMedium()), nullptr);
    ASSERT_TRUE(w);
    const FatStamp stamp = StampOf(1234567891);
    ASSERT_TRUE(w->MakeFolder("/Folder One/Two", stamp).ok);
    const std::vector<std::uint8_t> data(3000, 0x42);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(w->AddFile("/Folder One/Two", "A long name " + std::to_string(i) + ".txt", data,
                               stamp, false)
                        .ok);
    }
    ASSERT_TRUE(w->Rename("/Folder One/Two", "/Moved").ok);
    ASSERT_TRUE(w->Rename("/Moved/A long name 0.txt", "/").ok);  // into the root

    const std::vector<std::uint8_t> before = w->Bytes();
    const std::vector<std::uint8_t> huge(before.size(), 1);
    const EditResult full = w->AddFile("/", "huge.bin", huge, stamp, false);
    EXPECT_FALSE(full.ok);
    EXPECT_NE(full.why.find("more are needed"), std::string::npos) << full.why;
    EXPECT_FALSE(w->AddFile("/Moved", "A LONG NAME 3.TXT", data, stamp, false).ok);
    EXPECT_FALSE(w->Rename("/Moved", "/Moved/A long name 1.txt").ok);
    EXPECT_TRUE(w->Bytes() == before);

    MemorySectorSource source(w->Bytes());
    std::string why;
    const auto volume = FatVolume::Open(source, &why);
    ASSERT_TRUE(volume) << why;
    EXPECT_EQ(volume->Notes(), std::vector<std::string>{});
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < volume->Entries().size(); ++i) {
        paths.push_back(volume->PathOf(static_cast<int>(i)));
    }
    EXPECT_EQ(paths.size(), 42u);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/A long name 0.txt"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/Moved/A long name 39.txt"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/Folder One"), paths.end());
}

// A folder whose clusters are full grows by a cluster; on a full disk it cannot, and the
// refusal says how much room is missing and changes nothing.
TEST(FatWriter, FolderThatCannotGrowIsRefused) {
    auto w = FatWriter::Open(BlankDisk(SmallestMedium()), nullptr);
    ASSERT_TRUE(w);
    const FatStamp stamp = StampOf(1234567891);
    ASSERT_TRUE(w->MakeFolder("/D", stamp).ok);
    const std::size_t perCluster = w->Layout().ClusterBytes() / 32;
    for (std::size_t i = 0; i + 2 < perCluster; ++i) {  // "." and ".." take two
        ASSERT_TRUE(w->AddFile("/D", "F" + std::to_string(100 + i) + ".TXT", {}, stamp, false).ok);
    }
    const std::vector<std::uint8_t> fill(w->FreeBytes(), 0x11);
    ASSERT_TRUE(w->AddFile("/", "FILL.BIN", fill, stamp, false).ok);
    ASSERT_EQ(w->FreeBytes(), 0u);

    const std::vector<std::uint8_t> before = w->Bytes();
    const EditResult r = w->AddFile("/D", "ONE.TXT", {}, stamp, false);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.why.find("no room to grow the folder: " +
                         std::to_string(w->Layout().ClusterBytes()) + " bytes more"),
              std::string::npos)
        << r.why;
    EXPECT_TRUE(w->Bytes() == before);

    ASSERT_TRUE(w->Delete("/FILL.BIN", false).ok);
    EXPECT_TRUE(w->AddFile("/D", "ONE.TXT", {}, stamp, false).ok);
}

}  // namespace
}  // namespace pelidor::fat
