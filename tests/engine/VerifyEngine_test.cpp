// The read-back compare over the simulated disk: each way a disk can differ from its image
// (a lost write hidden by the page cache, a changed byte, a bad sector, a disk taken out) on
// both paths to the drive, and the files the differences are named by.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "drive/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "engine/TransferEngines.h"
#include "engine/VerifyEngine.h"

namespace pelidor {
namespace {

using platform::SimulatedCall;
using platform::SimulatedPlatform;
using test::ScriptedPort;

const MediaEntry& k720 = MediaTable[2];

// A 720KB disk whose every sector differs from every other.
std::vector<std::uint8_t> PatternDisk() {
    std::vector<std::uint8_t> disk = platform::FormattedFloppyImage(k720);
    for (std::size_t i = 14 * 512; i < disk.size(); ++i)
        disk[i] = static_cast<std::uint8_t>(i / 512 * 3 + i);
    return disk;
}

class VerifyEngineTest : public ::testing::Test {
  protected:
    SimulatedPlatform sim;
    TransferState state;
    ScriptedPort port;
};

struct Case {
    const char* name;
    int platformId;        // 2 raw, 1 VWIN32
    std::uint32_t pages;   // the drive's cache page in sectors (a block device), 0 none
    // Prepares the disk that holds the image's sectors after a restore.
    void (*spoil)(platform::SimulatedDisk&);
    std::vector<std::uint32_t> differing;
    std::vector<std::uint32_t> unreadable;
    VerifyOutcome outcome;
};

const Case kCases[] = {
    {"good disk, file", 2, 0, [](platform::SimulatedDisk&) {}, {}, {}, VerifyOutcome::Compared},
    {"good disk, block device", 2, 8, [](platform::SimulatedDisk&) {}, {}, {},
     VerifyOutcome::Compared},
    {"good disk, VWIN32", 1, 0, [](platform::SimulatedDisk&) {}, {}, {},
     VerifyOutcome::Compared},
    {"changed bytes", 2, 0,
     [](platform::SimulatedDisk& d) {
         d.Bytes()[100 * 512 + 7] ^= 1;
         d.Bytes()[1439 * 512] ^= 0x80;
     },
     {100, 1439}, {}, VerifyOutcome::Compared},
    // The page cache holds what was written; the disk does not.
    {"lost write behind the page cache", 2, 8,
     [](platform::SimulatedDisk& d) {
         const std::vector<std::uint8_t> written(d.Bytes().begin() + 77 * 512,
                                                 d.Bytes().begin() + 78 * 512);
         std::fill_n(d.Bytes().begin() + 77 * 512, 512, 0xEE);  // what the disk held before
         d.AddLostWrite(77);
         d.WriteAt(77 * 512, written.data(), written.size(), nullptr);
     },
     {77}, {}, VerifyOutcome::Compared},
    // A bad sector fails its neighbours' track read; only it is named.
    {"bad sector, file", 2, 0, [](platform::SimulatedDisk& d) { d.AddReadError(500, 4); }, {},
     {500}, VerifyOutcome::Compared},
    {"bad sector, block device", 2, 8,
     [](platform::SimulatedDisk& d) { d.AddReadError(500, 4); }, {}, {500},
     VerifyOutcome::Compared},
    {"bad sector, VWIN32", 1, 0, [](platform::SimulatedDisk& d) { d.AddReadError(500, 4); },
     {}, {500}, VerifyOutcome::Compared},
    // A sector that fails once reads on the second try: it is the same.
    {"weak sector", 2, 0, [](platform::SimulatedDisk& d) { d.AddReadError(600, 4, 1); }, {}, {},
     VerifyOutcome::Compared},
};

TEST_F(VerifyEngineTest, FindsExactlyTheSectorsThatDiffer) {
    const std::vector<std::uint8_t> expected = PatternDisk();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sim.SetPlatformId(c.platformId);
        sim.Disk(0).Insert(expected);
        sim.Disk(0).ClearFaults();
        sim.Disk(0).SetCachePageSectors(c.pages);
        c.spoil(sim.Disk(0));
        const auto before = sim.Disk(0).Bytes();
        sim.calls.clear();

        const VerifyResult r = VerifyDisk(state, port, {sim, 0}, expected);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.differing, c.differing);
        EXPECT_EQ(r.unreadable, c.unreadable);
        EXPECT_EQ(r.compared, k720.SectorCount);
        EXPECT_EQ(r.Same(), c.differing.empty() && c.unreadable.empty());
        EXPECT_EQ(sim.Disk(0).Bytes(), before) << "a verify never writes";
        EXPECT_TRUE(sim.CallsOf(SimulatedCall::kWrite).empty());
        if (c.pages > 0) {
            EXPECT_TRUE(sim.CallsOf(SimulatedCall::kRead).empty())
                << "a block device is read only past its cache";
        }
        EXPECT_EQ(sim.OpenHandles(), 0);
    }
}

