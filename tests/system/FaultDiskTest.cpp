// pelidor-cli on a failing disk made of real system calls: pelidor-faultfs shows a floppy
// image as a file whose chosen sectors fail, opened directly (a virtual drive) or through a
// loop device (a block device with the kernel's block layer in between).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SystemSupport.h"
#include "support/FaultDisk.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

using test::FaultDisk;
using test::SectorFaults;

const MediaEntry& k144 = MediaTable[0];

class FaultDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PELIDOR_SKIP_WITHOUT_FAULT_DISK();
        if (!test::HaveProgram("mkfs.fat")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat is needed");
        }
        backing = test::MakePatternFloppy(dir / "backing.img", k144, 1);
        ASSERT_FALSE(backing.empty());
        original = test::ReadAll(backing);
    }

    // An image of the backing disk, saved without faults; empty path when the save failed.
    std::filesystem::path SavedImage() {
        const auto image = dir / "disk.pld";
        const auto r = test::RunCliLimited({"save", backing.string(), image.string()});
        EXPECT_EQ(r.exitCode, 0) << test::Excerpt(r.err);
        return r.exitCode == 0 ? image : std::filesystem::path();
    }

    // The bytes of sector `s` of `bytes`.
    static std::vector<std::uint8_t> Sector(const std::vector<std::uint8_t>& bytes,
                                            std::uint32_t s) {
        return {bytes.begin() + s * 512, bytes.begin() + (s + 1) * 512};
    }

    test::TempDir dir;
    std::filesystem::path backing;
    std::vector<std::uint8_t> original;
};

