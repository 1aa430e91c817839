// The rescue engine over the simulated disk: a disk with files whose chosen sectors always
// fail or fail only their first tries, rescued, rescued again, cancelled part way; and the
// files it refuses to touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "FatTools.h"
#include "fat/FatVolume.h"
#include "image/ImageFile.h"
#include "drive/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "engine/FilesHit.h"
#include "engine/RescueEngine.h"
#include "engine/RescueMap.h"
#include "engine/TransferEngines.h"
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
    for (std::size_t i = 0; i < volume->Entries().size(); ++i) {
        if (volume->PathOf(static_cast<int>(i)) == path) {
            return volume->Layout().ClusterSector(volume->Entries()[i].clusters.front());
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
    // The sectors read again to recognise the disk must stay the same; every other one
    // changes, which a second read must not bring in.
    const std::vector<std::uint8_t> firstSectors(first.begin() + kHeaderSize, first.end());
    const auto sample = SameDiskSample(Map(), firstSectors);
    ASSERT_FALSE(sample.empty());
    for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
        if (std::find(sample.begin(), sample.end(), s) == sample.end()) {
            sim.Disk(0).Bytes()[s * 512 + 7] ^= 0x5A;
        }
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
    const auto reads = sim.CallsOf(SimulatedCall::kRead);
    ASSERT_GE(reads.size(), sample.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto& c = reads[i];
        EXPECT_EQ(c.size, 512u);
        if (i < sample.size()) {
            EXPECT_EQ(c.offset, std::uint64_t{sample[i]} * 512) << "the disk is recognised first";
            continue;
        }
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

// A resumed rescue with another disk in the drive: the map holds sectors 0-39 and 1501-2879
// as read, the drive now holds a disk that differs only where the sample can see it (its
// files' bytes, its boot sector), no disk, or one that reads nowhere. Each is refused after
// reading only the sample, and neither file changes.
TEST_F(RescueTest, AnotherDiskOnResumeIsRefusedBeforeAnythingIsFilledIn) {
    options.retries = 0;
    for (std::uint32_t s = 40; s <= 1500; ++s) {
        sim.Disk(0).AddReadError(s, 4);
    }
    ASSERT_EQ(Rescue().unreadable.size(), 1461u);
    const auto image = Image();
    const auto mapText = test::ReadAll(options.mapPath);
    const std::vector<std::uint8_t> sectors(image.begin() + kHeaderSize, image.end());
    const auto sample = SameDiskSample(Map(), sectors);
    ASSERT_EQ(sample.size(), kSameDiskSamples);

    struct Row {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        const char* said;
    } rows[] = {
        {"same system area, other file bytes",
         [&](auto& d) {
             for (std::size_t i = alpha * 512; i < d.size(); ++i) {
                 d[i] ^= 0xA5;
             }
         },
         "is not the one"},
        {"another volume serial number", [](auto& d) { d[39] ^= 1; }, "its sector 0 differs"},
        {"no disk", [&](auto&) { sim.Disk(0).Eject(); }, "no disk in the drive"},
        {"unreadable everywhere",
         [&](auto&) {
             for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
                 sim.Disk(0).AddReadError(s, 4);
             }
         },
         "cannot be told"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto other = disk;
        sim.Disk(0).ClearFaults();
        sim.Disk(0).Insert(other);
        row.change(sim.Disk(0).Bytes());
        port.events.clear();
        sim.calls.clear();
        const auto r = Rescue();
        EXPECT_EQ(r.outcome, RescueOutcome::Failed);
        const auto boxes = port.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(row.said), std::string::npos) << boxes[0];
        for (const auto& c : sim.CallsOf(SimulatedCall::kRead)) {
            EXPECT_EQ(c.size, 512u);
            EXPECT_TRUE(std::find(sample.begin(), sample.end(), c.offset / 512) != sample.end())
                << c.ToString();
        }
        EXPECT_TRUE(sim.CallsOf(SimulatedCall::kWrite).empty());
        EXPECT_TRUE(Image() == image);
        EXPECT_TRUE(test::ReadAll(options.mapPath) == mapText);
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
        {"bytes after the sectors that are not a description",
         [&] {
             auto b = image;
             b.insert(b.end(), {'j', 'u', 'n', 'k'});
             test::WriteAll(options.imagePath, b);
         },
         "not a description trailer"},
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

// The image written over by something else after a clean rescue (a save whose sectors
// 100-110 failed leaves zeros there): the map no longer belongs to it and is refused before
// the drive is read. A change only where the map claims nothing is accepted, and so is a map
// without the record (ddrescue's, or an earlier version's), as before.
TEST_F(RescueTest, AMapIsRefusedForAnImageWrittenSinceByAnotherWriter) {
    sim.Disk(0).AddReadError(2000, 4);
    ASSERT_EQ(Rescue().outcome, RescueOutcome::Done);
    const auto image = Image();
    const auto mapBytes = test::ReadAll(options.mapPath);
    const std::string mapText(mapBytes.begin(), mapBytes.end());
    const auto recordAt = mapText.find("# Read sectors in the image: sum of FNV-1a 64 ");
    ASSERT_NE(recordAt, std::string::npos) << mapText;
    const std::size_t recordEnd = mapText.find('\n', recordAt) + 1;
    std::string withoutRecord = mapText;
    withoutRecord.erase(recordAt, recordEnd - recordAt);
    // The same map as version 1.4.1 wrote it: one FNV-1a run over the read sectors in order.
    const auto parsed = RescueMap::Parse(mapText, 2880);
    ASSERT_TRUE(parsed);
    char chained[17];
    std::snprintf(chained, sizeof chained, "%016" PRIX64,
                  ChainedReadSectorsDigest(*parsed, std::span(image).subspan(kHeaderSize)));
    std::string chainedMap = mapText;
    chainedMap.replace(recordAt, recordEnd - recordAt,
                       std::string("# Read sectors in the image: FNV-1a 64 ") + chained + "\n");

    enum class MapKind { Current, WithoutRecord, Chained };
    struct Row {
        const char* name;
        std::uint32_t first, last;  // sectors zeroed in the image
        MapKind map;
        bool refused;
    } rows[] = {
        {"read sectors zeroed", 100, 110, MapKind::Current, true},
        {"one byte of the boot sector", 0, 0, MapKind::Current, true},
        {"only the unreadable sector", 2000, 2000, MapKind::Current, false},
        {"read sectors zeroed, map without the record", 100, 110, MapKind::WithoutRecord, false},
        {"read sectors zeroed, map of 1.4.1", 100, 110, MapKind::Chained, true},
        {"only the unreadable sector, map of 1.4.1", 2000, 2000, MapKind::Chained, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto changed = image;
        const std::size_t from = kHeaderSize + std::size_t{row.first} * 512;
        const std::size_t to =
            row.first == 0 ? from + 1 : kHeaderSize + std::size_t{row.last + 1} * 512;
        std::fill(changed.begin() + from, changed.begin() + to, std::uint8_t{0x77});
        test::WriteAll(options.imagePath, changed);
        const std::string map = row.map == MapKind::Current         ? mapText
                                : row.map == MapKind::WithoutRecord ? withoutRecord
                                                                    : chainedMap;
        test::WriteAll(options.mapPath, std::vector<std::uint8_t>(map.begin(), map.end()));
        port.events.clear();
        sim.calls.clear();
        const auto r = Rescue();
        if (row.refused) {
            EXPECT_EQ(r.outcome, RescueOutcome::Failed);
            ASSERT_EQ(port.Boxes().size(), 1u);
            EXPECT_NE(port.Boxes()[0].find("does not belong to"), std::string::npos)
                << port.Boxes()[0];
            EXPECT_TRUE(sim.CallsOf(SimulatedCall::kRead).empty());
            EXPECT_TRUE(Image() == changed);
            EXPECT_TRUE(test::ReadAll(options.mapPath) ==
                        std::vector<std::uint8_t>(map.begin(), map.end()));
        } else {
            EXPECT_EQ(r.outcome, RescueOutcome::Done)
                << (port.Boxes().empty() ? "" : port.Boxes()[0]);
            EXPECT_EQ(r.unreadable, std::vector<std::uint32_t>{2000});
        }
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

    // Named, the medium's standard layout names what the lost sectors held, and says so.
    options.media = &k144;
    sim.Disk(0).AddReadError(alpha + 3, 4);
    const auto r = Rescue();
    EXPECT_EQ(r.outcome, RescueOutcome::Done);
    EXPECT_EQ(r.unreadable, (std::vector<std::uint32_t>{0, alpha + 3}));
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0], "sector 0: boot sector");
    EXPECT_NE(r.files[1].find("/ALPHA.BIN"), std::string::npos) << r.files[1];
    EXPECT_NE(r.fileSystemNote.find("standard layout of a 1.44MB disk"), std::string::npos)
        << r.fileSystemNote;
}

// Files hit with the boot sector unreadable: the medium's standard layout is assumed only
// where a FAT's media byte agrees with it.
TEST_F(RescueTest, UnreadableBootSectorNamesFilesFromTheMediumsStandardLayout) {
    struct Row {
        const char* name;
        const MediaEntry* medium;
        std::vector<std::uint32_t> unreadable;  // besides sector 0 and one of ALPHA.BIN
        bool named;
        const char* note;
    } rows[] = {
        {"the medium's layout, first FAT agrees", &k144, {}, true, "standard layout of a 1.44MB"},
        {"first FAT unreadable, second agrees", &k144, {1}, true, "standard layout"},
        {"another medium's media byte", &MediaTable[2], {}, false, "not the 0xF9 of a 720KB"},
        {"no FAT sector to check", &k144, {1, 10}, false, "no FAT copy reads"},
        {"no medium known", nullptr, {}, false, "cannot be named"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint32_t> unreadable{0};
        unreadable.insert(unreadable.end(), row.unreadable.begin(), row.unreadable.end());
        unreadable.push_back(alpha + 3);
        fat::MemorySectorSource source(disk, unreadable);
        const FilesHit hit = DescribeFilesHit(source, unreadable, row.medium);
        EXPECT_NE(hit.note.find(row.note), std::string::npos) << hit.note;
        if (row.named) {
            ASSERT_FALSE(hit.lines.empty());
            EXPECT_EQ(hit.lines.front(), "sector 0: boot sector");
            EXPECT_NE(hit.lines.back().find("/ALPHA.BIN"), std::string::npos) << hit.lines.back();
        } else {
            EXPECT_TRUE(hit.lines.empty());
        }
    }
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
    EXPECT_FALSE(back->imageDigest);

    // The image's digest, when recorded, comes back; a broken record is refused.
    map.imageDigest = 0x0123456789ABCDEFull;
    const std::string recorded = map.Serialize("test");
    EXPECT_NE(recorded.find("\n# Read sectors in the image: sum of FNV-1a 64 0123456789ABCDEF\n"),
              std::string::npos)
        << recorded;
    const auto again = RescueMap::Parse(recorded, 2880, &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(again->imageDigest, map.imageDigest);
    std::string broken = recorded;
    broken.replace(broken.find("0123456789ABCDEF"), 16, "0123456789ABCDEG");
    EXPECT_FALSE(RescueMap::Parse(broken, 2880, &why));
    EXPECT_NE(why.find("digest"), std::string::npos) << why;
}

// The digest covers exactly the read sectors: their bytes and their places.
TEST(RescueMapFile, DigestCoversTheReadSectorsAndOnlyThem) {
    RescueMap map(4);
    map.Set(1, RescueStatus::Good);
    map.Set(2, RescueStatus::Good);
    std::vector<std::uint8_t> sectors(4 * 512);
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        sectors[i] = static_cast<std::uint8_t>(i / 512 + 1);
    }
    const auto digest = ReadSectorsDigest(map, sectors);
    auto other = sectors;
    other[0] ^= 1;         // sector 0: not read
    other[3 * 512] ^= 1;   // sector 3: not read
    EXPECT_EQ(ReadSectorsDigest(map, other), digest);
    other[2 * 512 + 511] ^= 1;
    EXPECT_NE(ReadSectorsDigest(map, other), digest);
    // The same bytes one sector further on are another image.
    RescueMap shifted(4);
    shifted.Set(2, RescueStatus::Good);
    shifted.Set(3, RescueStatus::Good);
    auto moved = sectors;
    std::copy(sectors.begin() + 512, sectors.begin() + 3 * 512, moved.begin() + 2 * 512);
    EXPECT_NE(ReadSectorsDigest(shifted, moved), digest);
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
