// The save and restore engines over the simulated disk, on the VWIN32 path (platform id 1)
// and the raw path (platform id 2), asserting on what the user saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "image/Description.h"
#include "sys/FileReplace.h"
#include "image/ImageFile.h"
#include "image/Payload.h"
#include "drive/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "engine/TransferEngines.h"
#include "support/ScopedGlobals.h"

namespace pelidor {
namespace {

using platform::SimulatedCall;
using platform::SimulatedPlatform;
using test::ScriptedPort;
using test::TempDir;
using Kind = ScriptedPort::Kind;
using Outcome = TransferResult::Outcome;

// A disk whose every sector holds its own number and a recognisable pattern, so a sector in
// the wrong place or a stale buffer shows.
std::vector<std::uint8_t> NumberedDisk(const MediaEntry& media, std::uint8_t salt = 0) {
    std::vector<std::uint8_t> bytes(media.Bytes());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t sector = i / kSectorSize;
        bytes[i] = static_cast<std::uint8_t>((sector * 7 + i % kSectorSize + salt) & 0xFF);
    }
    for (std::size_t s = 0; s < media.SectorCount; ++s) {
        bytes[s * kSectorSize] = static_cast<std::uint8_t>(s & 0xFF);
        bytes[s * kSectorSize + 1] = static_cast<std::uint8_t>(s >> 8);
    }
    return bytes;
}

std::vector<std::uint8_t> ImageBytes(const MediaEntry& media,
                                     const std::vector<std::uint8_t>& sectors,
                                     const std::string& description = "") {
    const auto header = SerializeHeader(HeaderForMedia(media));
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), sectors.begin(), sectors.end());
    const auto trailer = MakeDescriptionTrailer(description);
    out.insert(out.end(), trailer->begin(), trailer->end());
    return out;
}

class EngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(sim.OpenHandles(), 0) << "a device handle was left open";
    }

    void Insert(int drive, const MediaEntry& media, std::vector<std::uint8_t> bytes) {
        sim.Disk(drive).Insert(std::move(bytes));
        state.DetectedMedia = HeaderForMedia(media);
    }
    // What SaveImage and RestoreImage give, keeping the whole result in `last`.
    bool Save(const std::string& description = "") {
        last = SaveDisk(state, port, {sim, 0}, state.DetectedMedia, image.string(), description);
        return last.ranToEnd;
    }
    bool Restore(bool check = false) {
        last = RestoreDisk(state, port, {sim, 0}, state.DetectedMedia, image.string(), check);
        return last.ranToEnd;
    }
    // What the last save or restore ended with, and the reason it gave.
    Outcome Ended() const { return last.outcome; }
    const std::string& Reason() const { return last.reason; }
    std::size_t DeviceOpens() const {
        return sim.CallsOf(SimulatedCall::kOpenRaw).size() +
               sim.CallsOf(SimulatedCall::kOpenVwin).size();
    }
    // Writes the engine asked for: INT 26h calls on the VWIN32 path (whose emulation writes
    // through the drive in turn), raw writes otherwise.
    std::size_t DiskWrites() const {
        if (sim.PlatformId() != 1) {
            return sim.CallsOf(SimulatedCall::kWrite).size();
        }
        std::size_t n = 0;
        for (const auto& c : sim.CallsOf(SimulatedCall::kIoctl)) {
            n += c.code == 3 ? 1 : 0;
        }
        return n;
    }

    SimulatedPlatform sim{2};
    TransferState state;
    TransferResult last;  // what Save() or Restore() ended with
    ScriptedPort port;
    TempDir dir;
    std::filesystem::path image = dir / "disk.pld";
};

// The same behaviour on both paths.
class BothPaths : public EngineTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        sim.SetPlatformId(GetParam());
    }
};
INSTANTIATE_TEST_SUITE_P(Paths, BothPaths, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Vwin" : "Raw"; });

std::vector<std::string> SavePercents(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i += 100) {
        out.push_back(std::to_string((100 * i + 100) / n) + "%");
    }
    return out;
}

