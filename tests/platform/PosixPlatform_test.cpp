/*
 * Runs the drive layer against real files and a made-up /sys tree: finding and choosing drives,
 * disk sizes, error kinds, write protection and transfers at the end of a disk. The disk tests put
 * an image in a TempDir, then either open it by path or point PELIDOR_DRIVE_A at it and go through
 * PosixPlatform. GetDiskSize counts drives from 1, while DriveDevicePath and OpenRawDrive count
 * from 0. Tests that need mkfs.fat or loop devices are skipped where these cannot be had.
 */
#include "platform/PosixPlatform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/TempDir.h"
#include "platform/FatBootSector.h"
#include "platform/SimulatedDisk.h"

namespace pelidor::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned. The name is kept as a pointer only, so it must outlive the object, as a string
    // literal does.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // An empty old_ means the variable was not set at all, so it is removed again and not left
        // behind as an empty string.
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

// Ends the text with a newline, as sysfs attributes do, so code that reads a class back has to
// allow for it.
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
        // The link leads to the LUN folder, three levels below the interface folder, so the class
        // files are not in the link's target but above it.
        fs::create_directory_symlink(lun, sys / "block" / name / "device");
    };
    // sdc is added before sdb, yet the expected list starts with sdb: the result must be in name
    // order, however the folder is listed.
    addDisk("sdc", "1-3", "04");
    addDisk("sda", "1-1", "06");
    addDisk("sdb", "1-2", "04");
    // An entry without a device link must simply be passed over.
    fs::create_directories(sys / "block/loop0");
    EXPECT_EQ(FindUsbFloppyDevices(sys, "/dev"),
              (std::vector<std::string>{"/dev/sdb", "/dev/sdc"}));
    // A missing /sys tree means no drives; it is not an error.
    EXPECT_TRUE(FindUsbFloppyDevices(tmp.path() / "nothing", "/dev").empty());
}

TEST(PosixDrives, EnvironmentChoosesTheDrivesAndThePlatformId) {
    TempDir tmp;
    // Neither image is ever created. The paths come back just as the environment gives them, and
    // drive B counts as present although b.img does not exist.
    ScopedEnv a("PELIDOR_DRIVE_A", (tmp / "a.img").string());
    ScopedEnv b("PELIDOR_DRIVE_B", (tmp / "b.img").string());
    PosixPlatform p;
    EXPECT_EQ(p.DriveDevicePath(0), (tmp / "a.img").string());
    EXPECT_EQ(p.DriveDevicePath(1), (tmp / "b.img").string());
    EXPECT_TRUE(p.DriveBPresent());
    EXPECT_EQ(p.PlatformId(), 2);
    {
        ScopedEnv id("PELIDOR_PLATFORM_ID", "1");
        // p was made before this variable was set, so the id cannot be fixed at construction.
        EXPECT_EQ(p.PlatformId(), 1);
    }
    ScopedEnv bad("PELIDOR_PLATFORM_ID", "7");
    // 7 is not accepted as an id and gives the same 2 as an unset variable.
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
        GTEST_SKIP() << "mkfs.fat is needed";
    }
    // The data sizes leave out the system area. For 1440 KB, 1474560 bytes less one boot sector,
    // two FATs of 9 sectors and 14 sectors of root directory (33 * 512 = 16896) gives 1457664.
    const MkfsCase cases[] = {
        {1440, 1, 1457664}, {1200, 2, 1213952}, {720, 3, 730112}, {360, 4, 362496}};
    for (const auto& c : cases) {
        // A new folder for each size, so that disk.img does not exist yet when mkfs.fat -C creates
        // it.
        TempDir tmp;
        const auto image = tmp / "disk.img";
        ASSERT_EQ(test::RunCommand("mkfs.fat -C '" + image.string() + "' " +
                                   std::to_string(c.kilobytes) + " >/dev/null"),
                  0);
        ScopedEnv a("PELIDOR_DRIVE_A", image.string());
        PosixPlatform p;
        OsError error;
        const auto size = p.GetDiskSize(1, &error);
        ASSERT_TRUE(size) << c.kilobytes << ": " << error.message;
        EXPECT_EQ(*size, c.dataBytes) << c.kilobytes;
    }
}

TEST(PosixPlatform, FailuresCarryTheirKind) {
    TempDir tmp;
    // Shared by all the checks below, so each one relies on the failing call just before it having
    // replaced the kind.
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
    EXPECT_FALSE(p.GetDiskSize(1, &error));
    EXPECT_EQ(error.kind, OsErrorKind::kNotFormatted);
}

