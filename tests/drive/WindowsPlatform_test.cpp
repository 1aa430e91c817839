// The Windows platform on a drive A: whose raw device \\.\A: is backed by an image file (wine
// maps it with a dosdevices link "a::"). PELIDOR_TEST_WINDOWS_DRIVE_IMAGE names that file;
// without it the tests skip, so they never write to a real floppy.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/ImageHeader.h"
#include "drive/Platform.h"
#include "drive/VwinEmulation.h"
#include "support/TempDir.h"

namespace pelidor::platform {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSector = 512;

// Sets an environment variable of the C runtime for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        _putenv_s(name, value.c_str());
    }
    ~ScopedEnv() { _putenv_s(name_, old_ ? old_->c_str() : ""); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The backing file as this process reaches it: a POSIX path from the build host is on Z:.
fs::path BackingFile() {
    const char* env = std::getenv("PELIDOR_TEST_WINDOWS_DRIVE_IMAGE");
    if (env == nullptr || env[0] == '\0') {
        return {};
    }
    std::string path = env;
    if (path[0] == '/') {
        path = "Z:" + path;
    }
    return fs::path(path).make_preferred();
}

// Every sector i of the drive is filled with a pattern of its own (i and the offset inside it),
// so a read from the wrong place or a shifted read shows.
std::uint8_t PatternByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset / kSector) * 7 + (offset % kSector) * 3);
}

class WindowsDriveA : public ::testing::Test {
protected:
    void SetUp() override {
        file = BackingFile();
        if (file.empty()) {
            GTEST_SKIP() << "PELIDOR_TEST_WINDOWS_DRIVE_IMAGE names no image file behind \\\\.\\A:";
        }
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        ASSERT_FALSE(ec) << file.string() << ": " << ec.message();
        if (MediaByByteSize(size) == nullptr) {
            // A write past the end in a failed test grew it: back to a 1.44MB disk.
            size = MediaTable[0].Bytes();
            fs::resize_file(file, size, ec);
            ASSERT_FALSE(ec) << file.string() << ": " << ec.message();
        }
        original.resize(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < original.size(); ++i) {
            original[i] = PatternByte(i);
        }
        test::WriteAll(file, original);
    }

    std::vector<std::uint8_t> Sectors(std::size_t first, std::size_t count) const {
        return {original.begin() + static_cast<long>(first * kSector),
                original.begin() + static_cast<long>((first + count) * kSector)};
    }

    fs::path file;
    std::vector<std::uint8_t> original;
};

TEST_F(WindowsDriveA, RawDeviceReadsTheSectorsOfTheFile) {
    Platform& p = NativePlatform();
    EXPECT_EQ(p.DriveDevicePath(0), "\\\\.\\A:");
    EXPECT_EQ(p.DriveDevicePath(1), "\\\\.\\B:");
    OsError error;
    auto drive = p.OpenRawDrive(0, false, &error);
    ASSERT_NE(drive, nullptr) << error.message;

    std::vector<std::uint8_t> buffer(100 * kSector);
    // The first 100 sectors in one read, then reads that continue where the last one ended.
    ASSERT_EQ(drive->Read(buffer.data(), buffer.size()), static_cast<long long>(buffer.size()));
    EXPECT_EQ(buffer, Sectors(0, 100));
    ASSERT_EQ(drive->Read(buffer.data(), kSector), static_cast<long long>(kSector));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + kSector), Sectors(100, 1));

    const std::size_t last = original.size() / kSector - 1;
    for (const std::size_t sector : {std::size_t{1}, std::size_t{719}, last}) {
        ASSERT_TRUE(drive->Seek(sector * kSector)) << sector;
        ASSERT_EQ(drive->Read(buffer.data(), kSector), static_cast<long long>(kSector)) << sector;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + kSector),
                  Sectors(sector, 1))
            << sector;
    }
    // At the end of the medium a read delivers nothing.
    ASSERT_TRUE(drive->Seek(original.size()));
    EXPECT_EQ(drive->Read(buffer.data(), kSector), 0);
}