TEST_P(BothPaths, SaveOf144ShowsTwentyNineUpdatesAndWritesTheExactFile) {
    const auto disk = NumberedDisk(MediaTable[0]);
    Insert(0, MediaTable[0], disk);
    ASSERT_TRUE(Save());

    const auto positions = port.ValuesOf(Kind::Position);
    // 0 at the start, 29 updates, the full bar at the end.
    ASSERT_EQ(positions.size(), 31u);
    EXPECT_EQ(positions.front(), 0);
    for (int k = 0; k < 29; ++k) {
        EXPECT_EQ(positions[1 + k], 100 * k + 1);
    }
    EXPECT_EQ(positions.back(), 2880);
    auto percents = port.TextsOf(Kind::Percent);
    ASSERT_EQ(percents.size(), 30u);
    EXPECT_EQ(percents.front(), "0%");
    percents.erase(percents.begin());
    EXPECT_EQ(percents, SavePercents(2880));
    EXPECT_EQ(percents[1], "3%");
    EXPECT_EQ(percents[3], "10%");
    EXPECT_EQ(percents.back(), "97%");
    EXPECT_EQ(port.ValuesOf(Kind::Range), std::vector<int>{2880});
    EXPECT_EQ(port.TextsOf(Kind::Caption),
              std::vector<std::string>{"Saving Image of DRIVE A: to File."});
    EXPECT_TRUE(port.Boxes().empty());
    EXPECT_EQ(port.Count(Kind::EnableFromImage), 1u);
    EXPECT_TRUE(state.TransferFinished);

    const auto file = test::ReadAll(image);
    ASSERT_EQ(file.size(), 1474582u);
    EXPECT_EQ(file, ImageBytes(MediaTable[0], disk));
    // Nothing but the image is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_P(BothPaths, SaveOf360ShowsEightUpdatesAndStoresTheDescription) {
    Insert(0, MediaTable[3], NumberedDisk(MediaTable[3]));
    ASSERT_TRUE(Save("abc"));
    auto percents = port.TextsOf(Kind::Percent);
    percents.erase(percents.begin());
    EXPECT_EQ(percents, (std::vector<std::string>{"0%", "14%", "27%", "41%", "55%", "69%", "83%",
                                                  "97%"}));
    EXPECT_EQ(test::ReadAll(image).size(), 22u + 720 * 512 + 21);
    std::uint16_t length = 0;
    EXPECT_EQ(ReadDescription(image, length), "abc");
}

TEST_P(BothPaths, CancelThenNoGoesOnAndCompletesTheFile) {
    const auto disk = NumberedDisk(MediaTable[2]);
    Insert(0, MediaTable[2], disk);
    port.onPump = [&](int pump) { state.CancelRequested = state.CancelRequested || pump == 3; };
    port.answers = {false};
    ASSERT_TRUE(Save());
    EXPECT_EQ(port.TextsOf(Kind::YesNo), std::vector<std::string>{"Terminate Image Copy ?"});
    EXPECT_EQ(test::ReadAll(image), ImageBytes(MediaTable[2], disk));
}

