#include "drive/PosixPlatform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/TempDir.h"
#include "drive/TestLoopDevice.h"
#include "drive/DriveFileSearch.h"
#include "drive/SimulatedDisk.h"
#include "support/Skips.h"

namespace pelidor::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

void MakeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
}

// A /sys tree as the kernel lays it out for a USB floppy drive (interface class 08,
// subclass 04) and for a USB stick (subclass 06); only the floppy may become a drive.
TEST(PosixDrives, FindsUsbFloppyDrivesBySubclass) {
    TempDir tmp;
    const fs::path sys = tmp.path() / "sys";
    auto addDisk = [&](const std::string& name, const std::string& port,
                       const std::string& subclass) {
        const fs::path iface = sys / "devices/pci0000:00/usb1" / port / (port + ":1.0");
        MakeFile(iface / "bInterfaceClass", "08");
        MakeFile(iface / "bInterfaceSubClass", subclass);
        const fs::path lun = iface / "host2/target2:0:0/2:0:0:0";
        fs::create_directories(lun);
        fs::create_directories(sys / "block" / name);
        fs::create_directory_symlink(lun, sys / "block" / name / "device");
    };
    addDisk("sdc", "1-3", "04");
    addDisk("sda", "1-1", "06");
    addDisk("sdb", "1-2", "04");
    fs::create_directories(sys / "block/loop0");
    EXPECT_EQ(FindUsbFloppyDevices(sys, "/dev"),
              (std::vector<std::string>{"/dev/sdb", "/dev/sdc"}));
    EXPECT_TRUE(FindUsbFloppyDevices(tmp.path() / "nothing", "/dev").empty());
}

TEST(PosixDrives, EnvironmentChoosesTheDrivesAndThePlatformId) {
    TempDir tmp;
    ScopedEnv a("PELIDOR_DRIVE_A", (tmp / "a.img").string());
    ScopedEnv b("PELIDOR_DRIVE_B", (tmp / "b.img").string());
    PosixPlatform p;
    EXPECT_EQ(p.DriveDevicePath(0), (tmp / "a.img").string());
    EXPECT_EQ(p.DriveDevicePath(1), (tmp / "b.img").string());
    EXPECT_TRUE(p.DriveBPresent());
    EXPECT_EQ(p.PlatformId(), 2);
    {
        ScopedEnv id("PELIDOR_PLATFORM_ID", "1");
        EXPECT_EQ(p.PlatformId(), 1);
    }
    ScopedEnv bad("PELIDOR_PLATFORM_ID", "7");
    EXPECT_EQ(p.PlatformId(), 2);
}

struct MkfsCase {
    int kilobytes;
    int mediaCode;
    std::int64_t dataBytes;
};

// mkfs.fat -C makes the standard DOS geometry for each of the four floppy sizes.
TEST(PosixPlatform, DiskSizeOfEachMediumMadeByMkfs) {
    if (!test::HaveProgram("mkfs.fat")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat is needed");
    }
    const MkfsCase cases[] = {
        {1440, 1, 1457664}, {1200, 2, 1213952}, {720, 3, 730112}, {360, 4, 362496}};
    for (const auto& c : cases) {
        TempDir tmp;
        const auto image = tmp / "disk.img";
        ASSERT_EQ(test::RunCommand("mkfs.fat -C '" + image.string() + "' " +
                                   std::to_string(c.kilobytes) + " >/dev/null"),
                  0);
        ScopedEnv a("PELIDOR_DRIVE_A", image.string());
        PosixPlatform p;
        OsError error;
        const auto size = p.GetDiskSize(0, &error);
        ASSERT_TRUE(size) << c.kilobytes << ": " << error.message;
        EXPECT_EQ(*size, c.dataBytes) << c.kilobytes;
    }
}

TEST(PosixPlatform, FailuresCarryTheirKind) {
    TempDir tmp;
    OsError error;
    EXPECT_FALSE(OpenPathDrive((tmp / "missing.img").string(), false, &error));
    EXPECT_EQ(error.kind, OsErrorKind::kNoDrive);

    test::WriteAll(tmp / "odd.img", std::vector<std::uint8_t>(1000, 0));
    EXPECT_FALSE(OpenPathDrive((tmp / "odd.img").string(), false, &error));
    EXPECT_EQ(error.kind, OsErrorKind::kNotADisk);
    EXPECT_NE(error.message.find("1000 bytes"), std::string::npos);

    EXPECT_FALSE(OpenPathDrive(tmp.path().string(), false, &error));
    EXPECT_EQ(error.kind, OsErrorKind::kNotADisk);

    // A floppy-sized file of zeros: opened, but no formatted disk.
    test::WriteAll(tmp / "blank.img", std::vector<std::uint8_t>(737280, 0));
    ScopedEnv a("PELIDOR_DRIVE_A", (tmp / "blank.img").string());
    PosixPlatform p;
    EXPECT_FALSE(p.GetDiskSize(0, &error));
    EXPECT_EQ(error.kind, OsErrorKind::kNotFormatted);
}

