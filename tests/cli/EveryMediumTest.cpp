// Every medium of the media table through pelidor-cli, each on a disk made by mkfs.fat or
// mformat as DOS and Windows made them: saved, listed (the tree mdir -/ shows), verified,
// converted back, formatted (fsck.fat -n clean, minfo's geometry), restored, as a virtual
// floppy and, as root, on a loop device. Then what must never happen: a save that keeps fewer
// sectors than the disk holds without saying so.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatDisks.h"
#include "FatTools.h"
#include "image/ImageHeader.h"
#include "drive/TestLoopDevice.h"
#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;

// The command that makes a freshly formatted disk of `media` at `path`: mformat's own formats
// where it has one, mkfs.fat with the DMF geometry (which mformat does not name) otherwise.
std::string MakeDiskCommand(const MediaEntry& media, const std::string& path) {
    const Geometry& g = media.DiskGeometry;
    if (g.sectorsPerTrack == 21) {
        return "mkfs.fat -C -g " + std::to_string(g.heads) + "/21 -s " +
               std::to_string(media.SectorsPerCluster) + " -r " +
               std::to_string(media.Fat.rootEntries) + " -M 0xF0 " + Quote(path) + " " +
               std::to_string(media.Bytes() / 1024) + " >/dev/null";
    }
    return "mformat -C -f " + std::to_string(media.Bytes() / 1024) + " -i " + Quote(path) + " ::";
}

// The paths of a `list --recursive` text, one a line before its first tab.
std::set<std::string> ListedPaths(const std::string& text) {
    std::set<std::string> paths;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        if (!line.empty()) {
            paths.insert(line.substr(0, line.find('\t')));
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return paths;
}

class EveryMedium : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!HaveFatTools() || !HaveProgram("mformat") || !HaveProgram("mmd") ||
            !HaveProgram("minfo") || !HaveProgram("fsck.fat")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, fsck.fat and mtools are needed");
        }
    }
    const MediaEntry& Media() const { return *MediaByCode(GetParam()); }

    // A disk of the medium holding a folder, a file in it and a file filling a few clusters.
    std::string MakeDisk(const std::string& name) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(RunTool(MakeDiskCommand(Media(), path))) << Media().MediaName;
        const std::string file = (dir / "notes.txt").string();
        WriteAll(file, std::vector<std::uint8_t>(5000, 'n'));
        EXPECT_TRUE(RunTool("mmd -i " + Quote(path) + " ::/DOCS"));
        EXPECT_TRUE(RunTool("mcopy -i " + Quote(path) + " " + Quote(file) + " ::/DOCS/NOTES.TXT"));
        EXPECT_TRUE(RunTool("mcopy -i " + Quote(path) + " " + Quote(file) + " ::/README.TXT"));
        return path;
    }

    TempDir dir;
};

