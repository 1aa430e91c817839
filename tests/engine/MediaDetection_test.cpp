/*
 * Checks how the disk in a drive is matched to a medium. Boot sectors built by hand, disks
 * formatted by the simulator and images from mkfs.fat are put in a simulated or file-backed drive
 * and detection is run on it; the result is read from the TransferState, and what the user was
 * told or asked from the events of a ScriptedPort. The port's answers decide whether detection
 * looks again or gives up, so the tests that lead to a question set them first. The size bands and
 * the probe, which takes no port, are tested on their own.
 */
#include "engine/MediaDetection.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/TempDir.h"
#include "support/ScriptedPort.h"
#include "drive/PathDrivePlatform.h"
#include "drive/SimulatedDisk.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

using platform::SimulatedPlatform;
using test::ScriptedPort;
using Kind = ScriptedPort::Kind;

// A boot sector whose data area is `clusters` clusters of `sectorsPerCluster` sectors:
// one reserved sector, no root directory beyond one sector, one FAT of one sector.
std::vector<std::uint8_t> DiskWithDataArea(std::uint32_t clusters, std::uint8_t sectorsPerCluster,
                                           std::size_t diskBytes) {
    std::vector<std::uint8_t> d(diskBytes, 0);
    // Three sectors come before the data area. For 2847 clusters of 1 sector the total is 2850,
    // which bytes 19 and 20 hold low byte first, so it must stay below 65536. The total does not
    // depend on `diskBytes`, which lets a test put a small file system on a larger device.
    const std::uint32_t total = 1 + 1 + 1 + clusters * sectorsPerCluster;
    d[0] = 0xEB;
    d[2] = 0x90;
    d[11] = 0x00;
    d[12] = 0x02;  // 512 bytes per sector
    d[13] = sectorsPerCluster;
    d[14] = 1;     // reserved
    d[16] = 1;     // FATs
    d[17] = 16;    // root entries: one sector
    d[19] = static_cast<std::uint8_t>(total & 0xFF);
    d[20] = static_cast<std::uint8_t>(total >> 8);
    // The media byte is the same whatever size is built, so a test that tells sizes apart with
    // these disks shows that the choice does not come from this byte.
    d[21] = 0xF0;
    d[22] = 1;     // sectors per FAT
    return d;
}

class MediaDetectionTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(sim.OpenHandles(), 0) << "a handle was left open";
    }

    // The drives are built from `sim`, so it must be declared before them. Drive B: is absent
    // unless a test adds it.
    SimulatedPlatform sim;
    const platform::Drive driveA{sim, 0};
    const platform::Drive driveB{sim, 1};
    TransferState state;
    ScriptedPort port;
};

TEST_F(MediaDetectionTest, NoDiskAsksUntilCancel) {
    port.answers = {true, true, false};
    EXPECT_FALSE(DetectMedia(state, port, driveA));
    // Detection looks once before the first question and again after each OK: the answers OK, OK,
    // Cancel give three looks, and none follows the Cancel.
    EXPECT_EQ(sim.CallsOf(platform::SimulatedCall::kDiskSize).size(), 3u);
    EXPECT_EQ(port.Count(Kind::Beep), 3u);
    EXPECT_EQ(port.TextsOf(Kind::OkCancel),
              std::vector<std::string>(3, "Please put a Formatted disk in selected drive."));
    // Each beep comes before its question.
    ASSERT_EQ(port.events.size(), 6u);
    EXPECT_EQ(port.events[0].kind, Kind::Beep);
    EXPECT_EQ(port.events[1].kind, Kind::OkCancel);
    EXPECT_EQ(state.DetectedMedia, TImageHeader{});
}

// The user inserts a disk while the question is open.
class InsertingPort : public ScriptedPort {
public:
    std::function<void()> onQuestion;
    bool WarnOkCancel(const Message& question) override {
        if (onQuestion) {
            // The hook runs before the answer is given, so the new disk is in place when OK sends
            // detection back to the drive.
            onQuestion();
        }
        return ScriptedPort::WarnOkCancel(question);
    }
};

TEST_F(MediaDetectionTest, UnformattedThenFormattedDisk) {
    sim.Disk(0).Insert(std::vector<std::uint8_t>(MediaTable[0].Bytes(), 0));
    InsertingPort p;
    p.answers = {true};
    p.onQuestion = [&] { sim.Disk(0).InsertFormatted(MediaTable[1]); };
    ASSERT_TRUE(DetectMedia(state, p, driveA));
    EXPECT_EQ(p.Count(Kind::OkCancel), 1u);
    EXPECT_EQ(state.DetectedMedia.MediaCode, 2);
    EXPECT_EQ(state.DetectedMedia.SectorCount, 2400);
}

