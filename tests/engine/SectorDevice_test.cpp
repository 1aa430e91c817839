/*
 * Exercises opening, reading, writing, seeking and resetting a floppy at sector level, against a
 * simulated disk and, in the last test, an image file. The platform id in force when
 * OpenSectorDevice runs picks the route: 2 gives the raw device, 0 and 1 the VWIN32 device. Data
 * passes through the buffer in TransferState, which also carries the chosen mode and the error
 * results, so several tests preset those fields before the call under test. VWIN32 transfers name
 * their first sector, while RawReadSectors and RawWriteSectors go on from the handle's current
 * position.
 */
#include "engine/SectorDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempDir.h"
#include "drive/PathDrivePlatform.h"
#include "drive/SimulatedDisk.h"
#include "drive/VwinEmulation.h"

namespace pelidor {
namespace {

using platform::SimulatedCall;
using platform::SimulatedPlatform;

// Records the register block exactly as each DeviceIoControl call receives it.
class RecordingPlatform : public SimulatedPlatform {
public:
    struct Seen {
        std::uint32_t code;
        // Held by value, so whatever the inner device later writes into the caller's block does
        // not alter the record.
        platform::VwinRegisters regs;
    };
    // Shared by all devices this platform opens, in call order, so a test can find a reset made on
    // a second handle after the calls on the first.
    std::vector<Seen> seen;

    std::unique_ptr<platform::VwinDevice> OpenVwin32(std::uint8_t* buffer,
                                                     std::size_t size) override {
        auto inner = SimulatedPlatform::OpenVwin32(buffer, size);
        // A failed open stays a null pointer; wrapping it would make the engine believe it had a
        // device.
        if (!inner) {
            return nullptr;
        }
        return std::make_unique<Recorder>(std::move(inner), seen);
    }

private:
    // Keeps a reference to the platform's vector, so a device must not outlive the platform that
    // opened it.
    class Recorder : public platform::VwinDevice {
    public:
        Recorder(std::unique_ptr<platform::VwinDevice> inner, std::vector<Seen>& seen)
            : inner_(std::move(inner)), seen_(seen) {}
        bool DeviceIoControl(std::uint32_t code, platform::VwinRegisters& regs) override {
            // Recorded before forwarding, because the inner call takes the registers by non-const
            // reference and may overwrite them.
            seen_.push_back({code, regs});
            return inner_->DeviceIoControl(code, regs);
        }

    private:
        std::unique_ptr<platform::VwinDevice> inner_;
        std::vector<Seen>& seen_;
    };
};

// A 1.44MB disk whose sector i begins with the low byte of i, in drive A: of a recording
// simulated platform.
class SectorDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto image = platform::FormattedFloppyImage(MediaTable[0]);
        // Starts at 1 to leave the formatted boot sector intact. The marks repeat every 256
        // sectors: sector 2700 begins with 140, and so does sector 2444.
        for (std::size_t i = 1; i < 2880; ++i) {
            image[i * 512] = static_cast<std::uint8_t>(i);
        }
        sim.Disk(0).Insert(image);
    }
    void TearDown() override {
        // Runs after the test body's locals are gone, so a device that was never passed to
        // CloseHandle must have released its handle on destruction.
        EXPECT_EQ(sim.OpenHandles(), 0) << "a handle was left open";
    }

    RecordingPlatform sim;
    TransferState state;
};

TEST_F(SectorDeviceTest, PlatformIdChoosesThePath) {
    for (int id : {0, 1, 2}) {
        sim.SetPlatformId(id);
        // Preset to the opposite of the expected value, so the check below passes only if
        // OpenSectorDevice sets the mode itself.
        state.RawDeviceMode = id != 2;
        SectorDevice device = OpenSectorDevice(state, {sim, 0}, false);
        EXPECT_TRUE(device.IsOpen());
        EXPECT_EQ(state.RawDeviceMode, id == 2) << id;
        EXPECT_EQ(device.IsRaw(), id == 2) << id;
        CloseHandle(device);
        EXPECT_FALSE(device.IsOpen());
    }
}

