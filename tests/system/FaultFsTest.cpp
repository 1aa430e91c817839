// pelidor-faultfs itself, read and written with plain system calls: the other system tests
// blame the program for what happens on the fixture, so the fixture must fail exactly where
// it is told to, directly and behind a loop device, and nowhere else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/FaultDisk.h"
#include "support/TempDir.h"

namespace pelidor {
namespace {

using test::FaultDisk;
using test::SectorFaults;

constexpr std::size_t kDiskBytes = 1440 * 1024;

// Reads `sectors` sectors at sector `first` of an open disk; the errno of a failed read, 0
// when all bytes came.
int ReadSectors(int fd, std::uint32_t first, std::uint32_t sectors) {
    // O_DIRECT wants an aligned buffer.
    void* raw = nullptr;
    if (::posix_memalign(&raw, 4096, sectors * 512) != 0) {
        return ENOMEM;
    }
    std::unique_ptr<void, decltype(&std::free)> buffer(raw, &std::free);
    const ssize_t n = ::pread(fd, raw, sectors * 512, static_cast<off_t>(first) * 512);
    return n < 0 ? errno : n == static_cast<ssize_t>(sectors * 512) ? 0 : EIO;
}

class FaultFs : public ::testing::Test {
  protected:
    void SetUp() override {
        PELIDOR_SKIP_WITHOUT_FAULT_DISK();
        std::vector<std::uint8_t> bytes(kDiskBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i / 512 + i);
        }
        test::WriteAll(backing, bytes);
    }

    test::TempDir dir;
    std::filesystem::path backing = dir / "backing.img";
};

TEST_F(FaultFs, ReadsFailOnlyWhereTold) {
    SectorFaults faults;
    faults.bad = {100};
    faults.weak = {7};
    faults.weakFailures = 2;
    for (const auto loop : {FaultDisk::Loop::kNone, FaultDisk::Loop::kReadOnly}) {
        SCOPED_TRACE(loop == FaultDisk::Loop::kNone ? "file" : "loop device");
        FaultDisk disk(backing, faults, loop);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        if (!disk.ok()) {
            GTEST_SKIP() << disk.error();
        }
        // Direct I/O on the loop device, so that the block layer reads no more than asked.
        const int fd = ::open(disk.drive().c_str(), O_RDONLY | (loop == FaultDisk::Loop::kNone
                                                                     ? 0
                                                                     : O_DIRECT));
        ASSERT_GE(fd, 0);
        // A request that touches the bad sector fails whole; its neighbours read alone.
        EXPECT_EQ(ReadSectors(fd, 96, 8), EIO);
        EXPECT_EQ(ReadSectors(fd, 99, 1), 0);
        EXPECT_EQ(ReadSectors(fd, 100, 1), EIO);
        EXPECT_EQ(ReadSectors(fd, 101, 1), 0);
        // The weak sector fails twice, then reads for good.
        EXPECT_EQ(ReadSectors(fd, 0, 16), EIO);
        EXPECT_EQ(ReadSectors(fd, 7, 1), EIO);
        EXPECT_EQ(ReadSectors(fd, 0, 16), 0);
        EXPECT_EQ(ReadSectors(fd, 7, 1), 0);
        ::close(fd);
        const auto read = disk.SectorsRead();
        EXPECT_TRUE(read.count(100) == 1 && read.count(7) == 1);
        EXPECT_EQ(read.count(2000), 0u) << "nothing read far from the requests";
    }
}

TEST_F(FaultFs, LostWritesAndRemoval) {
    SectorFaults faults;
    faults.lostWrites = {3};
    faults.removeAfterReads = 2;
    FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto before = test::ReadAll(backing);
    const int fd = ::open(disk.file().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> ones(4 * 512, 1);
    // Sectors 2 to 5: reported whole, stored but for sector 3.
    EXPECT_EQ(::pwrite(fd, ones.data(), ones.size(), 2 * 512), static_cast<ssize_t>(ones.size()));
    auto expected = before;
    std::fill(expected.begin() + 2 * 512, expected.begin() + 3 * 512, 1);
    std::fill(expected.begin() + 4 * 512, expected.begin() + 6 * 512, 1);
    EXPECT_TRUE(test::ReadAll(backing) == expected);

    // Two reads, then the disk is gone for every request.
    EXPECT_EQ(ReadSectors(fd, 0, 1), 0);
    EXPECT_EQ(ReadSectors(fd, 1, 1), 0);
    EXPECT_EQ(ReadSectors(fd, 0, 1), ENOMEDIUM);
    EXPECT_EQ(::pwrite(fd, ones.data(), 512, 0), -1);
    EXPECT_EQ(errno, ENOMEDIUM);
    ::close(fd);

    const auto requests = disk.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_TRUE(requests[0].write && requests[0].offset == 1024 && requests[0].length == 2048 &&
                requests[0].result == "lost");
    EXPECT_EQ(requests[3].result, "ENOMEDIUM");
    EXPECT_EQ(requests[4].result, "ENOMEDIUM");
}

}  // namespace
}  // namespace pelidor
