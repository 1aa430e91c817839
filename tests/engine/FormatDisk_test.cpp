// Formatting: the file system written must satisfy fsck.fat and mtools, and a disk that
// cannot be written must be left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drive/FatFormat.h"
#include "drive/PathDrivePlatform.h"
#include "drive/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "engine/FormatDisk.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

using test::ScriptedPort;

// Sends both output streams of the command to out.txt in `dir` and returns that text. The exit
// status is dropped, so a caller that needs it must run the command again. A second call in the
// same directory overwrites the first one's text.
std::string Output(const std::string& command, const test::TempDir& dir) {
    const auto out = dir / "out.txt";
    test::RunCommand(command + " > '" + out.string() + "' 2>&1");
    const auto bytes = test::ReadAll(out);
    return {bytes.begin(), bytes.end()};
}

class FormatOnFile : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Media, FormatOnFile, ::testing::Values(1, 2, 3, 4));

TEST_P(FormatOnFile, QuickFormatPassesFsckAndListsTheLabelOnly) {
    if (!test::HaveProgram("fsck.fat") || !test::HaveProgram("mdir")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("dosfstools and mtools are needed");
    }
    const MediaEntry& media = *MediaByCode(GetParam());
    test::TempDir dir;
    const auto file = dir / "floppy.img";
    // A disk full of old data: nothing of it may survive as a file.
    test::WriteAll(file, std::vector<std::uint8_t>(media.Bytes(), 0xE5));
    // The number given to the simulated platform picks the path the format takes: 2 the raw one, 1
    // the VWIN32 one. The old data is written once, before the loop, so the second round formats
    // the disk that the first has just formatted.
    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw path" : "VWIN32 path");
        platform::SimulatedPlatform base(raw ? 2 : 1);
        platform::PathDrivePlatform drive(base, 0, file.string());
        TransferState state;
        ScriptedPort port;
        FormatRequest request{&media, "rescue 1", true, 0x12345678};
        EXPECT_TRUE(FormatDisk(state, port, {drive, 0}, request));
        EXPECT_TRUE(port.Boxes().empty());

        // fsck.fat runs twice: here for the text to print on a failure, then for its exit status,
        // which Output does not return. With -n it changes nothing, so the second run sees the
        // same image.
        const std::string fsck = Output("fsck.fat -n '" + file.string() + "'", dir);
        EXPECT_EQ(test::RunCommand("fsck.fat -n '" + file.string() + "' >/dev/null 2>&1"), 0)
            << fsck;
        const std::string mdir = Output("mdir -i '" + file.string() + "' ::/", dir);
        EXPECT_NE(mdir.find("Volume in drive : is RESCUE 1"), std::string::npos) << mdir;
        // mdir must report the label as the volume's name and still find no file, so neither the
        // old bytes nor the label may show up as one.
        EXPECT_NE(mdir.find("No files"), std::string::npos) << mdir;
        EXPECT_EQ(test::ReadAll(file).size(), media.Bytes());
    }
}

TEST(FormatDisk, WriteProtectedDiskIsReportedAndLeftAlone) {
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        platform::SimulatedPlatform sim(id);
        sim.Disk(0).Insert(std::vector<std::uint8_t>(MediaTable[2].Bytes(), 0x33));
        sim.Disk(0).SetWriteProtected(true);
        TransferState state;
        ScriptedPort port;
        FormatRequest request{&MediaTable[2], "", true, 1};
        EXPECT_FALSE(FormatDisk(state, port, {sim, 0}, request));
        EXPECT_EQ(port.Boxes(), std::vector<std::string>{kFormatWriteProtectedMessage});
        EXPECT_EQ(sim.Disk(0).Bytes(), std::vector<std::uint8_t>(MediaTable[2].Bytes(), 0x33));
        EXPECT_EQ(sim.OpenHandles(), 0);
    }
}