TEST_P(BothPaths, CancelThenYesWritesNoFileAndKeepsAnExistingOne) {
    Insert(0, MediaTable[2], NumberedDisk(MediaTable[2]));
    const std::vector<std::uint8_t> old{1, 2, 3};
    test::WriteAll(image, old);
    port.onPump = [&](int pump) { state.CancelRequested = pump == 2; };
    port.answers = {true};
    EXPECT_TRUE(Save());
    EXPECT_EQ(test::ReadAll(image), old);
    EXPECT_EQ(port.Count(Kind::EnableFromImage), 1u);
    EXPECT_TRUE(state.CancelRequested);
    EXPECT_EQ(Ended(), Outcome::Cancelled);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(EngineTest, CancelPumpedAfterTheLastSectorsSecondFailureWritesNothingAndAsksNothing) {
    sim.SetPlatformId(1);
    Insert(0, MediaTable[3], NumberedDisk(MediaTable[3]));
    sim.Disk(0).AddReadError(719, 11);
    port.onPump = [&](int) { state.CancelRequested = true; };
    // Every pump presses Cancel: the questions during the loop are answered No.
    port.answers = std::deque<bool>(8, false);
    EXPECT_TRUE(Save());
    EXPECT_FALSE(std::filesystem::exists(image));
    // One question per progress pump (8 of them), none for the pump after the last failure.
    EXPECT_EQ(port.Count(Kind::YesNo), 8u);
    EXPECT_EQ(port.events.back().kind, Kind::EnableFromImage);
}

// Any sector that cannot be read, whatever the DOS code, is reported and holds zeros.
TEST_P(BothPaths, UnreadableSectorIsReportedAndNeverHoldsAnotherSectorsBytes) {
    auto disk = NumberedDisk(MediaTable[3]);
    Insert(0, MediaTable[3], disk);
    if (GetParam() == 1) {
        sim.Disk(0).AddReadError(5, 8);    // sector not found
        sim.Disk(0).AddReadError(300, 4);  // CRC error
    } else {
        sim.Disk(0).AddZeroByteRead(5);
        sim.Disk(0).AddReadError(300, 4);
    }
    ASSERT_TRUE(Save());
    EXPECT_EQ(state.BadSectors, (std::vector<std::uint32_t>{5, 300}));
    EXPECT_EQ(Ended(), Outcome::Done);
    EXPECT_EQ(last.sectorsNotDone, state.BadSectors);
    ASSERT_FALSE(port.Boxes().empty());
    EXPECT_EQ(port.Boxes().back(), kSourceBadSectorsMessage);
    // The message comes after the bar has reached its end.
    const auto last = std::find_if(port.events.rbegin(), port.events.rend(),
                                   [](const auto& e) { return e.kind == Kind::Position; });
    EXPECT_EQ(last->value, 720);
    const auto file = test::ReadAll(image);
    ASSERT_EQ(file.size(), 22u + 720 * 512);
    for (int s : {5, 300}) {
        std::fill_n(disk.begin() + s * 512, 512, 0);
    }
    EXPECT_EQ(file, ImageBytes(MediaTable[3], disk));
}

// The disk taken out of the drive part way through: no image from what is left (zeros), an
// existing file stays as it was, and the user hears why.
TEST_P(BothPaths, DiskRemovedDuringASaveWritesNoImage) {
    Insert(0, MediaTable[0], NumberedDisk(MediaTable[0]));
    const std::vector<std::uint8_t> old(1000, 0x5A);
    test::WriteAll(image, old);
    port.onPump = [&](int pump) {
        if (pump == 11) {
            sim.Disk(0).Eject();
        }
    };
    EXPECT_FALSE(Save());
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{kDiskRemovedMessage});
    EXPECT_EQ(Ended(), Outcome::Failed);
    EXPECT_EQ(Reason(), kDiskRemovedMessage);
    EXPECT_EQ(test::ReadAll(image), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // It stopped at the first sector after the removal, without trying the others.
    EXPECT_LT(sim.CallsOf(SimulatedCall::kRead).size(), 1200u);
    EXPECT_TRUE(state.TransferFinished);
}

// A block device's cache fails a whole 4 KB page when one of its sectors is bad; the good
// sectors beside a bad one are read again on their own and kept.
TEST_P(BothPaths, OnlySectorsThatReallyFailAreLostOnABlockDevice) {
    auto disk = NumberedDisk(MediaTable[0]);
    Insert(0, MediaTable[0], disk);
    sim.Disk(0).SetCachePageSectors(8);
    for (std::uint32_t s : {100u, 101u, 2879u}) {
        sim.Disk(0).AddReadError(s, 11);
        std::fill_n(disk.begin() + s * 512, 512, 0);
    }
    ASSERT_TRUE(Save());
    EXPECT_EQ(state.BadSectors, (std::vector<std::uint32_t>{100, 101, 2879}));
    EXPECT_EQ(test::ReadAll(image), ImageBytes(MediaTable[0], disk));
}

// The raw path asks the drive for a whole track at a time (a drive with a track buffer reads
// it in one turn; one sector per request costs it a turn each); a track whose read fails is
// read again sector by sector, so only the sectors that really fail are lost.
TEST_F(EngineTest, SaveReadsATrackARequestAndALostTrackSectorBySector) {
    auto disk = NumberedDisk(MediaTable[0]);
    Insert(0, MediaTable[0], disk);
    sim.Disk(0).AddReadError(100, 11);  // in track 5: sectors 90 to 107
    sim.Disk(0).AddZeroByteRead(2000);  // track 111: 1998 to 2015; the read stops before it
    ASSERT_TRUE(Save());
    EXPECT_EQ(state.BadSectors, (std::vector<std::uint32_t>{100, 2000}));
    for (std::uint32_t s : {100u, 2000u}) {
        std::fill_n(disk.begin() + s * 512, 512, 0);
    }
    EXPECT_EQ(test::ReadAll(image), ImageBytes(MediaTable[0], disk));

    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    for (const auto& c : sim.CallsOf(SimulatedCall::kRead)) {
        reads.emplace_back(c.offset / 512, c.size / 512);
    }
    ASSERT_FALSE(reads.empty());
    // One request per track; then the 18 sectors of track 5 one by one; the two sectors of
    // track 111 that its read did not deliver (1998 and 1999 came with it) one by one.
    EXPECT_EQ(reads.size(), 160u + 18u + 16u);
    EXPECT_EQ(reads.front(), (std::pair<std::uint64_t, std::size_t>{0, 18}));
    EXPECT_EQ(std::count(reads.begin(), reads.end(),
                         std::pair<std::uint64_t, std::size_t>{100, 1}),
              1);
}

TEST_F(EngineTest, VwinReadThatSucceedsOnRetryLeavesNoTrace) {
    sim.SetPlatformId(1);
    const auto disk = NumberedDisk(MediaTable[3]);
    Insert(0, MediaTable[3], disk);
    sim.Disk(0).AddReadError(42, 11, 1);
    ASSERT_TRUE(Save());
    EXPECT_TRUE(port.Boxes().empty());
    EXPECT_TRUE(state.BadSectors.empty());
    EXPECT_EQ(test::ReadAll(image), ImageBytes(MediaTable[3], disk));
}

TEST_P(BothPaths, FailedImageWriteKeepsTheOldFileAndReportsFailure) {
    Insert(0, MediaTable[3], NumberedDisk(MediaTable[3]));
    const std::vector<std::uint8_t> old(1000, 0x5A);
    test::WriteAll(image, old);
    for (ReplaceFault fault : {ReplaceFault::Write, ReplaceFault::Sync, ReplaceFault::Rename}) {
        port.events.clear();
        const test::ScopedReplaceFault injected(fault);
        EXPECT_FALSE(Save());
        // The window's text, then the cause on a line of its own.
        ASSERT_EQ(port.Boxes().size(), 1u);
        EXPECT_EQ(port.Boxes()[0].rfind("ERROR writing file  " + image.string() + "\n", 0), 0u)
            << port.Boxes()[0];
        EXPECT_EQ(Ended(), Outcome::Failed);
        EXPECT_EQ(Reason(), port.Boxes()[0]);
        EXPECT_EQ(test::ReadAll(image), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        // A write that fails stops the reading; the disk's medium stays as detected.
        EXPECT_EQ(state.DetectedMedia.SectorCount, MediaTable[3].SectorCount);
    }
}

TEST_F(EngineTest, ImageInAFolderThatDoesNotExistIsRefusedBeforeTheDiskIsRead) {
    Insert(0, MediaTable[3], NumberedDisk(MediaTable[3]));
    image = dir / "missing" / "disk.pld";
    EXPECT_FALSE(Save());
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{"ERROR opening file  " + image.string() +
                                                     "\nThe folder " +
                                                     (dir / "missing").string() +
                                                     " does not exist."});
    EXPECT_EQ(Ended(), Outcome::Refused);
    EXPECT_EQ(Reason(), port.Boxes()[0]);
    EXPECT_EQ(DeviceOpens(), 0u);
}

// ---- restore ----

std::vector<std::string> RestorePercents(int fullCount) {
    std::vector<std::string> out;
    for (int i = 0; i < fullCount; i += 100) {
        out.push_back(std::to_string((100 * i + 10000) / fullCount) + "%");
    }
    return out;
}

TEST_P(BothPaths, RestoreOf144WritesTwentyEightChunksAndTheRemainder) {
    Insert(0, MediaTable[0], platform::FormattedFloppyImage(MediaTable[0]));
    const auto disk = NumberedDisk(MediaTable[0], 3);
    test::WriteAll(image, ImageBytes(MediaTable[0], disk, "a description"));
    ASSERT_TRUE(Restore());

    EXPECT_EQ(sim.Disk(0).Bytes(), disk);
    EXPECT_EQ(port.ValuesOf(Kind::Range), std::vector<int>{2800});
    auto positions = port.ValuesOf(Kind::Position);
    ASSERT_EQ(positions.size(), 30u);
    for (int k = 0; k < 28; ++k) {
        EXPECT_EQ(positions[1 + k], 100 * (k + 1));
    }
    EXPECT_EQ(positions.back(), 2800);
    auto percents = port.TextsOf(Kind::Percent);
    ASSERT_EQ(percents.size(), 30u);
    EXPECT_EQ(percents.front(), "0%");
    EXPECT_EQ(percents.back(), "0%");
    const std::vector<std::string> chunks(percents.begin() + 1, percents.end() - 1);
    EXPECT_EQ(chunks, RestorePercents(2800));
    EXPECT_EQ(chunks[0], "3%");
    EXPECT_EQ(chunks[1], "7%");
    EXPECT_EQ(chunks[3], "14%");
    EXPECT_EQ(chunks.back(), "100%");
    EXPECT_TRUE(port.Boxes().empty());

    if (GetParam() == 1) {
        std::vector<std::pair<std::uint64_t, std::size_t>> writes;
        for (const auto& c : sim.CallsOf(SimulatedCall::kIoctl)) {
            if (c.code == 3) {
                writes.emplace_back(c.offset, c.size);
            }
        }
        ASSERT_EQ(writes.size(), 29u);
        EXPECT_EQ(writes.back(), (std::pair<std::uint64_t, std::size_t>{2800, 80}));
    } else {
        const auto writes = sim.CallsOf(SimulatedCall::kWrite);
        ASSERT_EQ(writes.size(), 29u);
        EXPECT_EQ(writes.back().offset, 2800u * 512);
        EXPECT_EQ(writes.back().size, 80u * 512);
    }
}

TEST_P(BothPaths, RestoreOf12HasNoRemainderWrite) {
    Insert(0, MediaTable[1], platform::FormattedFloppyImage(MediaTable[1]));
    const auto disk = NumberedDisk(MediaTable[1]);
    test::WriteAll(image, ImageBytes(MediaTable[1], disk));
    ASSERT_TRUE(Restore());
    EXPECT_EQ(sim.Disk(0).Bytes(), disk);
    EXPECT_EQ(DiskWrites(), 24u);
    auto percents = port.TextsOf(Kind::Percent);
    const std::vector<std::string> chunks(percents.begin() + 1, percents.end() - 1);
    EXPECT_EQ(chunks, RestorePercents(2400));
    EXPECT_EQ(chunks.front(), "4%");
    EXPECT_EQ(chunks[1], "8%");
}

struct RefusedImage {
    const char* name;
    std::vector<std::uint8_t> (*make)();
    const char* message;
};

std::vector<std::uint8_t> WrongMedium() {
    return ImageBytes(MediaTable[0], NumberedDisk(MediaTable[0]));
}
std::vector<std::uint8_t> UnknownName() {
    auto bytes = ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2]));
    bytes[4 + 5] = 'b';  // "720Kb 3.5 Disk"
    return bytes;
}
std::vector<std::uint8_t> ShortFile() { return {0xA0, 0x05, 0x02, 0x03, '7', '2'}; }
std::vector<std::uint8_t> ShortPayload() {
    auto bytes = ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2]));
    bytes.resize(bytes.size() - 1);
    return bytes;
}
std::vector<std::uint8_t> PayloadCutBeforeATrailer() {
    auto bytes = ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2]));
    bytes.resize(bytes.size() - 100);
    const auto trailer = MakeDescriptionTrailer(std::string(100, 'x'));
    bytes.insert(bytes.end(), trailer->begin(), trailer->end());
    return bytes;
}
// The medium's code and name, but a sector count of another disk: one sector (it would
// overwrite the boot sector and call the disk restored), or one more than the medium holds
// (it would write past the medium's end on a larger device).
std::vector<std::uint8_t> WithSectorCount(std::uint16_t count) {
    auto header = HeaderForMedia(MediaTable[2]);
    header.SectorCount = count;
    const auto h = SerializeHeader(header);
    std::vector<std::uint8_t> bytes(h.begin(), h.end());
    bytes.resize(bytes.size() + std::size_t{count} * kSectorSize, 0x5A);
    return bytes;
}
std::vector<std::uint8_t> OneSector() { return WithSectorCount(1); }
std::vector<std::uint8_t> OneSectorTooMany() { return WithSectorCount(1441); }
std::vector<std::uint8_t> UndecodableCompressed() {
    auto header = HeaderForMedia(MediaTable[2]);
    header.CompressedFlag = 1;
    const auto h = SerializeHeader(header);
    std::vector<std::uint8_t> bytes(h.begin(), h.end());
    // D = 737,280, one run, but the literal bytes run out at once.
    for (std::uint8_t b : {0x00, 0x40, 0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
                           0x00, 0xF6}) {
        bytes.push_back(b);
    }
    return bytes;
}