TEST_F(WindowsDriveA, RawDeviceWritesReachTheFileAndStopAtTheEnd) {
    Platform& p = NativePlatform();
    OsError error;
    std::vector<std::uint8_t> expected = original;
    {
        auto drive = p.OpenRawDrive(0, true, &error);
        ASSERT_NE(drive, nullptr) << error.message;
        const std::vector<std::uint8_t> fresh(3 * kSector, 0xA5);
        ASSERT_TRUE(drive->Seek(7 * kSector));
        ASSERT_EQ(drive->Write(fresh.data(), fresh.size()), static_cast<long long>(fresh.size()));
        std::fill_n(expected.begin() + 7 * kSector, fresh.size(), 0xA5);

        // Two sectors from the last one: only the last is written; the medium does not grow.
        const std::size_t last = original.size() / kSector - 1;
        const std::vector<std::uint8_t> tail(2 * kSector, 0x5A);
        ASSERT_TRUE(drive->Seek(last * kSector));
        EXPECT_EQ(drive->Write(tail.data(), tail.size()), static_cast<long long>(kSector));
        std::fill_n(expected.begin() + static_cast<long>(last * kSector), kSector, 0x5A);
        EXPECT_EQ(drive->Write(tail.data(), kSector), -1);
    }
    EXPECT_EQ(test::ReadAll(file), expected);
}

// The VWIN32 path forced on the NT family: the DOS services are emulated over \\.\A:.
class WindowsVwinOverDriveA : public WindowsDriveA {
protected:
    VwinRegisters Regs(std::uint32_t first, std::uint32_t count) {
        VwinRegisters r;
        r.EBX = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer.data()));
        r.EDX = first;
        r.ECX = count;
        r.EAX = 0;  // drive A:
        r.Flags = 1;
        return r;
    }

    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(100 * kSector, 0);
};

TEST_F(WindowsVwinOverDriveA, PlatformIdCanBeForcedForTheVwin32Path) {
    {
        ScopedEnv id("PELIDOR_PLATFORM_ID", "1");
        EXPECT_EQ(NativePlatform().PlatformId(), 1);
    }
    {
        ScopedEnv id("PELIDOR_PLATFORM_ID", "7");  // not a platform id: the system's own counts
        EXPECT_EQ(NativePlatform().PlatformId(), 2);
    }
}

TEST_F(WindowsVwinOverDriveA, EmulatedServicesReadAndWriteTheFile) {
    ScopedEnv id("PELIDOR_PLATFORM_ID", "1");
    auto vwin = NativePlatform().OpenVwin32(buffer.data(), buffer.size());
    ASSERT_NE(vwin, nullptr);

    auto r = Regs(20, 100);
    ASSERT_TRUE(vwin->DeviceIoControl(kVwinIoctlInt25, r));
    EXPECT_EQ(r.Flags & 1, 0u);
    EXPECT_EQ(buffer, Sectors(20, 100));

    std::fill_n(buffer.begin(), 2 * kSector, 0xC3);
    r = Regs(300, 2);
    ASSERT_TRUE(vwin->DeviceIoControl(kVwinIoctlInt26, r));
    EXPECT_EQ(r.Flags & 1, 0u);

    // Past the end: carry set and "sector not found"; the disk reset closes the drive, so the
    // written sectors are in the file before the device goes away.
    r = Regs(static_cast<std::uint32_t>(original.size() / kSector), 1);
    ASSERT_TRUE(vwin->DeviceIoControl(kVwinIoctlInt25, r));
    EXPECT_EQ(r.Flags & 1, 1u);
    EXPECT_EQ(r.EAX & 0xFF, static_cast<std::uint32_t>(kDosSectorNotFound));
    VwinRegisters reset;
    reset.Flags = 1;
    ASSERT_TRUE(vwin->DeviceIoControl(kVwinIoctlInt13, reset));
    EXPECT_EQ(reset.Flags & 1, 0u);

    std::vector<std::uint8_t> expected = original;
    std::fill_n(expected.begin() + 300 * kSector, 2 * kSector, 0xC3);
    EXPECT_EQ(test::ReadAll(file), expected);
}

}  // namespace
}  // namespace pelidor::platform
