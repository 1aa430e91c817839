// The rescue engine over the simulated disk: a disk with files whose chosen sectors always
// fail or fail only their first tries, rescued, rescued again, cancelled part way; and the
// files it refuses to touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FatTools.h"
#include "fat/FatVolume.h"
#include "image/ImageFile.h"
#include "platform/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "transfer/RescueEngine.h"
#include "transfer/RescueMap.h"
#include "transfer/TransferEngines.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

using platform::SimulatedCall;
using platform::SimulatedPlatform;
using test::ScriptedPort;
using test::TempDir;

const MediaEntry& k144 = MediaTable[0];

// A 1.44MB FAT12 disk (mkfs.fat) holding three files whose every byte tells where it is,
// so a sector from the wrong place or a lost neighbour shows. Empty without mtools.
std::vector<std::uint8_t> DiskWithFiles(const std::filesystem::path& work) {
    const auto img = work / "files.img";
    if (test::RunCommand("mkfs.fat --invariant -C " + test::Quote(img.string()) +
                         " 1440 >/dev/null 2>&1") != 0) {
        return {};
    }
    for (const auto& [name, kb] : {std::pair{"ALPHA.BIN", 40}, std::pair{"BETA.BIN", 100},
                                   std::pair{"GAMMA.TXT", 10}}) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kb) * 1024);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 512 + name[0]) & 0xFF);
        }
        test::WriteAll(work / name, bytes);
        if (test::RunCommand("mcopy -i " + test::Quote(img.string()) + " " +
                             test::Quote((work / name).string()) + " ::/" + name +
                             " >/dev/null 2>&1") != 0) {
            return {};
        }
    }
    return test::ReadAll(img);
}

// The first sector of `path` on `disk`, from the FAT reader.
std::uint32_t FirstSectorOf(const std::vector<std::uint8_t>& disk, const std::string& path) {
    fat::MemorySectorSource source(disk);
    const auto volume = fat::FatVolume::Open(source);
    for (const auto& e : volume->Entries()) {
        if (e.path == path) {
            return volume->Layout().ClusterSector(e.clusters.front());
        }
    }
    return 0;
}

class RescueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("mcopy")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        }
        disk = DiskWithFiles(dir.path());
        ASSERT_EQ(disk.size(), k144.Bytes());
        alpha = FirstSectorOf(disk, "/ALPHA.BIN");
        beta = FirstSectorOf(disk, "/BETA.BIN");
        gamma = FirstSectorOf(disk, "/GAMMA.TXT");
        ASSERT_GT(alpha, 0u);
        sim.Disk(0).Insert(disk);
        options.imagePath = (dir / "disk.pld").string();
        options.mapPath = (dir / "disk.pld.map").string();
    }
    RescueReport Rescue() {
        TransferState state;
        return RescueDisk(state, port, {sim, 0}, options);
    }
    std::vector<std::uint8_t> Image() const { return test::ReadAll(options.imagePath); }
    RescueMap Map() const {
        std::ifstream in(options.mapPath);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string why;
        auto map = RescueMap::Parse(text, k144.SectorCount, &why);
        EXPECT_TRUE(map) << why;
        return map ? *map : RescueMap(k144.SectorCount);
    }
    // The image a save of the same disk writes when every sector reads.
    std::vector<std::uint8_t> SavedImage() {
        SimulatedPlatform clean;
        clean.Disk(0).Insert(disk);
        TransferState state;
        ScriptedPort quiet;
        TImageHeader media = HeaderForMedia(k144);
        const auto path = dir / "saved.pld";
        EXPECT_TRUE(SaveImage(state, quiet, {clean, 0}, media, path.string(), ""));
        return test::ReadAll(path);
    }
    // The sectors of the image file; `s` of it.
    static std::vector<std::uint8_t> SectorOf(const std::vector<std::uint8_t>& bytes,
                                              std::uint32_t s, std::size_t base) {
        return {bytes.begin() + static_cast<std::ptrdiff_t>(base + s * 512),
                bytes.begin() + static_cast<std::ptrdiff_t>(base + (s + 1) * 512)};
    }

    TempDir dir;
    std::vector<std::uint8_t> disk;
    std::uint32_t alpha = 0, beta = 0, gamma = 0;
    SimulatedPlatform sim;
    ScriptedPort port;
    RescueOptions options;
};

