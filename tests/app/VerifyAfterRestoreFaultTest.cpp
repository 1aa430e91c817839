// Verify After Restore in the window on a disk made of real system calls (pelidor-faultfs)
// that loses one write without saying so, opened as a virtual drive file and as a block
// device (a loop device, whose page cache keeps what was written).
#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "drive/PathDrivePlatform.h"
#include "support/FaultDisk.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using pelidor::test::FaultDisk;
using pelidor::test::SectorFaults;
using pelidor::test::WriteAll;

const MediaEntry& k144 = MediaTable[0];

class VerifyAfterRestoreFaultTest : public CommandTest,
                                    public ::testing::WithParamInterface<FaultDisk::Loop> {};

TEST_P(VerifyAfterRestoreFaultTest, TheWindowReportsTheLostWrite) {
    PELIDOR_SKIP_WITHOUT_FAULT_DISK();
    // The image's data area differs sector by sector from the blank target's zeros.
    std::vector<std::uint8_t> sectors = platform::FormattedFloppyImage(k144);
    for (std::size_t i = 33 * 512; i < sectors.size(); ++i)
        sectors[i] = static_cast<std::uint8_t>(i / 512 + i);
    const auto image = dir / "disk.pld";
    WriteAll(image, ImageFileBytes(k144, sectors));
    const auto target = dir / "target.img";
    WriteAll(target, platform::FormattedFloppyImage(k144));

    SectorFaults faults;
    faults.lostWrites = {40};
    FaultDisk disk(target, faults, GetParam());
    ASSERT_TRUE(disk.ok()) << disk.error();
    platform::PathDrivePlatform drive(sim, 0, disk.drive());
    windowPlatform = &drive;
    CreateWindows();
    SetFileName(image);
    Port().answers = {BoxAnswer::Ok};
    Form1().RestoreToAClick();
    const auto texts = Port().Texts();
    windows_.reset();

    ASSERT_EQ(texts.size(), 2u) << "the restore question, then the verify result";
    EXPECT_EQ(texts[1],
              "VERIFY FAILED: 1 sector/s on the disk differ from the image file.\n\n"
              "sector 40: free space (cluster 9)");
}

INSTANTIATE_TEST_SUITE_P(FileAndLoopDevice, VerifyAfterRestoreFaultTest,
                         ::testing::Values(FaultDisk::Loop::kNone, FaultDisk::Loop::kReadWrite),
                         [](const auto& info) {
                             return info.param == FaultDisk::Loop::kNone ? "File" : "LoopDevice";
                         });

}  // namespace
}  // namespace pelidor::app::test
