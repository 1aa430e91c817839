// Verifying on a disk made of real system calls (pelidor-faultfs) that loses a write without
// saying so, opened as a file and behind a loop device, whose page cache keeps what was
// written: restore --verify and verify must both read the disk, not the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SystemSupport.h"
#include "support/FaultDisk.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

using test::FaultDisk;
using test::SectorFaults;

// SetUp saves a patterned floppy to an image and makes a blank target. Each test then puts the
// target behind a FaultDisk, restores the image onto it and runs verify as a second command, so
// the same disk is judged twice. Both tests run with and without a loop device.
const MediaEntry& k144 = MediaTable[0];
// Sector 40 with 18 sectors a track and two heads: 40 = 1 x 36 + 4, so cylinder 1, head 0, and the
// fifth sector, as sectors count from 1.
constexpr const char* kLostLine = "sector 40 (cylinder 1, head 0, sector 5)";

class VerifySystemTest : public ::testing::TestWithParam<FaultDisk::Loop> {
  protected:
    void SetUp() override {
        PELIDOR_SKIP_WITHOUT_FAULT_DISK();
        if (!test::HaveProgram("mkfs.fat")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat is needed");
        }
        const auto source = test::MakePatternFloppy(dir / "source.img", k144, 3);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on both
        // files.
        ASSERT_FALSE(source.empty());
        image = dir / "disk.pld";
        const auto r = test::RunCliLimited({"save", source.string(), image.string()});
        ASSERT_EQ(r.exitCode, 0) << test::Excerpt(r.err);
        // The target starts blank, so a sector whose write is lost keeps content that differs from
        // the pattern.
        target = test::MakeBlankFloppy(dir / "target.img", k144);
        ASSERT_FALSE(target.empty());
    }

    test::TempDir dir;
    std::filesystem::path image;
    std::filesystem::path target;
};

TEST_P(VerifySystemTest, ALostWriteIsFoundByRestoreVerifyAndByVerify) {
    SectorFaults faults;
    faults.lostWrites = {40};
    FaultDisk disk(target, faults, GetParam());
    ASSERT_TRUE(disk.ok()) << disk.error();

    const auto restored =
        test::RunCliLimited({"restore", image.string(), disk.drive(), "--yes", "--verify"});
    EXPECT_EQ(restored.exitCode, 3) << test::Excerpt(restored.err);
    // Comparing the whole list also fails the test if any other sector is named.
    EXPECT_EQ(test::SectorLines(restored.err), std::vector<std::string>{kLostLine})
        << test::Excerpt(restored.err);
    // The lost write reported no error, so it counts as written and shows only in the read back.
    EXPECT_NE(restored.out.find("0 sectors not written, 1 not the same when read back"),
              std::string::npos)
        << restored.out;

    const auto writes = [&disk] {
        const auto requests = disk.Requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& q) { return q.write; });
    };
    // Taken after the restore, so that the restore's own writes are part of the baseline.
    const auto writesBefore = writes();
    const auto verified = test::RunCliLimited({"verify", image.string(), disk.drive()});
    EXPECT_EQ(verified.exitCode, 1) << test::Excerpt(verified.err);
    EXPECT_EQ(test::SectorLines(verified.out), std::vector<std::string>{kLostLine})
        << verified.out;
    EXPECT_EQ(writes(), writesBefore) << "a verify writes nothing";
}

// The counterpart without faults: it shows that the mismatch above comes from the lost write.
TEST_P(VerifySystemTest, AGoodDiskIsSame) {
    FaultDisk disk(target, SectorFaults{}, GetParam());
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto restored =
        test::RunCliLimited({"restore", image.string(), disk.drive(), "--yes", "--verify"});
    EXPECT_EQ(restored.exitCode, 0) << test::Excerpt(restored.err);
    const auto verified = test::RunCliLimited({"verify", image.string(), disk.drive()});
    EXPECT_EQ(verified.exitCode, 0) << test::Excerpt(verified.err);
    EXPECT_EQ(verified.out, "same\n");
}

INSTANTIATE_TEST_SUITE_P(FileAndLoopDevice, VerifySystemTest,
                         ::testing::Values(FaultDisk::Loop::kNone, FaultDisk::Loop::kReadWrite),
                         [](const auto& info) {
                             return info.param == FaultDisk::Loop::kNone ? "File" : "LoopDevice";
                         });

}  // namespace
}  // namespace pelidor