// A clean disk: one request per track, nothing more, and the image a save would write.
TEST_F(RescueTest, CleanDiskReadsOneRequestPerTrackAndEqualsTheSave) {
    const auto r = Rescue();
    EXPECT_EQ(r.outcome, RescueOutcome::Done);
    EXPECT_EQ(r.good, k144.SectorCount);
    EXPECT_TRUE(r.unreadable.empty());
    // The first read is the boot sector's, which tells the medium.
    const auto reads = sim.CallsOf(SimulatedCall::kRead);
    ASSERT_EQ(reads.size(), 161u);
    EXPECT_EQ(reads[0].offset, 0u);
    for (std::size_t t = 0; t < 160; ++t) {
        EXPECT_EQ(reads[t + 1].offset, t * 18 * 512);
        EXPECT_EQ(reads[t + 1].size, 18u * 512);
    }
    EXPECT_TRUE(Image() == SavedImage()) << "the rescued image differs from the saved one";
    EXPECT_EQ(Map().Count(RescueStatus::Good), k144.SectorCount);
}

// Three sectors that never read and five that read on a later try, in files, with the
// system area and free space around them. The weak ones must all come back, the bad ones be
// named with their files, and every other sector equal the disk.
struct FillRow {
    const char* name;
    RescueFill fill;
};
class RescueFillTest : public RescueTest, public ::testing::WithParamInterface<FillRow> {};

TEST_P(RescueFillTest, BadAndWeakSectorsLeaveExactlyTheBadOnesNamedWithTheirFiles) {
    options.fill = GetParam().fill;
    const std::vector<std::uint32_t> bad{alpha + 3, beta + 50, gamma + 1};
    const std::vector<std::uint32_t> weak{5, alpha + 10, beta + 51, 1000, 2879};
    for (auto s : bad) {
        sim.Disk(0).AddReadError(s, 4);
    }
    for (std::size_t i = 0; i < weak.size(); ++i) {
        sim.Disk(0).AddReadError(weak[i], 4, 1 + static_cast<int>(i % 3));
    }
    const auto r = Rescue();
    EXPECT_EQ(r.outcome, RescueOutcome::Done);
    EXPECT_EQ(r.unreadable, bad);
    EXPECT_EQ(r.good, k144.SectorCount - 3);
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_NE(r.files[0].find("/ALPHA.BIN"), std::string::npos) << r.files[0];
    EXPECT_NE(r.files[1].find("/BETA.BIN"), std::string::npos) << r.files[1];
    EXPECT_NE(r.files[2].find("/GAMMA.TXT"), std::string::npos) << r.files[2];

    const auto image = Image();
    ASSERT_EQ(image.size(), kHeaderSize + k144.Bytes());
    for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
        const bool isBad = std::find(bad.begin(), bad.end(), s) != bad.end();
        const auto expected = isBad ? [&] {
            const auto f = FillSector(options.fill, s);
            return std::vector<std::uint8_t>(f.begin(), f.end());
        }()
                                    : SectorOf(disk, s, 0);
        ASSERT_TRUE(SectorOf(image, s, kHeaderSize) == expected) << "sector " << s;
    }
    const RescueMap map = Map();
    EXPECT_EQ(map.SectorsWith(RescueStatus::Bad), bad);
    EXPECT_EQ(map.Count(RescueStatus::Good), k144.SectorCount - 3);
}
INSTANTIATE_TEST_SUITE_P(Fills, RescueFillTest,
                         ::testing::Values(FillRow{"Zero", RescueFill::Zero},
                                           FillRow{"Marker", RescueFill::Marker}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RescueFill, MarkerNamesTheSector) {
    const auto f = FillSector(RescueFill::Marker, 1234);
    const std::string text(f.begin(), f.end());
    EXPECT_EQ(text.substr(0, 66),
              "PELIDOR UNREADABLE SECTOR 001234 PELIDOR UNREADABLE SECTOR 001234 ");
    const auto z = FillSector(RescueFill::Zero, 1234);
    EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](auto b) { return b == 0; }));
}

