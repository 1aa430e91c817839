// save --batch of a disk with an unreadable sector, on real system calls (the FUSE fault
// disk).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "support/FaultDisk.h"
#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor {
namespace {

// A disk with an unreadable sector, on real system calls (the FUSE fault disk): its image gets
// a ddrescue map beside it with that sector bad, the log names the sector, what it held and
// the map, and the commands that read the image find the damage through the map.
TEST(BatchSaveOfADamagedDisk, GetsItsMapAndTheLogNamesItsSectors) {
    PELIDOR_SKIP_WITHOUT_FAULT_DISK();
    if (!test::HaveProgram("mkfs.fat")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat is needed");
    }
    test::TempDir dir;
    const auto backing = dir / "disk.img";
    ASSERT_EQ(test::RunCommand("mkfs.fat -C -n DAMAGED '" + backing.string() +
                               "' 720 >/dev/null"),
              0);
    const std::uint32_t bad = 800;  // in the data area, free on a new disk
    test::SectorFaults faults;
    faults.bad = {bad};
    test::FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto out = dir / "out";
    const auto r = test::RunCli({"save", disk.drive(), (out / "d{n}.pld").string(), "--batch"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("sector 800 (cylinder "), std::string::npos) << r.err;
    const auto map = test::ReadAll(out / "d1.pld.map");
    const std::string mapText(map.begin(), map.end());
    EXPECT_NE(mapText.find("0x00000000  0x00064000  +\n0x00064000  0x00000200  -\n"
                           "0x00064200  0x0004FE00  +\n"),
              std::string::npos)
        << mapText;
    EXPECT_NE(mapText.find("# Read sectors in the image: sum of FNV-1a 64 "), std::string::npos);
    std::ifstream log(out / "pelidor-batch.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"unreadable\": 1, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"unreadable-sectors\": [800], \"files-hit\": [{\"kind\": \"free\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"map\": \"d1.pld.map\""), std::string::npos) << lines[0];
    // info --hash reads the map beside the image: the sector is named, the status is 3.
    const auto info = test::RunCli({"info", "--hash", (out / "d1.pld").string()});
    EXPECT_EQ(info.exitCode, 3) << info.out << info.err;
    if (test::HaveProgram("ddrescuelog")) {
        EXPECT_EQ(test::RunCommand("ddrescuelog -t '" + (out / "d1.pld.map").string() +
                                   "' >/dev/null"),
                  0);
    }
}

}  // namespace
}  // namespace pelidor