// None of these files reaches the disk: the device is not even opened.
TEST_F(EngineTest, RestoreRefusesBadFilesBeforeOpeningTheDevice) {
    const RefusedImage rows[] = {
        {"wrong medium", WrongMedium, "Target disk is not the same format as image file."},
        {"one sector", OneSector, "Target disk is not the same format as image file."},
        {"one sector more than the medium", OneSectorTooMany,
         "Target disk is not the same format as image file."},
        {"unknown name", UnknownName, "This file does not appear to be a correct image file."},
        {"shorter than a header", ShortFile,
         "This file does not appear to be a correct image file."},
        {"payload one byte short", ShortPayload,
         "This file does not appear to be a correct image file."},
        {"payload cut, trailer after it", PayloadCutBeforeATrailer,
         "This file does not appear to be a correct image file."},
        {"compressed, does not decode", UndecodableCompressed,
         "This file does not appear to be a correct image file."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        port.events.clear();
        sim.calls.clear();
        Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
        const auto before = sim.Disk(0).Bytes();
        test::WriteAll(image, row.make());
        EXPECT_FALSE(Restore(true));
        EXPECT_EQ(port.Boxes(), std::vector<std::string>{row.message});
        EXPECT_EQ(port.Count(Kind::ShowWindow), 0u);
        EXPECT_EQ(DeviceOpens(), 0u);
        EXPECT_EQ(sim.Disk(0).Bytes(), before);
    }
}

// A front end checks the image before it asks, then writes it: what it writes is the file it
// checked, opened once, even when the name has meanwhile been given to another file (one of
// another medium that the check would have refused, or other sectors of the same medium).
TEST_F(EngineTest, RestoreWritesTheImageItCheckedWhenTheNameChangesHands) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows does not let a file that is open be replaced by a rename";
#endif
    const auto checked = NumberedDisk(MediaTable[0], 5);
    const std::vector<std::vector<std::uint8_t>> replacements = {
        ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2], 9)),
        ImageBytes(MediaTable[0], NumberedDisk(MediaTable[0], 9)),
    };
    for (const auto& replacement : replacements) {
        Insert(0, MediaTable[0], platform::FormattedFloppyImage(MediaTable[0]));
        test::WriteAll(image, ImageBytes(MediaTable[0], checked));
        RestoreSource source =
            OpenRestoreSource(state.DetectedMedia, formats::ProbeFile(image), image.string());
        ASSERT_NE(source.reader, nullptr) << source.problem.text;

        const auto other = dir / "other.pld";
        test::WriteAll(other, replacement);
        std::filesystem::rename(other, image);
        last = RestoreDisk(state, port, {sim, 0}, *source.reader, image.string(), false);
        EXPECT_EQ(last.outcome, Outcome::Done);
        EXPECT_EQ(sim.Disk(0).Bytes(), checked);
    }
}

