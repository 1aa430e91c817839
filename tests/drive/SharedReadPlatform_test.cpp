// One open device per command: the views that SharedReadPlatform hands out share it, each with
// the position of a fresh open, and a failed size query or an open for writing starts afresh.
#include <gtest/gtest.h>

#include <vector>

#include "image/ImageHeader.h"
#include "drive/SharedReadPlatform.h"
#include "drive/SimulatedDisk.h"

namespace pelidor::platform {
namespace {

const MediaEntry& k720 = MediaTable[2];

// A formatted disk whose sector N begins with the byte N & 0xFF past the system area.
std::vector<std::uint8_t> NumberedFloppy() {
    auto bytes = FormattedFloppyImage(k720);
    for (std::size_t s = 20; s < k720.SectorCount; ++s) {
        bytes[s * 512] = static_cast<std::uint8_t>(s);
    }
    return bytes;
}

std::size_t Opens(const SimulatedPlatform& sim, bool forWriting) {
    std::size_t n = 0;
    for (const auto& c : sim.CallsOf(SimulatedCall::kOpenRaw)) {
        n += c.forWriting == forWriting ? 1 : 0;
    }
    return n;
}

TEST(SharedReadPlatform, ViewsShareOneOpenAndKeepTheirOwnPositions) {
    SimulatedPlatform sim;
    sim.Disk(0).Insert(NumberedFloppy());
    SharedReadPlatform shared(sim);

    ASSERT_TRUE(shared.GetDiskSize(0, nullptr));
#ifdef _WIN32
    // The system answers the size query itself, through an open of its own.
    const std::size_t detection = Opens(sim, false);
#else
    const std::size_t detection = 0;
#endif
    auto a = shared.OpenRawDrive(0, false, nullptr);
    auto b = shared.OpenRawDrive(0, false, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Opens(sim, false), detection + 1) << "detection and both views share one open";

    std::uint8_t sector[512];
    ASSERT_TRUE(a->Seek(30 * 512));
    ASSERT_EQ(a->Read(sector, 512), 512);
    EXPECT_EQ(sector[0], 30);
    // b starts at 0 as a fresh open does, whatever a did.
    ASSERT_EQ(b->Read(sector, 512), 512);
    EXPECT_EQ(sector[0], 0xEB) << "not the boot sector";
    // a goes on where it stood.
    ASSERT_EQ(a->Read(sector, 512), 512);
    EXPECT_EQ(sector[0], 31);
    ASSERT_TRUE(b->Seek(40 * 512));
    ASSERT_EQ(b->Read(sector, 512), 512);
    EXPECT_EQ(sector[0], 40);
    EXPECT_EQ(a->MediumBytes(), k720.Bytes());
}

TEST(SharedReadPlatform, AFailedSizeQueryStartsAfresh) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the system answers the size query, not a read of the drive";
#endif
    SimulatedPlatform sim;
    SharedReadPlatform shared(sim);
    // No disk, then one that is not formatted: detection fails and asks for another; each
    // try must open the drive again and see the disk now in it.
    EXPECT_FALSE(shared.GetDiskSize(0, nullptr));
    const std::size_t first = Opens(sim, false);
    sim.Disk(0).Insert(std::vector<std::uint8_t>(k720.Bytes(), 0));
    EXPECT_FALSE(shared.GetDiskSize(0, nullptr));
    EXPECT_EQ(Opens(sim, false), first + 1);
    sim.Disk(0).Insert(NumberedFloppy());
    EXPECT_TRUE(shared.GetDiskSize(0, nullptr));
    EXPECT_EQ(Opens(sim, false), first + 2);
    // A good answer keeps the device open for what follows.
    ASSERT_TRUE(shared.OpenRawDrive(0, false, nullptr));
    EXPECT_EQ(Opens(sim, false), first + 2);
}

TEST(SharedReadPlatform, AWriteOpenOrForgettingStartsAfresh) {
    SimulatedPlatform sim;
    sim.Disk(0).Insert(NumberedFloppy());
    SharedReadPlatform shared(sim);
    ASSERT_TRUE(shared.OpenRawDrive(0, false, nullptr));
    ASSERT_TRUE(shared.OpenRawDrive(0, false, nullptr));
    EXPECT_EQ(Opens(sim, false), 1u);

    auto write = shared.OpenRawDrive(0, true, nullptr);
    ASSERT_TRUE(write);
    EXPECT_EQ(Opens(sim, true), 1u);
    write.reset();
    ASSERT_TRUE(shared.OpenRawDrive(0, false, nullptr));
    EXPECT_EQ(Opens(sim, false), 2u) << "a read after a write must not see the old open";

    // Another disk may be in the drive now (a batch of saves): the next open is a fresh one.
    shared.ForgetOpenDevices();
    ASSERT_TRUE(shared.OpenRawDrive(0, false, nullptr));
    EXPECT_EQ(Opens(sim, false), 3u);
}

// The write check before a restore's question and the restore open the drive once; a reopen
// after a write error, and any open after a read, reach the drive afresh.
TEST(SharedReadPlatform, AKeptWriterServesTheNextWriterOnly) {
    SimulatedPlatform sim;
    sim.Disk(0).Insert(NumberedFloppy());
    SharedReadPlatform shared(sim);

    auto check = shared.OpenRawDriveForWritingKept(0, nullptr);
    ASSERT_TRUE(check);
    std::uint8_t sector[512];
    ASSERT_TRUE(check->Seek(30 * 512));
    ASSERT_EQ(check->Read(sector, 512), 512);
    check.reset();
    auto restore = shared.OpenRawDrive(0, true, nullptr);
    ASSERT_TRUE(restore);
    EXPECT_EQ(Opens(sim, true), 1u) << "the restore takes the check's open";
    ASSERT_EQ(restore->Read(sector, 512), 512);
    EXPECT_EQ(sector[0], 0xEB) << "the restore starts at byte 0, as after an open";
    sector[0] = 0x55;
    ASSERT_TRUE(restore->Seek(40 * 512));
    ASSERT_EQ(restore->Write(sector, 512), 512);
    restore.reset();
    ASSERT_TRUE(shared.OpenRawDrive(0, true, nullptr));
    EXPECT_EQ(Opens(sim, true), 2u) << "handed out once: a reopen is a fresh open";

    // A read between the check and the next writer lets the kept device go.
    ASSERT_TRUE(shared.OpenRawDriveForWritingKept(0, nullptr));
    EXPECT_EQ(Opens(sim, true), 3u);
    auto read = shared.OpenRawDrive(0, false, nullptr);
    ASSERT_TRUE(read && read->Seek(40 * 512));
    ASSERT_EQ(read->Read(sector, 512), 512);
    EXPECT_EQ(sector[0], 0x55) << "the write reached the disk";
    ASSERT_TRUE(shared.OpenRawDrive(0, true, nullptr));
    EXPECT_EQ(Opens(sim, true), 4u);
}

}  // namespace
}  // namespace pelidor::platform
