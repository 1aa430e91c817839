// pelidor-cli save, restore and format where the drive itself says no or is not what it seems:
// read-only virtual floppies, files behind loop devices, mounted and read-only block devices,
// devices larger than the medium their boot sector names. Virtual drives are floppy image
// files; the block devices are loop devices (root only).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "CliRunner.h"
#include "image/ImageHeader.h"
#include "drive/TestLoopDevice.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

namespace fs = std::filesystem;
using test::LoopDevice;
using test::RunCli;
using test::TempDir;

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class DeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("mcopy")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        }
    }
    // A FAT12 floppy image of `kilobytes` with one file on it.
    fs::path MakeFloppy(const std::string& name, int kilobytes) {
        const auto path = dir / name;
        EXPECT_EQ(test::RunCommand("mkfs.fat -C " + Quoted(path) + " " +
                                   std::to_string(kilobytes) + " >/dev/null"),
                  0);
        const auto src = dir / "README.TXT";
        test::WriteAll(src, std::vector<std::uint8_t>(3000, 'r'));
        EXPECT_EQ(test::RunCommand("mcopy -i " + Quoted(path) + " " + Quoted(src) + " ::/"), 0);
        return path;
    }
    // An image file of the 1.44MB medium whose header gives `sectors` sectors, and holds them.
    fs::path MakeImage(const std::string& name, std::uint16_t sectors) {
        auto header = HeaderForMedia(MediaTable[0]);
        header.SectorCount = sectors;
        const auto h = SerializeHeader(header);
        std::vector<std::uint8_t> bytes(h.begin(), h.end());
        bytes.resize(bytes.size() + std::size_t{sectors} * kSectorSize, 0xE5);
        const auto path = dir / name;
        test::WriteAll(path, bytes);
        return path;
    }

    TempDir dir;
};

