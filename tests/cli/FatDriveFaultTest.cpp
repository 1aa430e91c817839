// list --recursive and extract on a failing drive (pelidor-faultfs: chosen sectors fail with
// EIO on real system calls): what can be read is listed or written, the unreadable sectors
// are listed on standard error, and the status is 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatDisks.h"
#include "FatTools.h"
#include "image/ImageHeader.h"
#include "support/FaultDisk.h"
#include "support/TempDir.h"

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;

// On the 1.44MB tree disk the data area starts at sector 33 (1 boot, 2 x 9 FAT, 14 root).
constexpr std::uint32_t kFirstDataSector = 33;
constexpr std::uint32_t kRootSector = 19;

class FatDriveFault : public ::testing::Test {
  protected:
    void SetUp() override {
        PELIDOR_SKIP_WITHOUT_FAULT_DISK();
        if (!HaveFatTools()) {
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        }
        ASSERT_TRUE(MakeTreeDisk(MediaTable[0], backing.string(), (dir / "work").string()));
    }
    TempDir dir;
    const fs::path backing = dir / "backing.img";
};

// A bad sector in the middle of README.TXT: the file is still written, its other bytes
// intact and the lost sector zero; the sector and the file are named; status 3.
TEST_F(FatDriveFault, ExtractWritesTheFileAndNamesTheLostSector) {
    const auto clusters = PeerClusters(backing.string(), {"/README.TXT"});
    ASSERT_EQ(clusters.count("/README.TXT"), 1u);
    const std::uint32_t bad = kFirstDataSector + clusters.at("/README.TXT").at(1) - 2;
    const fs::path peer = dir / "peer";
    fs::create_directory(peer);
    ASSERT_TRUE(RunTool("mcopy -n -i " + Quote(backing.string()) + " ::/README.TXT " +
                        Quote(peer.string())));
    auto expected = ReadAll(peer / "README.TXT");
    ASSERT_EQ(expected.size(), 700u);
    std::fill(expected.begin() + 512, expected.end(), std::uint8_t{0});

    SectorFaults faults;
    faults.bad = {bad};
    FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const fs::path dest = dir / "dest";
    const CliResult r = RunCli({"extract", disk.drive(), dest.string(), "/README.TXT"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(ReadAll(dest / "README.TXT"), expected);
    EXPECT_NE(r.err.find("sector " + std::to_string(bad) + " (cylinder "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("/README.TXT was written with unreadable sectors"), std::string::npos)
        << r.err;
}

// An unreadable root directory sector: the listing says what it could, lists the sector and
// ends with status 3 rather than 0.
TEST_F(FatDriveFault, ListNamesAnUnreadableFolderSector) {
    SectorFaults faults;
    faults.bad = {kRootSector};
    FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const CliResult r = RunCli({"list", disk.drive(), "--recursive"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("sector " + std::to_string(kRootSector) + " (cylinder 0, head 1, "
                         "sector 2)"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace pelidor::test