TEST(FormatDisk, FullFormatReadsEverySectorBackAndStopsAtABadOne) {
    platform::SimulatedPlatform sim(2);
    sim.Disk(0).Insert(std::vector<std::uint8_t>(MediaTable[3].Bytes(), 0));
    TransferState state;
    ScriptedPort port;
    FormatRequest request{&MediaTable[3], "", false, 1};
    EXPECT_TRUE(FormatDisk(state, port, {sim, 0}, request));
    // The disk started as zeros, so 0xF6 in the first byte after the system area can only come
    // from the format.
    EXPECT_EQ(sim.Disk(0).Bytes()[SystemAreaSectors(MediaTable[3]) * 512], 0xF6);
    EXPECT_EQ(port.TextsOf(ScriptedPort::Kind::Percent).back(), "100%");

    // A fresh port drops the first run's events, so the boxes checked below belong to the second
    // run alone; `state` is carried over.
    port = ScriptedPort{};
    // The fault is on reading sector 650, so it is the reading back that meets it. The box is
    // still the write error one, and BadSectors starts with 600: that entry lies before the sector
    // that fails, so do not take it for the exact place.
    sim.Disk(0).AddReadError(650, 4);
    EXPECT_FALSE(FormatDisk(state, port, {sim, 0}, request));
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{kFormatWriteErrorMessage});
    EXPECT_EQ(state.BadSectors.front(), 600u);
}

TEST(FormatDisk, VirtualFloppyOfAnotherSizeIsNotReformatted) {
    test::TempDir dir;
    const auto file = dir / "floppy.img";
    test::WriteAll(file, std::vector<std::uint8_t>(MediaTable[3].Bytes(), 0x11));
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        platform::SimulatedPlatform base(id);
        platform::PathDrivePlatform drive(base, 0, file.string());
        TransferState state;
        ScriptedPort port;
        // The file holds 720 sectors of 512 bytes, 368640 bytes, while this asks for a medium of
        // 2880 sectors, 1474560 bytes. Both sizes must appear in the message.
        FormatRequest request{&MediaTable[0], "", true, 1};
        EXPECT_FALSE(FormatDisk(state, port, {drive, 0}, request));
        EXPECT_EQ(port.Boxes(),
                  std::vector<std::string>{"Drive A: (" + file.string() +
                                           ") holds 368640 bytes, not the 1474560 of a 1.44MB "
                                           "3.5 Disk: it can only be formatted as the medium "
                                           "of its own size."});
        EXPECT_EQ(test::ReadAll(file), std::vector<std::uint8_t>(MediaTable[3].Bytes(), 0x11));
    }
}

// A drive that cannot be opened for writing (mounted, held by another program) is refused
// with its cause; nothing is written.
TEST(FormatDisk, BusyDriveIsRefusedWithItsCause) {
    platform::SimulatedPlatform sim(2);
    sim.Disk(0).Insert(std::vector<std::uint8_t>(MediaTable[2].Bytes(), 0x33));
    sim.Disk(0).SetOpenError(platform::OsError{16, "the device is in use (is the disk mounted?)",
                                               platform::OsErrorKind::kBusy, 2});
    TransferState state;
    ScriptedPort port;
    FormatRequest request{&MediaTable[2], "", true, 1};
    EXPECT_FALSE(FormatDisk(state, port, {sim, 0}, request));
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{"Cannot use drive A: (simulated drive A:): "
                                                     "the device is in use (is the disk "
                                                     "mounted?)."});
    // Looking for write calls is stricter than comparing bytes: a write that put the same data
    // back would also be caught.
    EXPECT_TRUE(sim.CallsOf(platform::SimulatedCall::kWrite).empty());
}

// A stored label is 11 characters, filled up with spaces: "rescue 1" has 8 and gets 3 more. Twelve
// characters are refused, not cut short.
TEST(VolumeLabel, IsCheckedAndStoredInUpperCase) {
    struct Row {
        const char* in;
        const char* stored;  // nullptr: refused or no label
        bool error;
    } rows[] = {
        {"rescue 1", "RESCUE 1   ", false},
        {"", nullptr, false},
        {"   ", nullptr, false},
        {"ELEVENCHARS", "ELEVENCHARS", false},
        {"TWELVE CHARS", nullptr, true},
        {"A.B", nullptr, true},
        {"A*", nullptr, true},
        {"TAB\t", nullptr, true},
        // Beyond ASCII: fsck.fat would call the label invalid (and -a remove it).
        {"\xC3\x84rger", nullptr, true},
        {"\xE2\x82\xAC", nullptr, true},
        {"\xC3", nullptr, true},  // not UTF-8
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        std::string error;
        const auto label = NormaliseVolumeLabel(row.in, &error);
        EXPECT_EQ(label.has_value(), row.stored != nullptr);
        if (label) {
            EXPECT_EQ(*label, row.stored);
        }
        // A blank label is allowed and a bad one refused, but both return no value. Only the error
        // text tells them apart, so it must stay empty for the blank one.
        EXPECT_EQ(!error.empty(), row.error);
    }
}

}  // namespace
}  // namespace pelidor
