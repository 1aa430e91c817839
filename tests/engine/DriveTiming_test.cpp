// The simulated drive's timing model, and the modelled drive time of a clean 1.44MB disk for
// rescue's first pass and for the window's save, printed for the record (not asserted).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "drive/DriveTiming.h"
#include "drive/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "engine/RescueEngine.h"
#include "engine/TransferEngines.h"

namespace pelidor {
namespace {

using platform::DriveClock;

// Rescues the disk in the simulated drive A: as `media` into files in `dir`.
RescueReport RescueClean(platform::SimulatedPlatform& sim, const MediaEntry& media,
                         const test::TempDir& dir, TransferState& state, UserPort& port) {
    RescueOptions o;
    o.imagePath = (dir / "r.pld").string();
    o.mapPath = (dir / "r.map").string();
    o.media = &media;
    return RescueDisk(state, port, {sim, 0}, o);
}

// Whole-track requests cost the same wherever the head is when they arrive; a one-sector
// request that arrives just after its sector has begun waits for the next turn.
TEST(DriveTiming, WholeTracksCostOneTurnAndLateRequestsLoseOne) {
    DriveClock a, b;
    b.Request(5, 1);  // leaves the head part way round track 0
    const double before = b.ElapsedMs();
    a.Request(36, 18);
    b.Request(36, 18);
    const double aTrack = a.ElapsedMs() - 1.0 - 18.0;  // command, one step and its settle
    EXPECT_NEAR(b.ElapsedMs() - before - 1.0 - 18.0, 200.0, 200.0 / 18);
    EXPECT_NEAR(aTrack, 200.0, 200.0 / 18);

    DriveClock c;
    c.Request(0, 1);
    const double first = c.ElapsedMs();
    c.Request(1, 1);  // sector 1 has begun by the time the request reaches the drive
    EXPECT_GT(c.ElapsedMs() - first, 190.0);
}

// The figures: rescue's pass 1 against the physical limit (one turn a track plus the steps),
// and the save, which asks for a track at a time.
TEST(DriveTiming, ModelledTimeOfACleanDisk) {
    const MediaEntry& media = MediaTable[0];
    platform::SimulatedPlatform sim;
    sim.Disk(0).InsertFormatted(media);
    test::TempDir dir;

    test::ScriptedPort port;
    TransferState state;
    sim.Disk(0).Clock().Reset();
    const auto r = RescueClean(sim, media, dir, state, port);
    EXPECT_EQ(r.outcome, RescueOutcome::Done);
    const double rescueMs = sim.Disk(0).Clock().ElapsedMs();
    const auto rescueRequests = sim.Disk(0).Clock().Requests();

    sim.Disk(0).Clock().Reset();
    TImageHeader header = HeaderForMedia(media);
    EXPECT_TRUE(SaveImage(state, port, {sim, 0}, header, (dir / "s.pld").string(), ""));
    const double saveMs = sim.Disk(0).Clock().ElapsedMs();

    const double limitMs = 160 * 200.0 + 79 * (3.0 + 15.0);
    std::printf("modelled drive time, clean 1.44MB disk:\n"
                "  physical limit (160 turns + 79 steps):   %7.1f s\n"
                "  rescue pass 1 (%llu requests):            %7.1f s (%+.1f%%)\n"
                "  save, a track per request:                %7.1f s\n",
                limitMs / 1000, static_cast<unsigned long long>(rescueRequests), rescueMs / 1000,
                (rescueMs / limitMs - 1) * 100, saveMs / 1000);
    RecordProperty("rescue_pass1_ms", static_cast<int>(rescueMs));
    RecordProperty("save_ms", static_cast<int>(saveMs));
}

// Every medium, on the simulated drive: a clean disk's rescue pass 1 and save read it whole,
// one track a request, and cost no less than the medium's physical limit (its own heads,
// sectors a track and speed) and not much more.
TEST(DriveTiming, EveryMediumIsReadWholeAtItsOwnGeometry) {
    for (const MediaEntry& media : MediaTable) {
        SCOPED_TRACE(media.MediaName);
        platform::SimulatedPlatform sim;
        sim.Disk(0).InsertFormatted(media);
        test::TempDir dir;
        test::ScriptedPort port;
        TransferState state;
        const double limitMs = platform::PhysicalLimitMs(media.MediaCode);
        const std::uint64_t tracks =
            std::uint64_t{media.DiskGeometry.cylinders} * media.DiskGeometry.heads;

        sim.Disk(0).Clock().Reset();
        const auto r = RescueClean(sim, media, dir, state, port);
        EXPECT_EQ(r.outcome, RescueOutcome::Done);
        EXPECT_EQ(r.good, media.SectorCount);
        EXPECT_EQ(sim.Disk(0).Clock().Requests(), tracks);
        EXPECT_GE(sim.Disk(0).Clock().ElapsedMs(), limitMs * 0.999);
        EXPECT_LE(sim.Disk(0).Clock().ElapsedMs(), limitMs * 1.2);

        sim.Disk(0).Clock().Reset();
        TImageHeader header = HeaderForMedia(media);
        state.DetectedMedia = header;
        EXPECT_TRUE(SaveImage(state, port, {sim, 0}, header, (dir / "s.pld").string(), ""));
        EXPECT_EQ(std::filesystem::file_size(dir / "s.pld"), kHeaderSize + media.Bytes());
        EXPECT_GE(sim.Disk(0).Clock().ElapsedMs(), limitMs * 0.999);
    }
}

}  // namespace
}  // namespace pelidor