TEST_F(SectorDeviceTest, VwinCallsBuildTheRegisterBlock) {
    sim.SetPlatformId(1);
    SectorDevice device = OpenSectorDevice(state, {sim, 0}, false);
    // The count comes before the first sector: 100 sectors from 2700 fill the buffer up to sector
    // 2799, at index 99.
    ASSERT_TRUE(VwinReadSectors(state, 0, 100, 2700, device));
    EXPECT_EQ(state.TransferBuffer[0], static_cast<std::uint8_t>(2700));
    EXPECT_EQ(state.TransferBuffer[99 * 512], static_cast<std::uint8_t>(2799));
    // 80 sectors from 2800 end exactly on the disk's last sector, 2879.
    ASSERT_TRUE(VwinWriteSectors(state, 0, 80, 2800, device));
    VwinResetDisk(state, sim);
    CloseHandle(device);

    // EBX has 32 bits, so on a 64-bit build the expected address is cut to its low half in the
    // same way.
    const auto address =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(state.TransferBuffer.data()));
    ASSERT_EQ(sim.seen.size(), 3u);
    const auto& read = sim.seen[0];
    EXPECT_EQ(read.code, 2u);
    EXPECT_EQ(read.regs.EBX, address);
    EXPECT_EQ(read.regs.EDX, 2700u);
    EXPECT_EQ(read.regs.ECX, 100u);
    // EAX carries the drive number on entry, 0 for drive A:.
    EXPECT_EQ(read.regs.EAX, 0u);
    EXPECT_EQ(read.regs.Flags, 1u);
    const auto& write = sim.seen[1];
    EXPECT_EQ(write.code, 3u);
    EXPECT_EQ(write.regs.EDX, 2800u);
    EXPECT_EQ(write.regs.ECX, 80u);
    EXPECT_EQ(write.regs.Flags, 1u);
    const auto& reset = sim.seen[2];
    EXPECT_EQ(reset.code, 4u);
    EXPECT_EQ(reset.regs.EDX, 0u);
    EXPECT_EQ(reset.regs.EAX, 0u);
    EXPECT_EQ(reset.regs.Flags, 1u);
    // The reset used a handle of its own: opened after the engine's and closed before it.
    std::vector<SimulatedCall::Op> vwinOps;
    // The device must already be closed here, or the fourth entry expected below would be missing.
    for (const auto& c : sim.calls) {
        if (c.op == SimulatedCall::kOpenVwin || c.op == SimulatedCall::kCloseVwin) {
            vwinOps.push_back(c.op);
        }
    }
    EXPECT_EQ(vwinOps, (std::vector<SimulatedCall::Op>{SimulatedCall::kOpenVwin,
                                                       SimulatedCall::kOpenVwin,
                                                       SimulatedCall::kCloseVwin,
                                                       SimulatedCall::kCloseVwin}));
}

TEST_F(SectorDeviceTest, VwinErrorCodes) {
    sim.SetPlatformId(0);
    sim.Disk(0).AddReadError(17, platform::kDosReadFault);
    SectorDevice device = OpenSectorDevice(state, {sim, 0}, true);
    EXPECT_FALSE(VwinReadSectors(state, 0, 1, 17, device));
    EXPECT_EQ(state.LastReadError, 11);

    // A success leaves the codes as they were.
    EXPECT_TRUE(VwinReadSectors(state, 0, 1, 18, device));
    EXPECT_EQ(state.LastReadError, 11);

    sim.Disk(0).SetWriteProtected(true);
    // The code expected for write protection is 0, so a start value of -1 shows that the call
    // really stored it.
    state.LastWriteError = -1;
    EXPECT_FALSE(VwinWriteSectors(state, 0, 100, 0, device));
    EXPECT_EQ(state.LastWriteError, 0);
    // Offset 512 is the first byte of sector 1, which SetUp marked with 1.
    EXPECT_EQ(sim.Disk(0).Bytes()[512], 1) << "a write-protected disk was changed";
}