// The disk is pulled out part way through a save: the save must stop there, not read on
// through thousands of failing sectors and replace a good image with a hole-riddled one.
TEST_F(FaultDiskTest, SaveStopsWhenTheDiskIsRemovedAndKeepsTheImage) {
    const auto image = dir / "disk.pld";
    const auto first = test::RunCliLimited({"save", backing.string(), image.string(),
                                            "--description", "the good copy"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto before = test::ReadAll(image);

    SectorFaults faults;
    // A save asks for a track a request: 160 of them for the disk, so this is part way.
    faults.removeAfterReads = 50;
    FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto r = test::RunCliLimited({"save", disk.drive(), image.string(), "--force"});

    EXPECT_EQ(r.exitCode, 1) << test::Excerpt(r.err);
    EXPECT_TRUE(test::Mentions(r.err, "removed")) << test::Excerpt(r.err);
    EXPECT_TRUE(test::ReadAll(image) == before) << "the image changed";
    const auto requests = disk.Requests();
    const auto noMedium = std::count_if(requests.begin(), requests.end(), [](const auto& q) {
        return q.result == "ENOMEDIUM";
    });
    EXPECT_GT(noMedium, 0);
    EXPECT_LT(noMedium, 50) << "the save read on after the disk was removed";
}

// Three sectors that never read, behind a loop device: exactly they are reported, with their
// place on the disk, and every other sector reaches the image unchanged (a failed 4 KB page
// of the block layer must not take the bad sector's seven neighbours with it).
TEST_F(FaultDiskTest, SaveThroughALoopDeviceListsExactlyTheBadSectors) {
    SectorFaults faults;
    faults.bad = {100, 101, 2879};
    FaultDisk disk(backing, faults, FaultDisk::Loop::kReadWrite);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    if (!disk.ok()) {
        GTEST_SKIP() << disk.error();
    }
    const auto image = dir / "disk.pld";
    const auto r = test::RunCliLimited({"save", disk.drive(), image.string()});

    EXPECT_EQ(r.exitCode, 3) << test::Excerpt(r.err);
    EXPECT_EQ(test::SectorLines(r.err),
              (std::vector<std::string>{"sector 100 (cylinder 2, head 1, sector 11)",
                                        "sector 101 (cylinder 2, head 1, sector 12)",
                                        "sector 2879 (cylinder 79, head 1, sector 18)"}))
        << test::Excerpt(r.err);
    const auto sectors = test::ImageSectors(image);
    ASSERT_EQ(sectors.size(), original.size());
    std::vector<std::uint32_t> differing;
    for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
        if (s != 100 && s != 101 && s != 2879 && Sector(sectors, s) != Sector(original, s)) {
            differing.push_back(s);
        }
    }
    EXPECT_TRUE(differing.empty()) << differing.size() << " good sectors differ, the first "
                                   << differing.front();
}

// Sectors that fail once and then read, as a marginal floppy does. The save reads a track
// at a time and reads a track that failed again sector by sector, so both come back; the
// rescue gets the whole disk too.
TEST_F(FaultDiskTest, SectorsThatFailOnlyOnceAreRecoveredBySaveAndRescue) {
    SectorFaults faults;
    faults.weak = {40, 1500};
    FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto image = dir / "disk.pld";
    const auto saved = test::RunCliLimited({"save", disk.drive(), image.string()});
    EXPECT_EQ(saved.exitCode, 0) << test::Excerpt(saved.err);
    EXPECT_TRUE(test::SectorLines(saved.err).empty()) << test::Excerpt(saved.err);
    EXPECT_TRUE(test::ImageSectors(image) == original) << "the saved image differs from the disk";

    const auto rescued = dir / "rescued.pld";
    const auto r = test::RunCliLimited({"rescue", disk.drive(), rescued.string()});
    EXPECT_EQ(r.exitCode, 0) << test::Excerpt(r.err);
    EXPECT_TRUE(test::ImageSectors(rescued) == original) << "the image differs from the disk";
}

// A write the disk acknowledges but never stores: the restore cannot see it, but reading the
// disk back shows it (the reason for verifying a restore by reading it back).
TEST_F(FaultDiskTest, ALostWriteIsFoundOnlyByReadingTheDiskBack) {
    const auto image = SavedImage();
    const auto target = test::MakeBlankFloppy(dir / "target.img", k144);
    ASSERT_FALSE(image.empty() || target.empty());
    const auto blank = test::ReadAll(target);
    constexpr std::uint32_t kLost = 40;
    ASSERT_NE(Sector(blank, kLost), Sector(original, kLost));

    SectorFaults faults;
    faults.lostWrites = {kLost};
    FaultDisk disk(target, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto r = test::RunCliLimited({"restore", image.string(), disk.drive(), "--yes"});
    EXPECT_EQ(r.exitCode, 0) << test::Excerpt(r.err);

    const auto written = test::ReadAll(target);
    ASSERT_EQ(written.size(), original.size());
    EXPECT_EQ(Sector(written, kLost), Sector(blank, kLost));
    auto expected = original;
    std::copy_n(blank.begin() + kLost * 512, 512, expected.begin() + kLost * 512);
    EXPECT_TRUE(written == expected) << "only the lost sector may differ from the image";
    const auto requests = disk.Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& q) {
        return q.write && q.result == "lost";
    }));
}