// An image's sector count must be the medium's: one sector would overwrite the boot sector
// and call the disk restored; 65,535 would run 32 MB past the medium of a larger device.
TEST_F(DeviceCommands, RestoreRefusesAnImageOfAnotherSectorCount) {
    const auto target = MakeFloppy("target.img", 1440);
    const auto before = test::ReadAll(target);
    // Refused before the restore question, naming both.
    const std::string refusal = "pelidor-cli: Target disk is not the same format as image file.";
    for (std::uint16_t sectors : {std::uint16_t{1}, std::uint16_t{2881}}) {
        SCOPED_TRACE(sectors);
        const auto image = MakeImage("short.pld", sectors);
        const auto r = RunCli({"restore", image.string(), target.string(), "--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, refusal + " The disk in " + target.string() +
                             " is a 1.44MB 3.5 Disk of 2880 sectors; " + image.string() +
                             " holds a 1.44MB 3.5 Disk of " + std::to_string(sectors) +
                             (sectors == 1 ? " sector.\n" : " sectors.\n"));
        EXPECT_EQ(test::ReadAll(target), before);
    }

    // A USB stick holding a floppy's file system: the boot sector says 1.44MB, the device is
    // 32 MB.
    auto stickBytes = before;
    stickBytes.resize(32u << 20, 0x33);
    const auto stick = dir / "stick.img";
    test::WriteAll(stick, stickBytes);
    LoopDevice loop(stick);
    if (loop.path().empty()) {
        PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
        GTEST_SKIP() << "no free loop device";
    }
    const auto big = MakeImage("big.pld", 65535);
    const auto r = RunCli({"restore", big.string(), loop.path(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("THIS WILL WRITE"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadAll(stick), stickBytes);
}

// No write bit: a write-protected disk, whoever runs the program (these tests run as root
// on the build machine, who could write it).
TEST_F(DeviceCommands, VirtualFloppyWithoutWriteBitIsWriteProtected) {
    const auto source = MakeFloppy("source.img", 720);
    const auto image = dir / "disk.pld";
    ASSERT_EQ(RunCli({"save", source.string(), image.string()}).exitCode, 0);
    const auto target = MakeFloppy("target.img", 720);
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = test::ReadAll(target);

    // Nothing reached the disk: the restore failed, exit 1, not "done with sectors lost".
    auto r = RunCli({"restore", image.string(), target.string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pelidor-cli: Disk is write protected."), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadAll(target), before);

    r = RunCli({"format", target.string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The disk is write protected."), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadAll(target), before);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// A 1.44MB virtual floppy whose boot sector says 720KB is saved whole, as the 1.44MB disk the
// device is, with a warning that the boot sector says less; a 720KB image is not restored to
// it, as to any disk of another medium.
TEST_F(DeviceCommands, SaveAndRestoreWarnWhenTheBootSectorAndTheDeviceDisagree) {
    const auto plain = MakeFloppy("plain.img", 720);
    auto r = RunCli({"save", plain.string(), (dir / "plain.pld").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const auto grown = MakeFloppy("grown.img", 720);
    fs::resize_file(grown, MediaTable[0].Bytes());
    const auto image = dir / "grown.pld";
    r = RunCli({"save", grown.string(), image.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "pelidor-cli: Warning: the boot sector of the disk in " + grown.string() +
                  " gives 737280 bytes, but the " + grown.string() +
                  " holds 1474560 bytes; the image holds 2880 sectors, those of a 1.44MB 3.5 "
                  "Disk.\n");
    EXPECT_EQ(fs::file_size(image), 22u + 2880 * 512);

    const auto device = test::ReadAll(grown);
    r = RunCli({"restore", (dir / "plain.pld").string(), grown.string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Target disk is not the same format as image file."), std::string::npos)
        << r.err;
    EXPECT_EQ(test::ReadAll(grown), device);
    r = RunCli({"restore", image.string(), grown.string(), "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("leaves the rest"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadAll(grown), device);

    // The same on a block device larger than its medium (the size comes from the device).
    LoopDevice loop(grown);
    if (loop.path().empty()) {
        PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
        GTEST_SKIP() << "no free loop device";
    }
    r = RunCli({"save", loop.path(), image.string(), "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("holds 1474560 bytes"), std::string::npos) << r.err;
}

// A format of another medium than the drive's size is refused before the question.
TEST_F(DeviceCommands, FormatRefusesAnotherMediumOrABadLabelBeforeAsking) {
    const auto target = MakeFloppy("target.img", 1440);
    const auto before = test::ReadAll(target);
    auto r = RunCli({"format", target.string(), "--media", "720K"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pelidor-cli: Drive A: (" + target.string() +
                         ") holds 1474560 bytes, not the 737280 of a 720KB 3.5 Disk: it can only "
                         "be formatted as the medium of its own size.\n");
    EXPECT_EQ(test::ReadAll(target), before);

    // So is a label the disk cannot hold (fsck.fat calls a label beyond ASCII invalid).
    r = RunCli({"format", target.string(), "--label", "\xC3\x84rger"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pelidor-cli: A volume label cannot hold the character \"\xC3\x84\": only "
                     "ASCII characters are read back alike by every system.\n");
    EXPECT_EQ(test::ReadAll(target), before);

    // Without --media a file's own size chooses the medium, whatever its boot sector says.
    const auto grown = MakeFloppy("grown.img", 720);
    fs::resize_file(grown, MediaTable[0].Bytes());
    r = RunCli({"format", grown.string(), "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1.44MB 3.5 Disk"), std::string::npos) << r.err;
    const auto formatted = test::ReadAll(grown);
    EXPECT_EQ(formatted[19] | (formatted[20] << 8), 2880);
}

// Writing the file behind a loop device would change the medium under the device (and
// under whatever has it mounted): refused as a busy device, like a mounted one.
TEST_F(DeviceCommands, FileBehindALoopDeviceAndAClaimedDeviceAreBusy) {
    const auto source = MakeFloppy("source.img", 720);
    const auto image = dir / "disk.pld";
    ASSERT_EQ(RunCli({"save", source.string(), image.string()}).exitCode, 0);
    const auto target = MakeFloppy("target.img", 720);
    LoopDevice loop(target);
    if (loop.path().empty()) {
        PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
        GTEST_SKIP() << "no free loop device";
    }
    const auto before = test::ReadAll(target);
    const std::string busy = "the device is in use (is the disk mounted?)";
    auto r = RunCli({"restore", image.string(), target.string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(busy), std::string::npos) << r.err;
    r = RunCli({"format", target.string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(busy), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadAll(target), before);

    // A mount claims its block device exclusively; this test claims it the same way.
#ifndef _WIN32
    const int held = ::open(loop.path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(held, 0);
    r = RunCli({"restore", image.string(), loop.path(), "--yes"});
    const auto f = RunCli({"format", loop.path(), "--yes"});
    ::close(held);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(busy), std::string::npos) << r.err;
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_NE(f.err.find(busy), std::string::npos) << f.err;
    EXPECT_EQ(test::ReadAll(target), before);
#endif
}

// A read-only block device (losetup -r): "Disk is write protected." on the raw path too.
TEST_F(DeviceCommands, ReadOnlyBlockDeviceIsWriteProtected) {
    const auto source = MakeFloppy("source.img", 360);
    const auto image = dir / "disk.pld";
    ASSERT_EQ(RunCli({"save", source.string(), image.string()}).exitCode, 0);
    const auto target = MakeFloppy("target.img", 360);
    LoopDevice loop(target, true);
    if (loop.path().empty()) {
        PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
        GTEST_SKIP() << "no free loop device";
    }
    const auto before = test::ReadAll(target);
    auto r = RunCli({"restore", image.string(), loop.path(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pelidor-cli: Disk is write protected."), std::string::npos) << r.err;
    r = RunCli({"format", loop.path(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The disk is write protected."), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadAll(target), before);
}

}  // namespace
}  // namespace pelidor