TEST_F(EngineTest, RestoreOfAMissingFileSaysSoOnce) {
    Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
    EXPECT_FALSE(Restore());
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{"ERROR opening file  " + image.string()});
}

TEST_P(BothPaths, BadSectorInTheThirdChunkAbortsBeforeAnyWrite) {
    Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
    sim.Disk(0).AddReadError(250, 11);
    const auto before = sim.Disk(0).Bytes();
    test::WriteAll(image, ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2])));
    EXPECT_FALSE(Restore(true));
    EXPECT_EQ(port.Boxes(),
              std::vector<std::string>{"DISK CONTAINS BAD SECTOR/S, RESTORE ABORTED."});
    EXPECT_EQ(port.ValuesOf(Kind::BadSectorCheck), (std::vector<int>{1, 0}));
    EXPECT_EQ(Ended(), Outcome::Refused);
    EXPECT_EQ(Reason(), port.Boxes()[0]);
    EXPECT_EQ(DiskWrites(), 0u);
    EXPECT_EQ(sim.Disk(0).Bytes(), before);
    EXPECT_TRUE(state.TransferFinished);
}

TEST_P(BothPaths, CleanCheckAnsweredNoWritesNothing) {
    Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
    test::WriteAll(image, ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2])));
    port.answers = {false};
    EXPECT_FALSE(Restore(true));
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{"Disk OK, Continue with Restore ?"});
    EXPECT_EQ(Ended(), Outcome::Cancelled);
    EXPECT_EQ(DiskWrites(), 0u);
}