// A file without a write bit is a write-protected disk whoever opens it: root too, who may
// write any file.
TEST(PosixPlatform, ReadOnlyImageIsAWriteProtectedDisk) {
    TempDir tmp;
    const auto image = tmp / "ro.img";
    test::WriteAll(image, FormattedFloppyImage(MediaTable[3]));
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    OsError error;
    auto drive = OpenPathDrive(image.string(), true, &error);
    ASSERT_TRUE(drive) << error.message;
    std::vector<std::uint8_t> sector(512, 0xAA);
    EXPECT_EQ(drive->Read(sector.data(), sector.size()), 512);
    ASSERT_TRUE(drive->Seek(0));
    EXPECT_EQ(drive->Write(sector.data(), sector.size()), -1);
    EXPECT_EQ(drive->LastError().kind, OsErrorKind::kWriteProtected);
    EXPECT_EQ(drive->LastError().dosCode, 0);
    EXPECT_EQ(drive->LastError().message, "the image file is read-only");
    drive.reset();
    EXPECT_EQ(test::ReadAll(image), FormattedFloppyImage(MediaTable[3]));
}

// losetup's view of a loop device: /sys/block/loopN/loop/backing_file names its file. The
// same file reached by another name is still found; another file of the same name is not.
TEST(PosixPlatform, FindsTheLoopDeviceSetUpOnAFile) {
    TempDir tmp;
    const auto file = tmp / "floppy.img";
    const auto other = tmp / "other" / "floppy.img";
    test::WriteAll(file, std::vector<std::uint8_t>(737280, 0));
    fs::create_directories(other.parent_path());
    test::WriteAll(other, std::vector<std::uint8_t>(737280, 0));
    fs::create_symlink(file, tmp / "link.img");
    const fs::path sys = tmp / "sys";
    MakeFile(sys / "block/loop0/loop/backing_file", other.string());
    MakeFile(sys / "block/loop7/loop/backing_file", file.string());
    fs::create_directories(sys / "block/loop3");  // a loop device with nothing set up
    MakeFile(sys / "block/sda/loop/backing_file", file.string());  // not a loop device
    EXPECT_EQ(LoopDeviceOnFile(file.string(), sys), "/dev/loop7");
    EXPECT_EQ(LoopDeviceOnFile((tmp / "link.img").string(), sys), "/dev/loop7");
    fs::remove(sys / "block/loop7/loop/backing_file");
    EXPECT_EQ(LoopDeviceOnFile(file.string(), sys), "");
    EXPECT_EQ(LoopDeviceOnFile((tmp / "missing.img").string(), sys), "");
}

// A regular file's size is the medium's size; a file is read through the cache as it is.
TEST(PosixPlatform, FileDriveReportsItsSizeAndNoUnbufferedReads) {
    TempDir tmp;
    const auto image = tmp / "disk.img";
    test::WriteAll(image, FormattedFloppyImage(MediaTable[1]));
    auto drive = OpenPathDrive(image.string(), false, nullptr);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->MediumBytes(), std::optional<std::uint64_t>(MediaTable[1].Bytes()));
    EXPECT_FALSE(drive->HasUnbufferedReads());
}

TEST(PosixPlatform, WritesReachTheFileAndShortReadsAtTheEnd) {
    TempDir tmp;
    const auto image = tmp / "rw.img";
    test::WriteAll(image, FormattedFloppyImage(MediaTable[3]));
    auto drive = OpenPathDrive(image.string(), true, nullptr);
    ASSERT_TRUE(drive);
    std::vector<std::uint8_t> data(1024, 0x5A);
    ASSERT_TRUE(drive->Seek(719 * 512));
    EXPECT_EQ(drive->Write(data.data(), data.size()), 512);  // only one sector is left
    ASSERT_TRUE(drive->Seek(719 * 512));
    std::vector<std::uint8_t> back(1024, 0);
    EXPECT_EQ(drive->Read(back.data(), back.size()), 512);
    EXPECT_EQ(drive->Read(back.data(), back.size()), 0);
    EXPECT_EQ(test::ReadAll(image).back(), 0x5A);
}

using test::LoopDevice;