// A second run reads only what the first did not get, and never writes a read sector again:
// the disk's good sectors are changed between the runs, and the image must not follow.
TEST_F(RescueTest, SecondRunReadsOnlyWhatIsMissingAndKeepsGoodSectors) {
    const std::vector<std::uint32_t> bad{alpha + 3, beta + 50, gamma + 1};
    for (auto s : bad) {
        sim.Disk(0).AddReadError(s, 4);
    }
    ASSERT_EQ(Rescue().unreadable, bad);
    const auto first = Image();

    sim.Disk(0).ClearFaults();
    sim.Disk(0).AddReadError(bad[0], 4);
    sim.Disk(0).AddReadError(bad[2], 4);
    for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
        sim.Disk(0).Bytes()[s * 512 + 7] ^= 0x5A;  // what a second read must not bring in
    }
    sim.calls.clear();
    const auto r = Rescue();
    EXPECT_EQ(r.outcome, RescueOutcome::Done);
    EXPECT_EQ(r.recoveredThisRun, 1u);
    EXPECT_EQ(r.unreadable, (std::vector<std::uint32_t>{bad[0], bad[2]}));

    std::set<std::uint64_t> headAway;
    for (auto s : bad) {
        headAway.insert(std::uint64_t{HeadAwaySector(k144, s)} * 512);
    }
    for (const auto& c : sim.CallsOf(SimulatedCall::kRead)) {
        EXPECT_EQ(c.size, 512u);
        const bool wanted = std::any_of(bad.begin(), bad.end(),
                                        [&](auto s) { return c.offset == std::uint64_t{s} * 512; });
        EXPECT_TRUE(wanted || headAway.count(c.offset)) << "read a read sector: " << c.ToString();
    }
    const auto second = Image();
    for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
        if (s == bad[1]) {
            EXPECT_TRUE(SectorOf(second, s, kHeaderSize) == SectorOf(sim.Disk(0).Bytes(), s, 0));
        } else {
            ASSERT_TRUE(SectorOf(second, s, kHeaderSize) == SectorOf(first, s, kHeaderSize))
                << "sector " << s << " was written again";
        }
    }
}

// Cancel at several moments: each time the files kept let a second run finish with exactly
// the bytes and map of a run never stopped.
TEST_F(RescueTest, CancelKeepsWhatWasReadAndASecondRunCompletesIt) {
    const std::vector<std::uint32_t> bad{alpha + 3, beta + 50};
    for (auto s : bad) {
        sim.Disk(0).AddReadError(s, 4);
    }
    ASSERT_EQ(Rescue().unreadable, bad);
    const auto whole = Image();
    // Two pumps a track in pass 1 (320), one a sector in pass 2 (the 36 sectors of the two
    // failed tracks), two a try in pass 3.
    for (const int stopAt : {1, 40, 321, 340, 358, 362}) {
        SCOPED_TRACE("cancelled at pump " + std::to_string(stopAt));
        std::filesystem::remove(options.imagePath);
        std::filesystem::remove(options.mapPath);
        TransferState state;
        ScriptedPort cancelling;
        cancelling.onPump = [&](int pump) {
            if (pump == stopAt) {
                state.CancelRequested = true;
            }
        };
        const auto stopped = RescueDisk(state, cancelling, {sim, 0}, options);
        EXPECT_EQ(stopped.outcome, RescueOutcome::Interrupted);
        const RescueMap partial = Map();
        const auto kept = Image();
        for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
            if (partial.At(s) == RescueStatus::Good) {
                ASSERT_TRUE(SectorOf(kept, s, kHeaderSize) == SectorOf(disk, s, 0));
            }
        }
        const auto r = Rescue();
        EXPECT_EQ(r.outcome, RescueOutcome::Done);
        EXPECT_EQ(r.unreadable, bad);
        EXPECT_TRUE(Image() == whole);
    }
}