TEST_F(VerifyEngineTest, ADiskTakenOutMakesTheRestUnreadableAndStops) {
    const std::vector<std::uint8_t> expected = PatternDisk();
    sim.Disk(0).Insert(expected);
    port.onPump = [this](int pump) {
        if (pump == 2)  // after the second track
            sim.Disk(0).Eject();
    };
    const VerifyResult r = VerifyDisk(state, port, {sim, 0}, expected);
    EXPECT_EQ(r.outcome, VerifyOutcome::DiskRemoved);
    ASSERT_EQ(r.unreadable.size(), 1440u - 18);
    EXPECT_EQ(r.unreadable.front(), 18u);
    EXPECT_EQ(r.unreadable.back(), 1439u);
    EXPECT_LT(sim.CallsOf(SimulatedCall::kRead).size(), 40u) << "no read after the removal";
}

TEST_F(VerifyEngineTest, CancelStopsBeforeTheNextTrackAndShowsProgress) {
    const std::vector<std::uint8_t> expected = PatternDisk();
    sim.Disk(0).Insert(expected);
    port.onPump = [this](int pump) {
        if (pump == 3)  // after the third track
            state.CancelRequested = true;
    };
    const VerifyResult r = VerifyDisk(state, port, {sim, 0}, expected);
    EXPECT_EQ(r.outcome, VerifyOutcome::Cancelled);
    EXPECT_EQ(r.compared, 3u * 9);
    EXPECT_TRUE(port.TextsOf(ScriptedPort::Kind::Caption).empty()) << "the caller's caption";
    EXPECT_EQ(port.ValuesOf(ScriptedPort::Kind::Range), std::vector<int>{1440});
    EXPECT_EQ(port.ValuesOf(ScriptedPort::Kind::Position), (std::vector<int>{0, 9, 18, 27}));
    EXPECT_EQ(port.TextsOf(ScriptedPort::Kind::Percent),
              (std::vector<std::string>{"0%", "0%", "1%", "1%"}));
}

// The window's message names the count and what the sectors hold in the image.
TEST_F(VerifyEngineTest, TheFailureTextNamesTheSectorsAndWhatTheyHold) {
    VerifyResult r;
    r.differing = {0, 77};
    r.unreadable = {78};
    EXPECT_EQ(VerifyFailedText(r, PatternDisk()),
              "VERIFY FAILED: 3 sector/s on the disk differ from the image file.\n\n"
              "sector 0: boot sector\nsectors 77-78: free space (clusters 33-34)");
    EXPECT_EQ(VerifyFailedText(r, std::vector<std::uint8_t>(1440 * 512)),
              "VERIFY FAILED: 3 sector/s on the disk differ from the image file.\n\n" +
                  std::string(kVerifyFilesUnknown));
}

// Verify After Restore runs only after a restore that wrote every sector.
TEST_F(VerifyEngineTest, AfterRestoreOnlyWhenTheRestoreWroteEverything) {
    const std::vector<std::uint8_t> expected = PatternDisk();
    sim.Disk(0).Insert(expected);
    const std::string missing = "/nonexistent/pelidor-verify.pld";
    struct Row {
        const char* name;
        bool restored;
        void (*set)(TransferState&);
        bool verifies;
    } rows[] = {
        {"not restored", false, [](TransferState&) {}, false},
        {"cancelled", true, [](TransferState& s) { s.CancelRequested = true; }, false},
        {"write failed", true, [](TransferState& s) { s.DiskErrorSeen = true; }, false},
        {"sectors unwritten", true, [](TransferState& s) { s.BadSectors = {5}; }, false},
        {"written", true, [](TransferState&) {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferState s;
        row.set(s);
        ScriptedPort p;
        EXPECT_FALSE(VerifyAfterRestore(s, p, {sim, 0}, missing, row.restored));
        // The one that verifies finds no image to compare with, and says so.
        EXPECT_EQ(p.Boxes().size(), row.verifies ? 1u : 0u);
        if (row.verifies) {
            EXPECT_EQ(p.Boxes()[0].rfind(kVerifyCannotReadPrefix, 0), 0u) << p.Boxes()[0];
        }
    }
}

}  // namespace
}  // namespace pelidor