TEST_P(BothPaths, CleanCheckAnsweredYesRestoresFromTheStart) {
    Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
    const auto disk = NumberedDisk(MediaTable[2]);
    test::WriteAll(image, ImageBytes(MediaTable[2], disk));
    port.answers = {true};
    EXPECT_TRUE(Restore(true));
    EXPECT_EQ(sim.Disk(0).Bytes(), disk);
}

TEST_F(EngineTest, WriteProtectedOnVwinPathCancelEndsQuietly) {
    sim.SetPlatformId(1);
    Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
    sim.Disk(0).SetWriteProtected(true);
    const auto before = sim.Disk(0).Bytes();
    test::WriteAll(image, ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2])));
    port.answers = {false};
    EXPECT_TRUE(Restore());
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{"Disk is write protected."});
    EXPECT_EQ(sim.Disk(0).Bytes(), before);
    EXPECT_EQ(state.LastWriteError, 0);
    // Giving up on the disk is no cancel of the restore: nothing was written.
    EXPECT_EQ(Ended(), Outcome::Failed);
    EXPECT_EQ(Reason(), "Disk is write protected.");
    EXPECT_FALSE(state.CancelRequested);
}

// A Retry that fails again on a still write-protected disk says so, not "ERROR writing to
// disk."; the bar stays where the writing stopped.
TEST_F(EngineTest, WriteProtectedOnVwinPathRetryThenFailureSaysWriteProtected) {
    sim.SetPlatformId(1);
    Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
    sim.Disk(0).SetWriteProtected(true);
    test::WriteAll(image, ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2])));
    port.answers = {true};
    EXPECT_TRUE(Restore());
    EXPECT_EQ(port.Boxes(),
              (std::vector<std::string>{"Disk is write protected.", "Disk is write protected."}));
    EXPECT_EQ(port.ValuesOf(Kind::Position).back(), 0);
}

std::vector<std::uint32_t> SectorsFrom(std::uint32_t first, std::uint32_t end) {
    std::vector<std::uint32_t> out(end - first);
    std::iota(out.begin(), out.end(), first);
    return out;
}

// The raw path tells a write-protected disk as such, not as a write error; both paths list
// every sector as not written.
TEST_P(BothPaths, WriteProtectedDiskIsToldAndEverySectorListed) {
    Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
    sim.Disk(0).SetWriteProtected(true);
    const auto before = sim.Disk(0).Bytes();
    test::WriteAll(image, ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2])));
    port.answers = {false};  // the VWIN32 path's Retry/Cancel: Cancel
    EXPECT_TRUE(Restore());
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{"Disk is write protected."});
    EXPECT_EQ(port.Count(Kind::RetryCancel), GetParam() == 1 ? 1u : 0u);
    EXPECT_EQ(sim.Disk(0).Bytes(), before);
    EXPECT_EQ(state.BadSectors, SectorsFrom(0, 1440));
    EXPECT_EQ(Ended(), Outcome::Failed);
    EXPECT_EQ(Reason(), "Disk is write protected.");
    EXPECT_EQ(last.sectorsNotDone, state.BadSectors);
}