TEST(PosixPlatform, ReadOnlyImageIsAWriteProtectedDisk) {
    TempDir tmp;
    const auto image = tmp / "ro.img";
    test::WriteAll(image, FormattedFloppyImage(MediaTable[3]));
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read);
    if (::geteuid() == 0) {
        // root may write any file; take the write permission away with chattr instead.
        if (test::RunCommand("chattr +i '" + image.string() + "' 2>/dev/null") != 0) {
            GTEST_SKIP() << "root ignores file modes and chattr +i is not available here";
        }
    }
    OsError error;
    // Opening for writing must succeed even though the file is read-only; the refusal is due at
    // the first Write, and reading works until then and after.
    auto drive = OpenPathDrive(image.string(), true, &error);
    ASSERT_TRUE(drive) << error.message;
    std::vector<std::uint8_t> sector(512, 0xAA);
    EXPECT_EQ(drive->Read(sector.data(), sector.size()), 512);
    EXPECT_EQ(drive->Write(sector.data(), sector.size()), -1);
    EXPECT_EQ(drive->LastError().kind, OsErrorKind::kWriteProtected);
    // Zero is the code that goes with write protection here, not a sign of success, so a caller
    // has to look at the kind or at the -1 from Write.
    EXPECT_EQ(drive->LastError().dosCode, 0);
    EXPECT_EQ(drive->LastError().message, "the image file is read-only");
    // The drive is closed before the immutable flag is taken off. With the flag still set, TempDir
    // could not delete the file. For an ordinary user chattr fails, which does no harm, so its
    // result is ignored.
    drive.reset();
    test::RunCommand("chattr -i '" + image.string() + "' 2>/dev/null");
    EXPECT_EQ(test::ReadAll(image), FormattedFloppyImage(MediaTable[3]));
}

TEST(PosixPlatform, WritesReachTheFileAndShortReadsAtTheEnd) {
    TempDir tmp;
    const auto image = tmp / "rw.img";
    test::WriteAll(image, FormattedFloppyImage(MediaTable[3]));
    auto drive = OpenPathDrive(image.string(), true, nullptr);
    ASSERT_TRUE(drive);
    std::vector<std::uint8_t> data(1024, 0x5A);
    // Sector 719 is the last of 720, so 1024 bytes from 719 * 512 = 368128 would run 512 bytes
    // past the end at 368640.
    ASSERT_TRUE(drive->Seek(719 * 512));
    EXPECT_EQ(drive->Write(data.data(), data.size()), 512);  // only one sector is left
    ASSERT_TRUE(drive->Seek(719 * 512));
    std::vector<std::uint8_t> back(1024, 0);
    EXPECT_EQ(drive->Read(back.data(), back.size()), 512);
    // At the end of the disk a read gives 0 and not -1, so callers can tell the end from a
    // failure.
    EXPECT_EQ(drive->Read(back.data(), back.size()), 0);
    // The drive is still open here, so the bytes must be visible in the file without waiting for a
    // close.
    EXPECT_EQ(test::ReadAll(image).back(), 0x5A);
}

// Loop devices are real block devices: the same code as /dev/fd0.
class LoopDevice {
public:
    // losetup -f --show attaches the first free device and prints its name, which is read back
    // through the pipe. On failure path_ stays empty, and that is what the tests check for.
    LoopDevice(const fs::path& image, bool readOnly) {
        const std::string cmd = std::string("losetup -f --show ") + (readOnly ? "-r " : "") +
                                "'" + image.string() + "' 2>/dev/null";
        if (FILE* f = ::popen(cmd.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, f) != nullptr) {
                path_ = line;
                // The name goes into a shell command and is opened as a path, so the newline that
                // losetup prints must not stay on it.
                while (!path_.empty() && (path_.back() == '\n' || path_.back() == ' ')) {
                    path_.pop_back();
                }
            }
            ::pclose(f);
        }
    }
    ~LoopDevice() {
        if (!path_.empty()) {
            test::RunCommand("losetup -d " + path_);
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(PosixPlatform, LoopDevices) {
    if (::geteuid() != 0 || !test::HaveProgram("losetup")) {
        GTEST_SKIP() << "loop devices need root and losetup";
    }
    TempDir tmp;
    const auto image = tmp / "loop.img";
    test::WriteAll(image, FormattedFloppyImage(MediaTable[2]));
    {
        // Declared first in the block, so destroyed last: the drive is closed and the variable
        // restored before losetup -d runs. The image is read back only after the block has ended.
        LoopDevice loop(image, false);
        if (loop.path().empty()) {
            GTEST_SKIP() << "no free loop device";
        }
        ScopedEnv a("PELIDOR_DRIVE_A", loop.path());
        PosixPlatform p;
        OsError error;
        const auto size = p.GetDiskSize(1, &error);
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
        // A loop device could be had a moment ago, so by now a missing one is a failure and not a
        // reason to skip.
        ASSERT_FALSE(loop.path().empty());
        OsError error;
        auto drive = OpenPathDrive(loop.path(), true, &error);
        ASSERT_TRUE(drive) << error.message;
        std::vector<std::uint8_t> data(512, 0x11);
        ASSERT_TRUE(drive->Seek(0));
        EXPECT_EQ(drive->Write(data.data(), data.size()), -1);
        EXPECT_EQ(drive->LastError().dosCode, 0) << drive->LastError().message;
    }
    // The image still begins with its jump byte 0xEB and not with 0x11, so the refused write
    // changed nothing there.
    EXPECT_EQ(test::ReadAll(image)[0], 0xEB);
}

}  // namespace
}  // namespace pelidor::platform