// What the engine refuses before it reads or writes anything.
TEST_F(RescueTest, RefusesFilesItCannotRescueInto) {
    ASSERT_EQ(Rescue().outcome, RescueOutcome::Done);
    const auto image = Image();
    const auto mapText = test::ReadAll(options.mapPath);

    struct Row {
        const char* name;
        std::function<void()> arrange;
        const char* said;
    } rows[] = {
        {"image without its map", [&] { std::filesystem::remove(options.mapPath); }, "does not"},
        {"map claiming sectors without its image",
         [&] { std::filesystem::remove(options.imagePath); }, "belongs to an image"},
        {"another medium named", [&] { options.media = &MediaTable[2]; }, "not a 720KB"},
        {"compressed image",
         [&] {
             auto b = image;
             b[21] = 1;
             test::WriteAll(options.imagePath, b);
         },
         "compressed"},
        {"map of a larger disk",
         [&] {
             std::ofstream(options.mapPath) << "0x0 +\n0x0 0x200000 +\n";
         },
         "past the end"},
        {"image is a folder",
         [&] {
             std::filesystem::remove(options.imagePath);
             std::filesystem::create_directory(options.imagePath);
         },
         "a folder"},
        {"read-only image",
         [&] {
             std::filesystem::permissions(options.imagePath, std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::group_read);
         },
         "read-only"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(options.imagePath);
        test::WriteAll(options.imagePath, image);
        test::WriteAll(options.mapPath, mapText);
        options.media = nullptr;
        port.events.clear();
        row.arrange();
        const auto before = std::filesystem::exists(options.imagePath) &&
                                    std::filesystem::is_regular_file(options.imagePath)
                                ? test::ReadAll(options.imagePath)
                                : std::vector<std::uint8_t>{};
        sim.calls.clear();
        const auto r = Rescue();
        EXPECT_EQ(r.outcome, RescueOutcome::Failed);
        const auto boxes = port.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().find(row.said), std::string::npos) << boxes.back();
        EXPECT_TRUE(sim.CallsOf(SimulatedCall::kRead).empty());
        if (!before.empty()) {
            EXPECT_TRUE(test::ReadAll(options.imagePath) == before);
        }
        std::error_code ec;
        std::filesystem::permissions(options.imagePath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
}

// An unreadable boot sector: the medium must be named, or confirmed from the device's size.
TEST_F(RescueTest, UnreadableBootSectorNeedsTheMediumNamed) {
    sim.Disk(0).AddReadError(0, 4);
    // The simulated drive knows its size, as a virtual floppy or a block device does, so the
    // rescue suggests that medium; a user who declines leaves it unknown.
    port.answers = {false};
    EXPECT_EQ(Rescue().outcome, RescueOutcome::MediumUnknown);
    EXPECT_FALSE(std::filesystem::exists(options.imagePath));

    options.media = &k144;
    const auto r = Rescue();
    EXPECT_EQ(r.outcome, RescueOutcome::Done);
    EXPECT_EQ(r.unreadable, std::vector<std::uint32_t>{0});
    EXPECT_TRUE(r.files.empty());
    EXPECT_NE(r.fileSystemNote.find("boot sector"), std::string::npos) << r.fileSystemNote;
}

// The disk taken out part way: the rescue stops, keeps what it has, marks nothing bad.
TEST_F(RescueTest, DiskRemovedStopsWithoutMarkingSectorsBad) {
    port.onPump = [&](int pump) {
        if (pump == 80) {
            sim.Disk(0).Eject();
        }
    };
    const auto r = Rescue();
    EXPECT_EQ(r.outcome, RescueOutcome::DiskRemoved);
    EXPECT_TRUE(r.unreadable.empty());
    EXPECT_GT(r.good, 0u);
    EXPECT_EQ(Map().Count(RescueStatus::NotTrimmed), 0u);
}

TEST(RescueMapFile, RoundTripAndWhatDdrescueWrites) {
    RescueMap map(2880);
    for (std::uint32_t s = 0; s < 2880; ++s) {
        map.Set(s, s == 100 ? RescueStatus::Bad : s >= 2000 ? RescueStatus::NotTried
                                                             : RescueStatus::Good);
    }
    const std::string text = map.Serialize("test");
    EXPECT_NE(text.find("0x00000000  0x0000C800  +\n0x0000C800  0x00000200  -\n"),
              std::string::npos)
        << text;
    std::string why;
    const auto back = RescueMap::Parse(text, 2880, &why);
    ASSERT_TRUE(back) << why;
    for (std::uint32_t s = 0; s < 2880; ++s) {
        ASSERT_EQ(back->At(s), map.At(s)) << s;
    }
}

TEST(RescueMapFile, ParsesForeignMapsAndRefusesBrokenOnes) {
    struct Row {
        const char* name;
        const char* text;
        bool ok;
        int goodSectors;
    } rows[] = {
        {"decimal, no pass, comments", "# c\n0 +\n# x\n0 1024 +\n1024 512 -\n", true, 2},
        {"half a sector good is not good", "0x0 ? 1\n0x0 0x300 +\n0x300 0x100 ?\n", true, 1},
        {"short map: the rest not tried", "0x0 ?\n0x0 0x400 +\n", true, 2},
        {"gap between blocks", "0x0 ?\n0x0 0x200 +\n0x400 0x200 +\n", false, 0},
        {"unknown status", "0x0 ?\n0x0 0x200 x\n", false, 0},
        {"empty block", "0x0 ?\n0x0 0x0 +\n", false, 0},
        {"no status line", "# only comments\n", false, 0},
        {"negative size", "0x0 ?\n0x0 -0x200 +\n", false, 0},
        {"past the disk", "0x0 ?\n0x0 0x168200 +\n", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string why;
        const auto map = RescueMap::Parse(row.text, 2880, &why);
        ASSERT_EQ(map.has_value(), row.ok) << why;
        if (map) {
            EXPECT_EQ(map->Count(RescueStatus::Good), static_cast<std::uint32_t>(row.goodSectors));
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

}  // namespace
}  // namespace pelidor