// A write that fails in the middle: the failed chunk and everything after it is listed.
TEST_P(BothPaths, FailedWriteListsEverySectorNotWritten) {
    Insert(0, MediaTable[0], platform::FormattedFloppyImage(MediaTable[0]));
    sim.Disk(0).AddWriteError(1234);
    test::WriteAll(image, ImageBytes(MediaTable[0], NumberedDisk(MediaTable[0])));
    EXPECT_TRUE(Restore());
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{"ERROR writing to disk."});
    EXPECT_EQ(state.BadSectors, SectorsFrom(1200, 2880));
    EXPECT_EQ(Ended(), Outcome::Failed);
    EXPECT_EQ(Reason(), "ERROR writing to disk.");
    EXPECT_EQ(last.sectorsNotDone, state.BadSectors);
    EXPECT_FALSE(state.CancelRequested) << "a failed write is no cancel";

    port = ScriptedPort{};
    sim.Disk(0).ClearFaults();
    sim.Disk(0).AddWriteError(2850);
    EXPECT_TRUE(Restore());
    EXPECT_EQ(state.BadSectors, SectorsFrom(2800, 2880));
}

// A floppy drive loses a revolution when a write ends mid-track: it is sent whole tracks,
// while the user still sees the 100-sector steps, and every sector arrives once, in order.
TEST_F(EngineTest, FloppyDriveIsWrittenWholeTracksWithTheSameProgressSteps) {
    for (const MediaEntry& media : MediaTable) {
        SCOPED_TRACE(media.MediaName);
        sim = SimulatedPlatform{2};
        port = ScriptedPort{};
        Insert(0, media, platform::FormattedFloppyImage(media));
        sim.Disk(0).SetWantsWholeTrackWrites(true);
        const auto disk = NumberedDisk(media, 5);
        test::WriteAll(image, ImageBytes(media, disk));
        ASSERT_TRUE(Restore());

        EXPECT_EQ(sim.Disk(0).Bytes(), disk);
        EXPECT_TRUE(state.BadSectors.empty());
        const std::uint64_t track = platform::SectorsPerTrackOf(media.MediaCode) * kSectorSize;
        std::uint64_t next = 0;
        for (const auto& w : sim.CallsOf(SimulatedCall::kWrite)) {
            EXPECT_EQ(w.offset, next);
            EXPECT_EQ(w.size % track, 0u) << "a write ends mid-track at " << w.offset + w.size;
            EXPECT_LE(w.size, kTransferBufferSize);
            next = w.offset + w.size;
        }
        EXPECT_EQ(next, media.Bytes());
        const int fullCount = media.SectorCount / 100 * 100;
        auto percents = port.TextsOf(Kind::Percent);
        ASSERT_GE(percents.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(percents.begin() + 1, percents.end() - 1),
                  RestorePercents(fullCount));
    }
}

// On a floppy drive a failed write lists the sectors from that write's first one on; a
// cancelled restore still sends the steps the user saw done.
TEST_F(EngineTest, FloppyDriveWholeTrackWritesFailAndCancelCleanly) {
    const MediaEntry& media = MediaTable[0];
    Insert(0, media, platform::FormattedFloppyImage(media));
    sim.Disk(0).SetWantsWholeTrackWrites(true);
    sim.Disk(0).AddWriteError(1234);
    const auto disk = NumberedDisk(media, 9);
    test::WriteAll(image, ImageBytes(media, disk));
    EXPECT_TRUE(Restore());
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{"ERROR writing to disk."});
    // The last write is the one that held the bad sector: whole tracks from 1188 on.
    const auto writes = sim.CallsOf(SimulatedCall::kWrite);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().offset, 1188u * 512);
    EXPECT_GT(writes.back().offset + writes.back().size, 1234u * 512);
    EXPECT_EQ(state.BadSectors, SectorsFrom(1188, 2880));

    sim.Disk(0).ClearFaults();
    sim.Disk(0).Insert(platform::FormattedFloppyImage(media));
    sim.calls.clear();
    port = ScriptedPort{};
    port.onPump = [&](int pump) { state.CancelRequested = pump == 4; };
    port.answers = {true};
    EXPECT_TRUE(Restore());
    EXPECT_EQ(port.TextsOf(Kind::YesNo), std::vector<std::string>{"Terminate Image Restore ?"});
    // A cancelled restore leaves the bar at the last step done.
    const int shown = port.ValuesOf(Kind::Position).back();
    ASSERT_GT(shown, 0);
    const auto& written = sim.Disk(0).Bytes();
    const std::size_t end = static_cast<std::size_t>(shown) * kSectorSize;
    EXPECT_TRUE(std::equal(disk.begin(), disk.begin() + static_cast<std::ptrdiff_t>(end),
                           written.begin()))
        << "a step shown as done did not reach the disk";
    EXPECT_NE(written[end], disk[end]) << "the restore went on after it was cancelled";
}