TEST(PosixPlatform, LoopDevices) {
    PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
    TempDir tmp;
    const auto image = tmp / "loop.img";
    test::WriteAll(image, FormattedFloppyImage(MediaTable[2]));
    {
        LoopDevice loop(image, false);
        if (loop.path().empty()) {
            GTEST_SKIP() << "no free loop device";
        }
        ScopedEnv a("PELIDOR_DRIVE_A", loop.path());
        PosixPlatform p;
        OsError error;
        const auto size = p.GetDiskSize(0, &error);
        ASSERT_TRUE(size) << error.message;
        EXPECT_EQ(*size, 730112);
        auto drive = p.OpenRawDrive(0, true, &error);
        ASSERT_TRUE(drive) << error.message;
        std::vector<std::uint8_t> data(512, 0x77);
        ASSERT_TRUE(drive->Seek(100 * 512));
        EXPECT_EQ(drive->Write(data.data(), data.size()), 512);
        // A second opener for writing is refused while this one holds the device.
        OsError busy;
        EXPECT_FALSE(p.OpenRawDrive(0, true, &busy));
        EXPECT_EQ(busy.kind, OsErrorKind::kBusy);
    }
    EXPECT_EQ(test::ReadAll(image)[100 * 512], 0x77);
    {
        LoopDevice loop(image, true);
        ASSERT_FALSE(loop.path().empty());
        OsError error;
        auto drive = OpenPathDrive(loop.path(), true, &error);
        ASSERT_TRUE(drive) << error.message;
        std::vector<std::uint8_t> data(512, 0x11);
        ASSERT_TRUE(drive->Seek(0));
        EXPECT_EQ(drive->Write(data.data(), data.size()), -1);
        EXPECT_EQ(drive->LastError().dosCode, 0) << drive->LastError().message;
    }
    EXPECT_EQ(test::ReadAll(image)[0], 0xEB);
}

// A disk whose every sector holds its number and a pattern, so a sector out of place shows.
std::vector<std::uint8_t> PatternDisk(const MediaEntry& media) {
    std::vector<std::uint8_t> bytes(media.Bytes());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i / 512) * 13 + i % 251);
    }
    return bytes;
}

// The unbuffered reads (O_DIRECT, 512-byte requests) of a block device deliver the bytes the
// buffered ones do, wherever the caller's buffer lies, and the size comes from the device.
TEST(PosixPlatform, UnbufferedReadsOfALoopDeviceDeliverTheRightBytes) {
    PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
    TempDir tmp;
    const auto image = tmp / "pattern.img";
    const auto bytes = PatternDisk(MediaTable[0]);
    test::WriteAll(image, bytes);
    LoopDevice loop(image, false);
    if (loop.path().empty()) {
        GTEST_SKIP() << "no free loop device";
    }
    OsError error;
    auto drive = OpenPathDrive(loop.path(), false, &error);
    ASSERT_TRUE(drive) << error.message;
    EXPECT_TRUE(drive->HasUnbufferedReads());
    EXPECT_EQ(drive->MediumBytes(), std::optional<std::uint64_t>(bytes.size()));
    // One byte past a page boundary: O_DIRECT itself would refuse such a buffer.
    std::vector<std::uint8_t> buffer(4096 + 1 + 512);
    std::uint8_t* odd = buffer.data() + 1;
    for (std::uint64_t sector : {0ull, 7ull, 8ull, 101ull, 2879ull}) {
        SCOPED_TRACE(sector);
        ASSERT_EQ(drive->ReadSectorUnbuffered(sector * 512, odd), 512) << drive->LastError().message;
        EXPECT_TRUE(std::equal(odd, odd + 512, bytes.begin() + static_cast<long>(sector * 512)));
    }
    EXPECT_EQ(drive->ReadSectorUnbuffered(2880 * 512, odd), 0);  // the end of the medium
    // A run of sectors, straight through the file descriptor's function.
    const int fd = ::open(loop.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> run(9 * 512 + 1);
    EXPECT_EQ(ReadUnbuffered(fd, 95 * 512, run.data() + 1, 9 * 512, &error), 9 * 512);
    EXPECT_TRUE(std::equal(run.begin() + 1, run.end(), bytes.begin() + 95 * 512));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);  // the position did not move
    // The descriptor reads through the cache again afterwards.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_DIRECT, 0);
    ::close(fd);
}

// The file behind a loop device is that device's medium: it is not written under it.
TEST(PosixPlatform, FileBehindALoopDeviceIsBusyForWriting) {
    PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
    TempDir tmp;
    const auto image = tmp / "backing.img";
    test::WriteAll(image, FormattedFloppyImage(MediaTable[2]));
    LoopDevice loop(image, false);
    if (loop.path().empty()) {
        GTEST_SKIP() << "no free loop device";
    }
    OsError error;
    EXPECT_FALSE(OpenPathDrive(image.string(), true, &error));
    EXPECT_EQ(error.kind, OsErrorKind::kBusy);
    EXPECT_NE(error.message.find("the device is in use (is the disk mounted?)"),
              std::string::npos);
    EXPECT_NE(error.message.find(loop.path()), std::string::npos) << error.message;
    EXPECT_TRUE(OpenPathDrive(image.string(), false, &error)) << "reading stays allowed";
}

}  // namespace
}  // namespace pelidor::platform
