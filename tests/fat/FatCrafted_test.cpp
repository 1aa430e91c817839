// Damaged and hostile disks: a 360 KB disk made by mkfs.fat and mtools, then changed byte by
// byte. Each row is refused with its reason, or read with the damage cut around and noted.
// Every row also runs under the sanitizer build, which catches a read outside a buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FatDisks.h"
#include "FatTools.h"
#include "fat/FatVolume.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

using fat::FatVolume;
using fat::MemorySectorSource;

// The bytes of the base disk, with the few places the rows change.
struct Disk {
    std::vector<std::uint8_t> bytes;

    void Set16(std::size_t at, std::uint32_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // The offset of the short entry named `name11` (8 + 3 characters, blank padded).
    std::size_t EntryOf(const std::string& name11) const {
        for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
            if (std::equal(name11.begin(), name11.end(), bytes.begin() + at) &&
                bytes[at + 11] != 0x0F) {
                return at;
            }
        }
        ADD_FAILURE() << "no entry " << name11;
        return 0;
    }
    std::uint16_t FirstCluster(const std::string& name11) const {
        const std::size_t at = EntryOf(name11) + 26;
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    // Sets the FAT entry of `cluster` in both copies (1 reserved sector, 2 FAT sectors each).
    void SetFat(std::uint32_t cluster, std::uint16_t value) {
        SetFatEntry(bytes, 512, cluster, value);
        SetFatEntry(bytes, 3 * 512, cluster, value);
    }
    static std::uint32_t SectorOf(std::uint32_t cluster) { return 12 + (cluster - 2) * 2; }
};

struct Row {
    const char* name;
    std::function<void(Disk&)> damage;
    std::string refused = {};  // the reason Open gives; empty when the disk is read
    std::string note = {};  // a note the read must give, whole
    std::function<void(const FatVolume&, const Disk&)> check = {};
    std::function<std::vector<std::uint32_t>(const Disk&)> unreadable = {};  // sectors
};

const fat::FatEntry* Find(const FatVolume& v, const std::string& path) {
    for (std::size_t i = 0; i < v.Entries().size(); ++i) {
        if (v.PathOf(static_cast<int>(i)) == path) {
            return &v.Entries()[i];
        }
    }
    return nullptr;
}

// Made once: LOOP.BIN (3 clusters), FAR.BIN (3 clusters), a long-named file and
// DIR1/SUB/inner.txt. 360 KB: 1 reserved sector, 2 x 2 FAT sectors, 7 root sectors, data
// from sector 12, two sectors a cluster, 354 clusters.
class Crafted : public ::testing::TestWithParam<Row> {
  protected:
    static void SetUpTestSuite() {
        if (!HaveFatTools()) {
            return;
        }
        TempDir dir;
        const std::string img = Quote((dir / "base.img").string());
        const std::string data = (dir / "data").string();
        WriteAll(data, std::vector<std::uint8_t>(3000, 0x5A));
        const std::string small = (dir / "small").string();
        WriteAll(small, std::vector<std::uint8_t>(10, 0x41));
        const bool ok =
            RunTool("mkfs.fat --invariant -n CRAFT -C " + img + " 360 >/dev/null") &&
            RunTool("mcopy -i " + img + " " + Quote(data) + " ::LOOP.BIN") &&
            RunTool("mcopy -i " + img + " " + Quote(data) + " ::FAR.BIN") &&
            RunTool("mcopy -i " + img + " " + Quote(small) + " '::A long name.txt'") &&
            RunTool("mmd -i " + img + " ::DIR1 ::DIR1/SUB") &&
            RunTool("mcopy -i " + img + " " + Quote(small) + " ::DIR1/SUB/inner.txt");
        if (ok) {
            base_ = new std::vector<std::uint8_t>(ReadAll(dir / "base.img"));
        }
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }
    static inline std::vector<std::uint8_t>* base_ = nullptr;
};

TEST_P(Crafted, IsRefusedOrCutAndNoted) {
    if (base_ == nullptr) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    const Row& row = GetParam();
    Disk disk{*base_};
    ASSERT_EQ(disk.bytes.size(), 720u * 512);
    if (row.damage) {
        row.damage(disk);
    }
    MemorySectorSource source(disk.bytes);
    if (row.unreadable) {
        for (const std::uint32_t sector : row.unreadable(disk)) {
            source.SetState(sector, fat::SectorState::Unreadable);
        }
    }
    std::string why;
    const auto volume = FatVolume::Open(source, &why);
    if (!row.refused.empty()) {
        EXPECT_FALSE(volume);
        EXPECT_EQ(why, row.refused);
        return;
    }
    ASSERT_TRUE(volume) << why;
    const auto& notes = volume->Notes();
    if (row.note.empty()) {
        EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                                [&](const std::string& n) { return n == row.note; }))
            << (notes.empty() ? std::string("no notes") : notes.front());
    }
    if (row.check) {
        row.check(*volume, disk);
    }
    // Whatever the damage, any sector may be asked about (the sanitizer build watches).
    for (std::uint32_t s = 0; s < 800; ++s) {
        (void)volume->OwnerOf(s);
    }
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(
    Rows, Crafted,
    ::testing::Values(
        Row{"Undamaged", nullptr, "", "",
            [](const FatVolume& v, const Disk&) {
                ASSERT_EQ(v.Entries().size(), 6u);
                EXPECT_NE(Find(v, "/A long name.txt"), nullptr);
                EXPECT_NE(Find(v, "/DIR1/SUB/inner.txt"), nullptr);
            }},
        // Refused by the boot sector, in the order the reader checks.
        Row{"NoJumpInstruction", [](Disk& d) { d.bytes[0] = 0; },
            "no FAT boot sector (no jump instruction)"},
        Row{"BytesPerSector1024", [](Disk& d) { d.Set16(11, 1024); },
            "bytes per sector is 1024, not 512"},
        Row{"ZeroSectorsPerCluster", [](Disk& d) { d.bytes[13] = 0; },
            "sectors per cluster is 0, not a power of two"},
        Row{"ThreeSectorsPerCluster", [](Disk& d) { d.bytes[13] = 3; },
            "sectors per cluster is 3, not a power of two"},
        Row{"NoReservedSector", [](Disk& d) { d.Set16(14, 0); }, "no reserved sectors"},
        Row{"ThreeFatCopies", [](Disk& d) { d.bytes[16] = 3; }, "3 FAT copies (1 or 2 are read)"},
        Row{"NoFatCopy", [](Disk& d) { d.bytes[16] = 0; }, "0 FAT copies (1 or 2 are read)"},
        Row{"NoRootEntries", [](Disk& d) { d.Set16(17, 0); }, "no root directory entries"},
        Row{"NoSectors", [](Disk& d) { d.Set16(19, 0); }, "no sectors"},  // and 32-bit total 0
        Row{"NoFatSectors", [](Disk& d) { d.Set16(22, 0); }, "no FAT sectors"},
        Row{"AreasPastTheDisk", [](Disk& d) { d.Set16(14, 720); },
            "the file system areas do not fit the disk"},
        Row{"TooManyClustersForFat12",
            [](Disk& d) {
                d.Set16(19, 0);
                d.Set16(32, 40000);  // 32-bit total: 40000 sectors
            },
            "19994 clusters: not a FAT12 file system"},
        Row{"FatTooSmallForItsClusters", [](Disk& d) { d.Set16(22, 1); },
            "the FAT is too small for 355 clusters"},
        Row{"MoreSectorsThanTheDisk", [](Disk& d) { d.Set16(19, 800); },
            "the file system has 800 sectors, the disk 720"},
        Row{"BootSectorUnreadable", nullptr, "the boot sector cannot be read", "", nullptr,
            [](const Disk&) { return std::vector<std::uint32_t>{0}; }},
        // Read, with the damage cut around.
        Row{"LoopingChain",
            [](Disk& d) {
                const auto first = d.FirstCluster("LOOP    BIN");
                d.SetFat(first + 2, first);
            },
            "", "/LOOP.BIN: its chain loops back to cluster 2; it is cut there",
            [](const FatVolume& v, const Disk&) {
                EXPECT_EQ(Find(v, "/LOOP.BIN")->clusters,
                          (std::vector<std::uint16_t>{2, 3, 4}));
            }},
        Row{"ChainToAClusterBeyondTheDisk",
            [](Disk& d) { d.SetFat(d.FirstCluster("FAR     BIN"), 4000); }, "",
            "/FAR.BIN: its chain points to cluster 4000, outside the data area; it is cut there",
            [](const FatVolume& v, const Disk& d) {
                EXPECT_EQ(Find(v, "/FAR.BIN")->clusters,
                          (std::vector<std::uint16_t>{d.FirstCluster("FAR     BIN")}));
            }},
        Row{"FirstClusterBeyondTheDisk",
            [](Disk& d) { d.Set16(d.EntryOf("FAR     BIN") + 26, 357); }, "",
            "/FAR.BIN: its chain points to cluster 357, outside the data area; it is cut there",
            [](const FatVolume& v, const Disk&) {
                EXPECT_TRUE(Find(v, "/FAR.BIN")->clusters.empty());
            }},
        // SUB's first cluster is DIR1's own: walked naively, DIR1 would hold itself forever.
        Row{"FolderThatContainsItself",
            [](Disk& d) { d.Set16(d.EntryOf("SUB        ") + 26, d.FirstCluster("DIR1       ")); },
            "", "/DIR1/SUB: cluster 9 already belongs to /DIR1; the chain is cut there",
            [](const FatVolume& v, const Disk&) {
                EXPECT_EQ(v.Entries().size(), 5u);
                EXPECT_TRUE(Find(v, "/DIR1/SUB")->clusters.empty());
            }},
        Row{"FolderChainLoopsOnItself",
            [](Disk& d) {
                const auto dir = d.FirstCluster("DIR1       ");
                d.SetFat(dir, dir);
            },
            "", "/DIR1: its chain loops back to cluster 9; it is cut there",
            [](const FatVolume& v, const Disk&) {
                EXPECT_NE(Find(v, "/DIR1/SUB/inner.txt"), nullptr);
            }},
        Row{"CrossLinkedFiles",
            [](Disk& d) { d.Set16(d.EntryOf("FAR     BIN") + 26, d.FirstCluster("LOOP    BIN")); },
            "", "/FAR.BIN: cluster 2 already belongs to /LOOP.BIN; the chain is cut there",
            [](const FatVolume& v, const Disk&) {
                EXPECT_TRUE(Find(v, "/FAR.BIN")->clusters.empty());
                EXPECT_EQ(v.OwnerOf(12).path, "/LOOP.BIN");
            }},
        // The short name changed behind the long name's back, as a tool that knows nothing
        // of long names would do: the slots' checksum no longer fits.
        Row{"LongNameWithBadChecksum", [](Disk& d) { d.bytes[d.EntryOf("ALONGN~1TXT")] = 'B'; },
            "", "/: the long name before BLONGN~1.TXT has a wrong checksum; the short name is used",
            [](const FatVolume& v, const Disk&) {
                EXPECT_NE(Find(v, "/BLONGN~1.TXT"), nullptr);
            }},
        Row{"FolderSectorUnreadable", nullptr, "",
            "/DIR1: sector 26 cannot be read; the entries it holds are missing",
            [](const FatVolume& v, const Disk&) {
                EXPECT_EQ(Find(v, "/DIR1/SUB"), nullptr);
                EXPECT_EQ(v.Entries().size(), 4u);
            },
            [](const Disk& d) {
                return std::vector<std::uint32_t>{Disk::SectorOf(d.FirstCluster("DIR1       "))};
            }},
        Row{"FileLongerThanItsChain", [](Disk& d) { d.Set16(d.EntryOf("FAR     BIN") + 28, 9000); },
            "", "/FAR.BIN: its chain holds 3 clusters where its size needs 9"}),
    [](const auto& info) { return std::string(info.param.name); });