// When the VWIN32 device cannot be opened, the call itself fails and the registers still
// hold the drive number: drive A: (0) must not read as "write-protected".
TEST_F(SectorDeviceTest, AFailedCallIsNotAWriteProtectedDisk) {
    sim.SetPlatformId(1);
    sim.SetVwinAvailable(false);
    SectorDevice device = OpenSectorDevice(state, {sim, 0}, true);
    EXPECT_FALSE(device.IsOpen());
    // With -1 in place, neither a leftover 0 nor an untouched field can pass for the not-ready
    // code.
    state.LastWriteError = -1;
    EXPECT_FALSE(VwinWriteSectors(state, 0, 1, 0, device));
    EXPECT_EQ(state.LastWriteError, platform::kDosNotReady);
    EXPECT_FALSE(VwinReadSectors(state, 0, 1, 0, device));
    EXPECT_EQ(state.LastReadError, platform::kDosNotReady);
    VwinResetDisk(state, sim);  // no handle: nothing happens, nothing breaks
}

TEST_F(SectorDeviceTest, CountsOutsideTheBufferAreRefused) {
    sim.SetPlatformId(1);
    SectorDevice vwin = OpenSectorDevice(state, {sim, 0}, false);
    // The limit is 100 sectors, or 51,200 bytes; 101 is the first count too many.
    EXPECT_FALSE(VwinReadSectors(state, 0, 101, 0, vwin));
    EXPECT_FALSE(VwinReadSectors(state, 0, 0, 0, vwin));
    // The id matters only for the next open, so the VWIN32 device stays open beside the raw one on
    // the same drive.
    sim.SetPlatformId(2);
    SectorDevice raw = OpenSectorDevice(state, {sim, 0}, true);
    EXPECT_FALSE(RawReadSectors(state, 101, raw));
    EXPECT_FALSE(RawWriteSectors(state, -1, raw));
    // The refusal must come before the device is touched, not from an error it returns.
    EXPECT_TRUE(sim.CallsOf(SimulatedCall::kIoctl).empty());
    EXPECT_TRUE(sim.CallsOf(SimulatedCall::kRead).empty());
}

TEST_F(SectorDeviceTest, RawShortReadSucceedsShortWriteFails) {
    SectorDevice device = OpenSectorDevice(state, {sim, 0}, true);
    ASSERT_TRUE(state.RawDeviceMode);
    // 28 chunks of 100 leave 80 sectors: a 100-sector read there is short but a success.
    for (int chunk = 0; chunk < 28; ++chunk) {
        ASSERT_TRUE(RawReadSectors(state, 100, device)) << chunk;
    }
    EXPECT_TRUE(RawReadSectors(state, 100, device));
    // The short read began at sector 2800, so index 79 holds sector 2879, the last one delivered.
    EXPECT_EQ(state.TransferBuffer[79 * 512], static_cast<std::uint8_t>(2879));
    EXPECT_FALSE(RawReadSectors(state, 1, device)) << "nothing left: zero bytes";

    // The reads left the position at the end of the disk; without this rewind the first write
    // would have no room.
    ASSERT_TRUE(RawSeekToStart(device));
    for (int chunk = 0; chunk < 28; ++chunk) {
        ASSERT_TRUE(RawWriteSectors(state, 100, device)) << chunk;
    }
    EXPECT_FALSE(RawWriteSectors(state, 100, device)) << "only 80 sectors were written";
    // The result is a byte count: 40,960 bytes went out before the disk ended, although the call
    // reported failure.
    EXPECT_EQ(sim.CallsOf(SimulatedCall::kWrite).back().result, 80 * 512);
}