// An image file on a failing disk: its sectors 1000 to 1009 (of the file, past the root
// directory) cannot be read. list and info read only the header, the root directory and the
// end of the file, so they work; a restore stops at the chunk it cannot read and writes no
// sector it does not have.
TEST_F(FaultDiskTest, AnImageReadPartlyReadsOnlyWhatItNeeds) {
    const auto image = SavedImage();
    const auto target = test::MakeBlankFloppy(dir / "target.img", k144);
    ASSERT_FALSE(image.empty() || target.empty());
    const auto blank = test::ReadAll(target);
    const auto clean = test::RunCliLimited({"list", image.string()});
    ASSERT_EQ(clean.exitCode, 0) << test::Excerpt(clean.err);

    SectorFaults faults;
    for (std::uint32_t s = 1000; s < 1010; ++s) {
        faults.bad.push_back(s);
    }
    FaultDisk disk(image, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const std::string onDisk = disk.file().string();

    const auto listed = test::RunCliLimited({"list", onDisk});
    EXPECT_EQ(listed.exitCode, 0) << test::Excerpt(listed.err);
    EXPECT_EQ(listed.out, clean.out);
    const auto info = test::RunCliLimited({"info", onDisk});
    EXPECT_EQ(info.exitCode, 0) << test::Excerpt(info.err);
    EXPECT_TRUE(test::Mentions(info.out, "valid: yes")) << info.out;
    for (const std::uint32_t s : disk.SectorsRead()) {
        EXPECT_TRUE(s < 40 || s >= 2880) << "list or info read sector " << s << " of the file";
    }

    const auto r = test::RunCliLimited({"restore", onDisk, target.string(), "--yes"});
    EXPECT_EQ(r.exitCode, 3) << test::Excerpt(r.err);
    EXPECT_NE(r.err.find("ERROR reading file  " + onDisk), std::string::npos)
        << test::Excerpt(r.err);
    // File sector 1000 holds disk sector 999: its chunk (900 to 999) and all after it are
    // listed, and left as they were.
    const auto lines = test::SectorLines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("sector 900 ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.size(), 2880u - 900u);
    const auto written = test::ReadAll(target);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 900 * 512, written.begin()));
    EXPECT_TRUE(std::equal(blank.begin() + 900 * 512, blank.end(), written.begin() + 900 * 512));
}

// A write-protected block device: the restore says so, writes nothing and fails.
TEST_F(FaultDiskTest, RestoreToAWriteProtectedLoopDeviceIsRefused) {
    const auto image = SavedImage();
    const auto target = test::MakeBlankFloppy(dir / "target.img", k144);
    ASSERT_FALSE(image.empty() || target.empty());
    const auto before = test::ReadAll(target);

    FaultDisk disk(target, SectorFaults{}, FaultDisk::Loop::kReadOnly);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    if (!disk.ok()) {
        GTEST_SKIP() << disk.error();
    }
    const auto r = test::RunCliLimited({"restore", image.string(), disk.drive(), "--yes"});

    EXPECT_EQ(r.exitCode, 1) << test::Excerpt(r.err);
    EXPECT_NE(r.err.find("Disk is write protected."), std::string::npos) << test::Excerpt(r.err);
    EXPECT_TRUE(test::ReadAll(target) == before) << "the disk changed";
    for (const auto& q : disk.Requests()) {
        EXPECT_FALSE(q.write) << "a write reached the disk at " << q.offset;
    }
}

// A floppy image file that a loop device is attached to is in use, as a mounted disk is:
// writing it as a virtual drive behind the loop device's back is refused.
TEST(LoopBackedFile, RestoreAndFormatRefuseItAsBusy) {
    PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
    if (!test::HaveProgram("mkfs.fat")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat is needed");
    }
    test::TempDir dir;
    const auto source = test::MakePatternFloppy(dir / "source.img", k144, 2);
    const auto image = dir / "disk.pld";
    ASSERT_EQ(test::RunCliLimited({"save", source.string(), image.string()}).exitCode, 0);
    const auto floppy = test::MakeBlankFloppy(dir / "floppy.img", k144);
    ASSERT_FALSE(floppy.empty());
    const auto before = test::ReadAll(floppy);
    test::LoopDevice loop(floppy, false);
    if (!loop.ok()) {
        GTEST_SKIP() << loop.error();
    }
    const std::vector<std::vector<std::string>> commands = {
        {"restore", image.string(), floppy.string(), "--yes"},
        {"format", floppy.string(), "--yes"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const auto r = test::RunCliLimited(args);
        EXPECT_EQ(r.exitCode, 1) << test::Excerpt(r.err);
        EXPECT_NE(r.err.find("the device is in use (is the disk mounted?)"), std::string::npos)
            << test::Excerpt(r.err);
        EXPECT_TRUE(test::ReadAll(floppy) == before) << "the file changed";
    }
}

}  // namespace
}  // namespace pelidor