struct SizeCase {
    std::uint32_t clusters;
    std::uint8_t sectorsPerCluster;
    int code;
    std::uint16_t sectors;
    const char* name;
};

TEST_F(MediaDetectionTest, DataAreaChoosesTheMedium) {
    const SizeCase cases[] = {
        {2847, 1, 1, 2880, "1.44MB 3.5 Disk"},  // 1,457,664 bytes
        {713, 2, 3, 1440, "720KB 3.5 Disk"},    // 730,112 bytes
        {2371, 1, 2, 2400, "1.2MB 5.25 Disk"},  // 1,213,952 bytes
        {354, 2, 4, 720, "360KB 5.25 Disk"},    // 362,496 bytes
    };
    for (const auto& c : cases) {
        sim.Disk(0).Insert(
            DiskWithDataArea(c.clusters, c.sectorsPerCluster, std::size_t{c.sectors} * 512));
        state.DetectedMedia.CompressedFlag = 7;
        ASSERT_TRUE(DetectMedia(state, port, driveA)) << c.name;
        const TImageHeader& d = state.DetectedMedia;
        EXPECT_EQ(d.MediaCode, c.code);
        EXPECT_EQ(d.SectorCount, c.sectors);
        EXPECT_EQ(d.SectorsPerCluster, MediaTable[c.code - 1].SectorsPerCluster);
        EXPECT_EQ(d.MediaNameText(), c.name);
        EXPECT_EQ(d.CompressedFlag, 7) << "CompressedFlag is not detection's to change";
    }
    EXPECT_TRUE(port.events.empty());

    // On a device larger than the band's medium, the device's own medium: the disk is read
    // whole (a DMF disk whose boot sector claims 1.44MB, a 1.44MB disk formatted as 720KB).
    for (const auto& [c, device] : {std::pair{cases[1], MediaTable[0]},
                                    std::pair{cases[3], MediaTable[0]},
                                    std::pair{cases[0], *MediaByOptionName("1.68M")},
                                    std::pair{cases[0], *MediaByOptionName("2.88M")}}) {
        // Here `c` gives only the boot sector and the name printed on failure; the expected medium
        // is the device's. So 713 clusters of 2 sectors, a 720KB data area, on a disk of 1474560
        // bytes must give code 1, not 3.
        sim.Disk(0).Insert(DiskWithDataArea(c.clusters, c.sectorsPerCluster, device.Bytes()));
        ASSERT_TRUE(DetectMedia(state, port, driveA)) << c.name;
        EXPECT_EQ(state.DetectedMedia.MediaCode, device.MediaCode) << c.name;
        EXPECT_EQ(state.DetectedMedia.SectorCount, device.SectorCount) << c.name;
    }
}

// After the 1.44MB disk's longer name, the 720KB name must be followed by zeros only.
TEST_F(MediaDetectionTest, ShorterNameLeavesNoTraceOfTheLonger) {
    sim.Disk(0).InsertFormatted(MediaTable[0]);
    ASSERT_TRUE(DetectMedia(state, port, driveA));
    sim.Disk(0).InsertFormatted(MediaTable[2]);
    ASSERT_TRUE(DetectMedia(state, port, driveA));
    const auto& name = state.DetectedMedia.MediaName;
    const std::size_t len = std::strlen("720KB 3.5 Disk");
    EXPECT_EQ(std::string(name.data(), len), "720KB 3.5 Disk");
    // The 1.44MB name has 15 characters and this one 14, so a copy that did not clear the field
    // would leave a 'k' at byte 14.
    for (std::size_t i = len; i < name.size(); ++i) {
        EXPECT_EQ(name[i], '\0') << "byte " << i;
    }
}

// A band begins just above its lower limit and ends at the full size of its medium: 1400001 to
// 1474560 bytes is 1.44MB. Sizes between one medium's full size and the start of the next band
// match nothing, so 1000000, too large for 720KB, gives no medium, while 1000001 is 1.2MB.
TEST(MediaForDiskSize, Bands) {
    struct Row {
        std::int64_t size;
        int code;  // 0: no medium
    } rows[] = {
        {1457664, 1}, {1400001, 1}, {1474560, 1}, {1474561, 0},  {1400000, 0},
        {1399999, 0},  // inside the 1.2MB band but larger than a whole 1.2MB disk
        {1228800, 2}, {1000001, 2}, {1000000, 0}, {999999, 0},  {737280, 3},
        {700001, 3},  {700000, 0},  {699999, 0},  {368640, 4},  {1, 4},
        {0, 0},       {-1, 0},
    };
    for (const auto& r : rows) {
        const MediaEntry* m = MediaForDiskSize(r.size);
        EXPECT_EQ(m != nullptr ? m->MediaCode : 0, r.code) << r.size;
    }
}