TEST_P(EveryMedium, SavedListedVerifiedFormattedAndRestored) {
    const MediaEntry& media = Media();
    const std::string disk = MakeDisk("disk.img");
    ASSERT_EQ(fs::file_size(disk), media.Bytes());
    const auto diskBytes = ReadAll(disk);

    // drives: the virtual floppy holds this medium.
    CliResult r = RunCli({"save", disk, (dir / "disk.pld").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(media.MediaName) + ": " + std::to_string(media.SectorCount) +
                         " sectors saved to " + (dir / "disk.pld").string() + ", 0 unreadable\n");
    const auto image = ReadAll(dir / "disk.pld");
    const auto header = ParseHeader(image);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->MediaCode, media.MediaCode);
    EXPECT_EQ(header->MediaNameText(), media.MediaName);
    EXPECT_EQ(header->SectorCount, media.SectorCount);
    ASSERT_GE(image.size(), kHeaderSize + media.Bytes());
    EXPECT_TRUE(std::equal(diskBytes.begin(), diskBytes.end(), image.begin() + kHeaderSize));

    // The tree mdir -/ shows, from the image and from the drive.
    std::set<std::string> peer;
    for (const auto& [path, entry] : PeerTree(disk, nullptr)) {
        peer.insert(path);
    }
    ASSERT_FALSE(peer.empty());
    for (const std::string& source : {(dir / "disk.pld").string(), disk}) {
        r = RunCli({"list", source, "--recursive"});
        ASSERT_EQ(r.exitCode, 0) << source << r.err;
        EXPECT_EQ(ListedPaths(r.out), peer) << source << "\n" << r.out;
    }

    r = RunCli({"verify", (dir / "disk.pld").string(), disk});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    r = RunCli({"convert", (dir / "disk.pld").string(), (dir / "back.img").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "back.img"), diskBytes);
    r = RunCli({"extract", (dir / "disk.pld").string(), (dir / "out").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir / "out" / "DOCS" / "NOTES.TXT"), 5000u);

    // A blank virtual floppy of the size: formatted as the medium, then restored.
    const std::string blank = (dir / "blank.img").string();
    WriteAll(blank, std::vector<std::uint8_t>(media.Bytes(), 0));
    r = RunCli({"format", blank, "--yes", "--label", "FRESH"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(RunTool("fsck.fat -n " + Quote(blank) + " >/dev/null"));
    std::string info;
    ASSERT_TRUE(RunTool("minfo -i " + Quote(blank) + " ::", &info));
    const Geometry& g = media.DiskGeometry;
    EXPECT_NE(info.find("sectors per track: " + std::to_string(g.sectorsPerTrack) + "\n"),
              std::string::npos) << info;
    EXPECT_NE(info.find("heads: " + std::to_string(g.heads) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("cylinders: " + std::to_string(g.cylinders) + "\n"), std::string::npos)
        << info;
    r = RunCli({"restore", (dir / "disk.pld").string(), blank, "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(blank), diskBytes);

    // The same disk as a block device.
    LoopDevice loop(disk);
    if (loop.path().empty()) {
        PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
        GTEST_SKIP() << "no loop device (root only)";
    }
    r = RunCli({"save", loop.path(), (dir / "loop.pld").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadAll(dir / "loop.pld").size(), image.size());
    r = RunCli({"verify", (dir / "disk.pld").string(), loop.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    r = RunCli({"list", loop.path(), "--recursive"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListedPaths(r.out), peer);
    r = RunCli({"format", loop.path(), "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(RunTool("fsck.fat -n " + Quote(disk) + " >/dev/null"));
    r = RunCli({"restore", (dir / "disk.pld").string(), loop.path(), "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(disk), diskBytes);
}

INSTANTIATE_TEST_SUITE_P(Media, EveryMedium, ::testing::Range(1, 11),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = MediaByCode(info.param)->OptionName;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return "M" + name;
                         });

// A DMF disk (3,360 sectors) named as a 1.44MB (2,880): the save is refused naming both sizes,
// unless --force, which warns; a save never leaves its last 480 sectors out in silence.
TEST(FewerSectors, AForcedSmallerMediumWarnsAndOtherwiseIsRefused) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    TempDir dir;
    const MediaEntry& dmf = *MediaByOptionName("1.68M");
    const MediaEntry& small = DefaultMedia();
    const std::string disk = (dir / "dmf.img").string();
    ASSERT_TRUE(RunTool(MakeDiskCommand(dmf, disk)));
    const std::string sizes = "holds " + std::to_string(dmf.Bytes()) + " bytes (" +
                              std::to_string(dmf.SectorCount) + " sectors), more than the " +
                              std::to_string(small.Bytes()) + " bytes (" +
                              std::to_string(small.SectorCount) + " sectors) of a " +
                              small.MediaName;
    std::vector<std::string> drives{disk};
    LoopDevice loop(disk);
    if (!loop.path().empty()) {
        drives.push_back(loop.path());
    }
    for (const std::string& drive : drives) {
        SCOPED_TRACE(drive);
        const std::string out = (dir / "out.pld").string();
        CliResult r = RunCli({"save", drive, out, "--media", small.OptionName});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(sizes), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));

        r = RunCli({"save", drive, out, "--media", small.OptionName, "--force"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Warning: The disk in"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(sizes), std::string::npos) << r.err;
        EXPECT_EQ(fs::file_size(out), kHeaderSize + small.Bytes());
        fs::remove(out);

        r = RunCli({"rescue", drive, out, "--media", small.OptionName});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(sizes), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));

        // Without --media the disk's own geometry holds: all of it is saved.
        r = RunCli({"save", drive, out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(fs::file_size(out), kHeaderSize + dmf.Bytes());
        fs::remove(out);
    }
    if (loop.path().empty()) {
        PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
    }
}

// A DOS 1.x disk has no parameter block: its first FAT's media byte (FE) and its size (160KB)
// say what it is.
TEST(FewerSectors, ADos1DiskWithoutParameterBlockIsKnownByItsFat) {
    if (!HaveFatTools() || !HaveProgram("mformat")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mtools is needed");
    }
    TempDir dir;
    const MediaEntry& media = *MediaByOptionName("160K");
    const std::string disk = (dir / "dos1.img").string();
    ASSERT_TRUE(RunTool(MakeDiskCommand(media, disk)));
    auto bytes = ReadAll(disk);
    std::fill(bytes.begin() + 11, bytes.begin() + 62, std::uint8_t{0});  // no BPB
    WriteAll(disk, bytes);
    ASSERT_EQ(bytes[kSectorSize], 0xFE);

    const std::string out = (dir / "dos1.pld").string();
    CliResult r = RunCli({"save", disk, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(':')), media.MediaName);
    const auto header = ParseHeader(ReadAll(out));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->MediaCode, media.MediaCode);
    r = RunCli({"drives"}, "PELIDOR_DRIVE_A=" + Quote(disk) + " ");
    EXPECT_NE(r.out.find(media.MediaName), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace pelidor::test