// A tree deeper than the reader goes: folders below the limit are listed but not entered.
TEST(CraftedDepth, FoldersBelowTheLimitAreNotEntered) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    TempDir dir;
    const std::string img = Quote((dir / "deep.img").string());
    std::string folders;
    std::string path = "::";
    for (int level = 1; level <= fat::kMaxDepth + 2; ++level) {
        path += (level > 1 ? "/" : "") + std::string("D");
        folders += " " + path;
    }
    ASSERT_TRUE(RunTool("mkfs.fat --invariant -C " + img + " 360 >/dev/null"));
    ASSERT_TRUE(RunTool("mmd -i " + img + folders));
    const auto bytes = ReadAll(dir / "deep.img");
    MemorySectorSource source(bytes);
    const auto volume = FatVolume::Open(source);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->Entries().size(), static_cast<std::size_t>(fat::kMaxDepth));
    EXPECT_EQ(volume->Entries().back().depth, fat::kMaxDepth);
    ASSERT_EQ(volume->Notes().size(), 1u);
    EXPECT_NE(volume->Notes()[0].find(": deeper than 32 folders; it is not read"),
              std::string::npos);
}

// 30 folders with 260-character names, and 44,624 files in the deepest that each claim a
// byte and own no cluster: a path of 7.8 KB for each. The volume keeps names, never paths,
// and stops its notes at their bound, so what it holds is a few megabytes (a reader that
// kept each path and each note held over 700 MB); the paths it builds are whole.
TEST(CraftedDepth, DeepLongNamedFoldersKeepTheVolumeSmall) {
    if (!HaveFatTools() || !HaveProgram("python3")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and python3 are needed");
    }
    TempDir dir;
    const std::string img = (dir / "deep.img").string();
    std::string files;
    ASSERT_TRUE(RunTool(Quote(PELIDOR_DEEP_DISK_SCRIPT) + " " + Quote(img), &files));
    ASSERT_EQ(std::stoul(files), 44624u);
    const auto bytes = ReadAll(img);
    MemorySectorSource source(bytes);
    const auto volume = FatVolume::Open(source);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->Entries().size(), 30u + 44624u);

    std::string folders;
    for (int k = 1; k <= 30; ++k) {
        const std::string label = (k < 10 ? "/Folder 0" : "/Folder ") + std::to_string(k) + " ";
        folders += label + std::string(260 - (label.size() - 1), 'x');
    }
    const int last = static_cast<int>(volume->Entries().size()) - 1;
    EXPECT_EQ(volume->PathOf(last), folders + "/F0044624");
    EXPECT_EQ(volume->Entries()[static_cast<std::size_t>(last)].depth, 31);

    EXPECT_LT(volume->HeldBytes(), std::size_t{16} << 20);
    std::size_t noteBytes = 0;
    for (const std::string& note : volume->Notes()) {
        noteBytes += note.size();
    }
    EXPECT_LT(noteBytes, fat::kMaxNoteBytes + 8 * 1024);
    const auto& notes = volume->Notes();
    ASSERT_GT(notes.size(), 2u);
    EXPECT_EQ(notes.front(), folders + "/F0000001: the file has 1 bytes but no cluster");
    EXPECT_EQ(notes.back(), std::to_string(44624 - (notes.size() - 1)) +
                                " more problems were found and are not listed");

    // The label alone is read from the root directory: every data sector unreadable, the
    // same label.
    EXPECT_EQ(volume->VolumeLabel(), "DEEP");
    MemorySectorSource rootOnly(bytes);
    for (std::uint32_t s = volume->Layout().firstDataSector; s < rootOnly.SectorCount(); ++s) {
        rootOnly.SetState(s, fat::SectorState::Unreadable);
    }
    EXPECT_EQ(fat::ReadVolumeLabel(rootOnly), "DEEP");
}