TEST_F(SectorDeviceTest, RawReadAtSetsDiskErrorSeenOnZeroBytes) {
    SectorDevice device = OpenSectorDevice(state, {sim, 0}, false);
    state.DiskErrorSeen = false;
    EXPECT_TRUE(RawReadSectorsAt(state, 1, device, 2879));
    EXPECT_FALSE(state.DiskErrorSeen);
    EXPECT_EQ(state.TransferBuffer[0], static_cast<std::uint8_t>(2879));

    // Past the end: ReadFile succeeds with zero bytes.
    EXPECT_TRUE(RawReadSectorsAt(state, 1, device, 2880));
    EXPECT_TRUE(state.DiskErrorSeen);

    // Cleared by hand, or the true left by the previous case would satisfy the next check.
    state.DiskErrorSeen = false;
    sim.Disk(0).AddZeroByteRead(5);
    EXPECT_TRUE(RawReadSectorsAt(state, 1, device, 5));
    EXPECT_TRUE(state.DiskErrorSeen);

    // A failed read delivers zero bytes too.
    state.DiskErrorSeen = false;
    sim.Disk(0).AddReadError(6, platform::kDosCrcError);
    EXPECT_FALSE(RawReadSectorsAt(state, 1, device, 6));
    EXPECT_TRUE(state.DiskErrorSeen);
    EXPECT_NE(device.LastError().message.find("DOS code 4"), std::string::npos);

    // The offset is count x index x 512.
    EXPECT_TRUE(RawReadSectorsAt(state, 2, device, 4));
    // Count 2 and index 4 give sector 8, byte 4096: the index counts blocks of the requested size,
    // not sectors.
    EXPECT_EQ(sim.CallsOf(SimulatedCall::kSeek).back().offset, 8u * 512);
}

TEST_F(SectorDeviceTest, AFailedOpenGivesAHandleWhoseOperationsFail) {
    sim.Disk(0).Eject();
    SectorDevice device = OpenSectorDevice(state, {sim, 0}, false);
    EXPECT_FALSE(device.IsOpen());
    // The closed device keeps the reason its open failed, so a caller can still report it.
    EXPECT_EQ(device.LastError().kind, platform::OsErrorKind::kNoMedium);
    state.DiskErrorSeen = false;
    EXPECT_FALSE(RawReadSectors(state, 1, device));
    EXPECT_FALSE(RawReadSectorsAt(state, 1, device, 0));
    EXPECT_TRUE(state.DiskErrorSeen);
    EXPECT_FALSE(RawWriteSectors(state, 1, device));
    EXPECT_FALSE(RawSeekToStart(device));
}

// The VWIN32 path end to end over a floppy image file, as PELIDOR_PLATFORM_ID=1 runs it.
TEST(SectorDeviceOnFiles, VwinEmulationOverAnImageFile) {
    test::TempDir tmp;
    const auto image = tmp / "disk.img";
    auto bytes = platform::FormattedFloppyImage(MediaTable[2]);
    // Marks sector 1439, the last of this 1440-sector medium, so the read of 40 sectors from 1400
    // must show it at index 39.
    bytes[1439 * 512] = 0x42;
    test::WriteAll(image, bytes);
    SimulatedPlatform base(1);
    platform::PathDrivePlatform files(base, 0, image.string());
    TransferState state;
    {
        SectorDevice device = OpenSectorDevice(state, {files, 0}, true);
        EXPECT_FALSE(state.RawDeviceMode);
        ASSERT_TRUE(VwinReadSectors(state, 0, 40, 1400, device));
        EXPECT_EQ(state.TransferBuffer[39 * 512], 0x42);
        state.TransferBuffer[0] = 0x99;
        ASSERT_TRUE(VwinWriteSectors(state, 0, 1, 1400, device));
        // Sector 1440 is one past the end, and the emulation must answer with a DOS code as a
        // drive would.
        EXPECT_FALSE(VwinReadSectors(state, 0, 1, 1440, device));
        EXPECT_EQ(state.LastReadError, platform::kDosSectorNotFound);
    }
    // Read after the inner block has destroyed the device, and straight from the file, so the byte
    // must have reached the image itself.
    EXPECT_EQ(test::ReadAll(image)[1400 * 512], 0x99);
}

}  // namespace
}  // namespace pelidor