// A device that cannot be opened for writing (mounted, held by another program) is refused
// with its cause before the first write.
TEST_F(EngineTest, BusyDeviceIsRefusedBeforeAnyWrite) {
    Insert(0, MediaTable[2], platform::FormattedFloppyImage(MediaTable[2]));
    sim.Disk(0).SetOpenError(platform::OsError{16, "the device is in use (is the disk mounted?)",
                                               platform::OsErrorKind::kBusy, 2});
    test::WriteAll(image, ImageBytes(MediaTable[2], NumberedDisk(MediaTable[2])));
    EXPECT_FALSE(Restore(true));
    EXPECT_EQ(port.Boxes(),
              std::vector<std::string>{"Cannot use drive A: (simulated drive A:): the device is "
                                       "in use (is the disk mounted?)."});
    EXPECT_EQ(Ended(), Outcome::Refused);
    EXPECT_EQ(Reason(), port.Boxes()[0]);
    EXPECT_EQ(DiskWrites(), 0u);
    EXPECT_TRUE(state.TransferFinished);
}

TEST_P(BothPaths, CancelAfterTheSixthChunk) {
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "answered Yes" : "answered No");
        port = ScriptedPort{};
        const auto blank = platform::FormattedFloppyImage(MediaTable[2]);
        Insert(0, MediaTable[2], blank);
        const auto disk = NumberedDisk(MediaTable[2]);
        test::WriteAll(image, ImageBytes(MediaTable[2], disk));
        // Pump 0 is before the first chunk; pump 6 follows chunk 5.
        port.onPump = [&](int pump) { state.CancelRequested = pump == 6; };
        port.answers = {stop};
        EXPECT_TRUE(Restore());
        EXPECT_EQ(port.Boxes(), std::vector<std::string>{"Terminate Image Restore ?"});
        EXPECT_EQ(Ended(), stop ? Outcome::Cancelled : Outcome::Done);
        const auto& now = sim.Disk(0).Bytes();
        if (stop) {
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + 600 * 512, disk.begin()));
            EXPECT_TRUE(std::equal(now.begin() + 600 * 512, now.end(), blank.begin() + 600 * 512));
        } else {
            EXPECT_EQ(now, disk);
        }
    }
}

TEST_P(BothPaths, CompressedImageWritesExactlyTheSectorsOfTheRawOne) {
    Insert(0, MediaTable[3], platform::FormattedFloppyImage(MediaTable[3]));
    auto disk = platform::FormattedFloppyImage(MediaTable[3]);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < 4096; ++i) {
        disk[20000 + i] = static_cast<std::uint8_t>(rng());
    }
    auto header = HeaderForMedia(MediaTable[3]);
    header.CompressedFlag = 1;
    const auto h = SerializeHeader(header);
    std::vector<std::uint8_t> file(h.begin(), h.end());
    const auto payload = EncodePayload(disk);
    file.insert(file.end(), payload.begin(), payload.end());
    ASSERT_LT(file.size(), disk.size() / 4);
    const auto trailer = MakeDescriptionTrailer("never on the disk");
    file.insert(file.end(), trailer->begin(), trailer->end());
    test::WriteAll(image, file);
    ASSERT_TRUE(Restore());
    EXPECT_EQ(sim.Disk(0).Bytes(), disk);
}

// A whole round trip for every medium: save from one drive, restore to another.
TEST_P(BothPaths, RoundTripOfEveryMediumIsByteIdentical) {
    for (const auto& media : MediaTable) {
        SCOPED_TRACE(media.MediaName);
        port = ScriptedPort{};
        const auto disk = NumberedDisk(media, media.MediaCode);
        sim.SetDriveBPresent(true);
        sim.Disk(0).Insert(disk);
        sim.Disk(1).InsertFormatted(media);
        state.DetectedMedia = HeaderForMedia(media);
        port.answers = {true};  // "Disk OK, Continue with Restore ?"
        ASSERT_TRUE(
            SaveImage(state, port, {sim, 0}, state.DetectedMedia, image.string(), "round trip"));
        ASSERT_TRUE(RestoreImage(state, port, {sim, 1}, state.DetectedMedia, image.string(), true));
        EXPECT_EQ(sim.Disk(1).Bytes(), disk);
    }
}

}  // namespace
}  // namespace pelidor
