/*
 * Drives VwinEmulation with DOS-style register blocks against a simulated disk, then checks the
 * registers, the buffer and the disk's bytes. Regs builds a request, DeviceIoControl answers it in
 * the same block: bit 0 of Flags is the carry, and the low byte of EAX holds the DOS code on
 * failure. Failures run from a table that shares the fixture's disk, so its loop puts the disk
 * right between rows.
 */
#include "drive/VwinEmulation.h"

#include <gtest/gtest.h>

#include "drive/SimulatedDisk.h"

namespace pelidor::platform {
namespace {

// A 10-sector buffer on a simulated 360KB disk whose sector i is filled with the byte i.
class VwinEmulationTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto image = FormattedFloppyImage(MediaTable[3]);
        // Sector 0 keeps its boot sector. The fill wraps at 256: sector 700 holds 188 (0xBC),
        // which differs from the 0xC3 written there later.
        for (std::size_t i = 1; i < 720; ++i) {
            std::fill_n(image.begin() + static_cast<long>(i * 512), 512,
                        static_cast<std::uint8_t>(i));
        }
        sim.Disk(0).Insert(image);
    }

    VwinRegisters Regs(int drive, std::uint32_t first, std::uint32_t count) {
        VwinRegisters r;
        r.EBX = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer.data()));
        r.EDX = first;
        r.ECX = count;
        r.EAX = static_cast<std::uint32_t>(drive);
        // Carry starts set, so a test expecting it clear fails if the call leaves Flags alone.
        r.Flags = 1;
        return r;
    }

    SimulatedPlatform sim;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(10 * 512, 0);
    // Declared last because members are initialised in declaration order and this one uses sim and
    // buffer.
    VwinEmulation vwin{sim, buffer.data(), buffer.size()};
};

TEST_F(VwinEmulationTest, ReadsAndWritesClearCarry) {
    auto r = Regs(0, 5, 2);
    ASSERT_TRUE(vwin.DeviceIoControl(kVwinIoctlInt25, r));
    EXPECT_EQ(r.Flags & 1, 0u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(buffer[512], 6);
    std::fill(buffer.begin(), buffer.end(), 0xC3);
    r = Regs(0, 700, 1);
    ASSERT_TRUE(vwin.DeviceIoControl(kVwinIoctlInt26, r));
    EXPECT_EQ(r.Flags & 1, 0u);
    EXPECT_EQ(sim.Disk(0).Bytes()[700 * 512], 0xC3);
}

// One failing request. `code` goes straight to DeviceIoControl (2 in the read rows, 3 in the write
// rows), and `prepare` is null when the disk needs no change.
struct FailCase {
    const char* name;
    std::uint32_t code;
    int drive;
    std::uint32_t first, count;
    bool wrongAddress;
    void (*prepare)(SimulatedPlatform&);
    int expectedAl;
};

const FailCase kFailures[] = {
    {"address other than the buffer", 2, 0, 0, 1, true, nullptr, kDosGeneralFailure},
    {"zero sectors", 2, 0, 0, 0, false, nullptr, kDosGeneralFailure},
    {"more sectors than the buffer holds", 2, 0, 0, 11, false, nullptr, kDosGeneralFailure},
    {"drive C:", 2, 2, 0, 1, false, nullptr, kDosUnknownUnit},
    {"drive B: absent", 2, 1, 0, 1, false, nullptr, kDosNotReady},
    {"no disk", 2, 0, 0, 1, false, [](SimulatedPlatform& s) { s.Disk(0).Eject(); },
     kDosNotReady},
    {"read fault", 2, 0, 3, 2, false,
     [](SimulatedPlatform& s) { s.Disk(0).AddReadError(4, kDosReadFault); }, kDosReadFault},
    {"CRC error", 2, 0, 3, 1, false,
     [](SimulatedPlatform& s) { s.Disk(0).AddReadError(3, kDosCrcError); }, kDosCrcError},
    {"read past the end", 2, 0, 719, 2, false, nullptr, kDosSectorNotFound},
    {"zero-byte read", 2, 0, 9, 1, false,
     [](SimulatedPlatform& s) { s.Disk(0).AddZeroByteRead(9); }, kDosSectorNotFound},
    {"write-protected", 3, 0, 0, 1, false,
     [](SimulatedPlatform& s) { s.Disk(0).SetWriteProtected(true); }, kDosWriteProtected},
    {"write fault", 3, 0, 0, 1, false,
     [](SimulatedPlatform& s) { s.Disk(0).AddWriteError(0, kDosWriteFault); }, kDosWriteFault},
    {"write past the end", 3, 0, 720, 1, false, nullptr, kDosSectorNotFound},
};

TEST_F(VwinEmulationTest, FailuresSetCarryAndTheDosCodeInAl) {
    for (const auto& c : kFailures) {
        // Inserts a fresh image for each row, which also undoes the Eject of the "no disk" row.
        SetUp();
        if (c.prepare != nullptr) {
            c.prepare(sim);
        }
        VwinEmulation dev(sim, buffer.data(), buffer.size());
        auto r = Regs(c.drive, c.first, c.count);
        if (c.wrongAddress) {
            // Still inside the buffer, one sector in, yet refused: EBX has to match its start.
            r.EBX += 512;
        }
        // A DOS failure still returns true; the error is only in the registers.
        ASSERT_TRUE(dev.DeviceIoControl(c.code, r)) << c.name;
        EXPECT_EQ(r.Flags & 1, 1u) << c.name;
        EXPECT_EQ(static_cast<int>(r.EAX & 0xFF), c.expectedAl) << c.name;
        // SetUp only inserts an image, so faults and write protection are removed here.
        sim.Disk(0).ClearFaults();
        sim.Disk(0).SetWriteProtected(false);
    }
}

TEST_F(VwinEmulationTest, ResetAndUnknownCodes) {
    VwinRegisters r;
    r.Flags = 1;
    EXPECT_TRUE(vwin.DeviceIoControl(kVwinIoctlInt13, r));
    EXPECT_EQ(r.Flags & 1, 0u);
    VwinRegisters other = Regs(0, 0, 1);
    const VwinRegisters before = other;
    // An unknown code returns false and leaves EAX and Flags as they were.
    EXPECT_FALSE(vwin.DeviceIoControl(1, other));
    EXPECT_EQ(other.EAX, before.EAX);
    EXPECT_EQ(other.Flags, before.Flags);
}

// Of sectors 718 to 721 only the first two exist on the 720-sector disk: the call fails, but their
// bytes, 206 and 207, are already in the buffer.
TEST_F(VwinEmulationTest, PastTheEndLeavesTheSectorsBeforeIt) {
    auto r = Regs(0, 718, 4);
    ASSERT_TRUE(vwin.DeviceIoControl(kVwinIoctlInt25, r));
    EXPECT_EQ(r.EAX & 15, static_cast<std::uint32_t>(kDosSectorNotFound));
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(718));
    EXPECT_EQ(buffer[512], static_cast<std::uint8_t>(719));
}

}  // namespace
}  // namespace pelidor::platform