// A boot sector that claims a data area no medium has (2.88MB) is treated like an
// unformatted disk: DetectedMedia keeps the previous disk's description.
TEST_F(MediaDetectionTest, UnknownMediumIsAskedForLikeAnUnformattedDisk) {
    sim.Disk(0).InsertFormatted(MediaTable[3]);
    ASSERT_TRUE(DetectMedia(state, port, driveA));
    const TImageHeader before = state.DetectedMedia;
    // 5720 clusters of 512 bytes are 2928640 bytes, beyond the largest band. The device itself is
    // exactly as large as a 1.44MB disk, yet that alone must not be enough to name the medium.
    sim.Disk(0).Insert(DiskWithDataArea(5720, 1, 1474560));
    port.answers = {false};
    EXPECT_FALSE(DetectMedia(state, port, driveA));
    EXPECT_EQ(port.Count(Kind::OkCancel), 1u);
    EXPECT_EQ(state.DetectedMedia, before);
}

TEST_F(MediaDetectionTest, AnInaccessibleDriveIsToldNotAskedFor) {
    // A good disk goes in first, so the open error is the one thing in the way. Another disk would
    // not cure it, hence a message and no question.
    sim.Disk(0).InsertFormatted(MediaTable[0]);
    sim.Disk(0).SetOpenError(platform::OsError{
        13, "Permission denied (the user needs access to the device, e.g. membership of the "
            "disk or floppy group)",
        platform::OsErrorKind::kPermission, 2});
    EXPECT_FALSE(DetectMedia(state, port, driveA));
    EXPECT_EQ(port.Count(Kind::OkCancel), 0u);
    EXPECT_EQ(port.Count(Kind::Beep), 0u);
    ASSERT_EQ(port.TextsOf(Kind::Message).size(), 1u);
    const std::string text = port.TextsOf(Kind::Message)[0];
    EXPECT_NE(text.find("drive A:"), std::string::npos) << text;
    EXPECT_NE(text.find("simulated drive A:"), std::string::npos) << text;
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    EXPECT_NE(text.find("disk or floppy group"), std::string::npos) << text;

    // Drive B: that is not there at all.
    EXPECT_FALSE(DetectMedia(state, port, driveB));
    EXPECT_NE(port.TextsOf(Kind::Message).back().find("drive B:"), std::string::npos);
    EXPECT_EQ(port.Count(Kind::OkCancel), 0u);
}

// The four media as images made by mkfs.fat, opened as virtual drives.
TEST(MediaDetectionOnImages, FindsEachMediumMadeByMkfs) {
    if (!test::HaveProgram("mkfs.fat")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat is needed");
    }
    const struct {
        int kilobytes;
        int code;
    } cases[] = {{1440, 1}, {1200, 2}, {720, 3}, {360, 4}};
    for (const auto& c : cases) {
        test::TempDir tmp;
        const auto image = tmp / "disk.img";
        ASSERT_EQ(test::RunCommand("mkfs.fat -C '" + image.string() + "' " +
                                   std::to_string(c.kilobytes) + " >/dev/null"),
                  0);
        SimulatedPlatform base;
        // The file stands in for drive B:, which the simulated platform does not have by default,
        // so a medium found here can only come from the image.
        platform::PathDrivePlatform files(base, 1, image.string());
        TransferState state;
        ScriptedPort port;
        const bool found = DetectMedia(state, port, {files, 1});
        ASSERT_TRUE(found) << c.kilobytes;
        EXPECT_EQ(state.DetectedMedia, HeaderForMedia(MediaTable[c.code - 1])) << c.kilobytes;
        EXPECT_TRUE(port.events.empty());
    }
}

TEST(ProbeDrive, SaysWhatEachDriveHolds) {
    SimulatedPlatform sim;
    sim.SetDriveBPresent(true);
    sim.Disk(0).InsertFormatted(MediaTable[2]);
    const DriveProbe a = ProbeDrive({sim, 0});
    // Drive B: is probed twice, empty here and with a blank disk below, so this call must stay
    // ahead of the Insert. Neither gives a medium; they differ only in the reason.
    const DriveProbe b = ProbeDrive({sim, 1});
    sim.Disk(1).Insert(std::vector<std::uint8_t>(MediaTable[3].Bytes(), 0));
    const DriveProbe blank = ProbeDrive({sim, 1});
    ASSERT_NE(a.media, nullptr);
    EXPECT_EQ(a.media->MediaCode, 3);
    EXPECT_EQ(b.media, nullptr);
    EXPECT_EQ(b.reason, "no disk in the drive");
    EXPECT_EQ(blank.media, nullptr);
    EXPECT_NE(blank.reason.find("no formatted disk"), std::string::npos) << blank.reason;
}

}  // namespace
}  // namespace pelidor