// The files-hit lines for one sector of each kind, and runs that belong together.
TEST(DescribeSectors, GroupsSectorsByWhatTheyHold) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    TempDir dir;
    const std::string img = Quote((dir / "d.img").string());
    const std::string data = (dir / "data").string();
    WriteAll(data, std::vector<std::uint8_t>(3000, 0x5A));
    ASSERT_TRUE(RunTool("mkfs.fat --invariant -C " + img + " 360 >/dev/null"));
    ASSERT_TRUE(RunTool("mmd -i " + img + " '::Letters 1993'"));
    ASSERT_TRUE(RunTool("mcopy -i " + img + " " + Quote(data) +
                        " '::Letters 1993/Report for 1993.txt'"));
    const auto bytes = ReadAll(dir / "d.img");
    MemorySectorSource source(bytes);
    const auto volume = FatVolume::Open(source);
    ASSERT_TRUE(volume);
    // Folder in cluster 2 (sectors 12-13); the file in clusters 3-4-5 (sectors 14-19, the
    // last 72 bytes of sector 19 past its end), free from cluster 6 (sector 20).
    const std::vector<std::uint32_t> hit = {19, 0, 1, 3, 4, 5, 6, 11, 12, 14, 15, 17, 18,
                                            20, 21, 22, 719, 720, 5000, 15};
    const std::vector<std::string> expected = {
        "sector 0: boot sector",
        "sector 1: FAT copy 1",
        "sectors 3-4: FAT copy 2",
        "sectors 5-6: root directory",
        "sector 11: root directory",
        "sector 12: folder /Letters 1993",
        "sectors 14-15: file /Letters 1993/Report for 1993.txt, bytes 0-1023",
        "sectors 17-19: file /Letters 1993/Report for 1993.txt, bytes 1536-2999",
        "sectors 20-22: free space (clusters 6-7)",
        "sector 719: free space (cluster 355)",
        "sector 720: beyond the file system",
        "sector 5000: beyond the file system",
    };
    const auto lines = fat::DescribeSectors(*volume, hit);
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace pelidor::test
