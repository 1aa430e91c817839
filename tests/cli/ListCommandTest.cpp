// pelidor-cli list, run as a script runs it: for an image file, a virtual drive, and A:.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatTools.h"
#include "image/ImageHeader.h"
#include "listing/ImageListing.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
    }
    return out;
}

// A raw sector image made by mtools and the image file around it.
class ListCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveFatTools()) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        }
        ASSERT_TRUE(MakePeerDisk(MediaTable[0], disk));
        const auto head = SerializeHeader(HeaderForMedia(MediaTable[0]));
        const auto sectors = ReadAll(disk);
        std::vector<std::uint8_t> bytes(head.size() + sectors.size());
        std::copy(head.begin(), head.end(), bytes.begin());
        std::copy(sectors.begin(), sectors.end(), bytes.begin() + head.size());
        WriteAll(image, bytes);
    }
    TempDir dir;
    const std::string disk = (dir / "disk.img").string();
    const std::string image = (dir / "disk.pld").string();
};

// Standard output holds exactly the lines the window's list memo gets for the same file.
TEST_F(ListCommand, ImagePrintsTheWindowsLines) {
    ScriptedPort port;
    ASSERT_TRUE(ListImageDirectory(image, port));
    const auto lines = port.TextsOf(ScriptedPort::Kind::ListLine);
    ASSERT_EQ(lines.size(), kPeerDiskEntries);

    const CliResult r = RunCli({"list", image});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Joined(lines));
    EXPECT_EQ(r.err, "");
}

// A bare sector image is a virtual drive: the drive listing, with "   <Dir>" for folders.
TEST_F(ListCommand, VirtualDriveAndDriveA) {
    const std::string expected = Joined(MdirLines(disk, "   <Dir>"));
    const CliResult byPath = RunCli({"list", disk});
    EXPECT_EQ(byPath.exitCode, 0) << byPath.err;
    EXPECT_EQ(byPath.out, expected);

    const CliResult byLetter =
        RunCli({"list", "a:"}, "export PELIDOR_DRIVE_A=" + Quote(disk) + ";");
    EXPECT_EQ(byLetter.exitCode, 0) << byLetter.err;
    EXPECT_EQ(byLetter.out, expected);
}

TEST_F(ListCommand, EmptyDiskPrintsNothingAndSucceeds) {
    ASSERT_TRUE(RunTool("mkfs.fat --invariant -C " + Quote((dir / "empty.img").string()) +
                        " 360 >/dev/null"));
    const CliResult r = RunCli({"list", (dir / "empty.img").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

struct FailCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // empty: the file is not created
    std::string message;              // after "pelidor-cli: "; "{path}" stands for the path
};

TEST_F(ListCommand, FailuresGoToStandardErrorWithStatus1) {
    const std::vector<FailCase> cases = {
        {"missing.pld", {}, "ERROR opening file  {path}"},
        {"short.pld", {1, 2, 3}, "This file does not appear to be a correct image file."},
        // A disk-sized file without a FAT boot sector is a virtual drive holding no
        // formatted disk.
        {"blank.img", std::vector<std::uint8_t>(368640, 0), "Cannot list {path} ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        if (!c.bytes.empty()) {
            WriteAll(path, c.bytes);
        }
        std::string message = c.message;
        if (const auto at = message.find("{path}"); at != std::string::npos) {
            message.replace(at, 6, path);
        }
        const CliResult r = RunCli({"list", path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("pelidor-cli: " + message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
    }
}

TEST(ListCommandUsage, MissingTargetIsWrongUsage) {
    EXPECT_EQ(RunCli({"list"}).exitCode, 2);
}

}  // namespace
}  // namespace pelidor::test
