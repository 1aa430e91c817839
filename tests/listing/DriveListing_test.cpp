// The drive listing over the platform's file search: the pattern, the folder suffix rule, and
// the silent failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DirectoryBuilder.h"
#include "FatTools.h"
#include "listing/DriveListing.h"
#include "drive/PathDrivePlatform.h"
#include "drive/Platform.h"
#include "drive/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

using Kind = ScriptedPort::Kind;
using platform::FoundFile;

// A platform whose file search returns a fixed answer and records the patterns asked for.
class SearchPlatform : public platform::Platform {
  public:
    bool found = true;
    std::vector<FoundFile> entries;
    std::vector<std::string> patterns;

    int PlatformId() const override { return 2; }
    bool DriveBPresent() override { return true; }
    std::string DriveDevicePath(int) override { return {}; }
    std::unique_ptr<platform::RawDrive> OpenRawDrive(int, bool, platform::OsError*) override {
        return nullptr;
    }
    std::unique_ptr<platform::VwinDevice> OpenVwin32(std::uint8_t*, std::size_t) override {
        return nullptr;
    }
    std::optional<std::int64_t> GetDiskSize(int, platform::OsError*) override {
        return std::nullopt;
    }
    bool FindFiles(const std::string& pattern, std::vector<FoundFile>& out) override {
        patterns.push_back(pattern);
        if (found) {
            out = entries;
        }
        return found;
    }
};

class DriveListing : public ::testing::Test {
  protected:
    SearchPlatform fake;
    ScriptedPort port;
};

TEST_F(DriveListing, SuffixOnlyForAttributeWordOfExactly16) {
    fake.entries = {
        {"README.TXT", 0x20},       {"DOCS", 16},       {"Long folder name", 16},
        {"READONLY", 16 | 1},       {"HIDDEN", 16 | 2}, {"ARCHIVED", 16 | 32},
        {"Ünïcödé name.txt", 0x20}, {".", 16},          {"SYSTEM.SYS", 0x27},
    };
    EXPECT_TRUE(ListDriveDirectory({fake, 0}, port));
    EXPECT_EQ(port.TextsOf(Kind::ListLine),
              (std::vector<std::string>{"README.TXT", "DOCS   <Dir>", "Long folder name   <Dir>",
                                        "READONLY", "HIDDEN", "ARCHIVED", "Ünïcödé name.txt",
                                        ".   <Dir>", "SYSTEM.SYS"}));
    EXPECT_EQ(fake.patterns, std::vector<std::string>{"A:*.*"});
    // The list is cleared first, then filled, labelled and scrolled by the number of entries.
    ASSERT_GE(port.events.size(), 3u);
    EXPECT_EQ(port.events.front().kind, Kind::ClearList);
    EXPECT_EQ(port.TextsOf(Kind::ListLabel), std::vector<std::string>{"Disk Files..."});
    EXPECT_EQ(port.events.back().kind, Kind::ScrollList);
    EXPECT_EQ(port.events.back().value, 9);
}

TEST_F(DriveListing, PatternByDriveIndex) {
    fake.entries = {{"X", 0}};
    for (int index : {0, 1, 2}) {
        ListDriveDirectory({fake, index}, port);
    }
    EXPECT_EQ(fake.patterns, (std::vector<std::string>{"A:*.*", "B:*.*", "B:*.*"}));
}

// No disk, an unreadable disk and an empty disk all end the same way: an empty list, no
// message, the label untouched.
TEST_F(DriveListing, FailedOrEmptySearchIsSilent) {
    for (bool found : {false, true}) {
        SCOPED_TRACE(found);
        fake.found = found;
        fake.entries.clear();
        ScriptedPort p;
        EXPECT_FALSE(ListDriveDirectory({fake, 1}, p));
        ASSERT_EQ(p.events.size(), 1u);
        EXPECT_EQ(p.events[0].kind, Kind::ClearList);
    }
}

// A name with a line break or an escape character would split the line or reach a terminal.
TEST_F(DriveListing, ControlCharactersInNamesAreReplaced) {
    fake.entries = {
        {"a\nb\x1B[2J\xC2\x9B"
         "c",
         0x20}};
    ASSERT_TRUE(ListDriveDirectory({fake, 0}, port));
    EXPECT_EQ(port.TextsOf(Kind::ListLine), std::vector<std::string>{"a\uFFFDb\uFFFD[2J\uFFFDc"});
}

}  // namespace
}  // namespace pelidor::test

namespace pelidor::test {
namespace {

// Writes `entries` into the root directory of a formatted 1.44 MB disk image.
std::vector<std::uint8_t> DiskWithRoot(const std::vector<Entry>& entries) {
    auto bytes = platform::FormattedFloppyImage(MediaTable[0]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::copy(entries[i].begin(), entries[i].end(), bytes.begin() + 9728 + i * 32);
    }
    return bytes;
}

class SimulatedDriveListing : public ::testing::Test {
  protected:
    platform::SimulatedPlatform simulated;
    ScriptedPort port;
};

// The attribute byte reaches the listing as the attribute word: only a bare folder bit earns
// the suffix.
TEST_F(SimulatedDriveListing, FolderSuffixByAttributeWord) {
    simulated.SetDriveBPresent(true);
    simulated.Disk(1).Insert(DiskWithRoot({
        ShortEntry("DOCS       ", 0x10),
        ShortEntry("ARCHIVE    ", 0x30),
        ShortEntry("SECRET     ", 0x12),
        ShortEntry("README  TXT", 0x20),
    }));
    ASSERT_TRUE(ListDriveDirectory({simulated, 1}, port));
    EXPECT_EQ(port.TextsOf(Kind::ListLine),
              (std::vector<std::string>{"DOCS   <Dir>", "ARCHIVE", "SECRET", "README.TXT"}));
    EXPECT_EQ(port.TextsOf(Kind::ListLabel), std::vector<std::string>{"Disk Files..."});
    EXPECT_EQ(port.ValuesOf(Kind::ScrollList), std::vector<int>{4});
}

TEST_F(SimulatedDriveListing, EmptyDiskAndNoDiskAreSilent) {
    simulated.Disk(0).InsertFormatted(MediaTable[3]);
    EXPECT_FALSE(ListDriveDirectory({simulated, 0}, port));
    simulated.Disk(0).Eject();
    EXPECT_FALSE(ListDriveDirectory({simulated, 0}, port));
    EXPECT_EQ(port.Count(Kind::ClearList), 2u);
    EXPECT_EQ(port.events.size(), 2u) << "nothing but the two clears";
}

// A virtual drive (a bare sector image file) made by mtools lists what mdir lists, in the
// same order and with the same case: the drive goes through the system's view of the disk.
TEST(VirtualDriveListing, SameNamesAsMdir) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    for (const auto& media : MediaTable) {
        SCOPED_TRACE(media.MediaName);
        TempDir dir;
        const std::string img = (dir / "disk.img").string();
        ASSERT_TRUE(MakePeerDisk(media, img));
        platform::PathDrivePlatform drive(platform::NativePlatform(), 0, img);
        ScriptedPort port;
        const bool listed = ListDriveDirectory({drive, 0}, port);
        ASSERT_TRUE(listed);
        EXPECT_EQ(port.TextsOf(Kind::ListLine), MdirLines(img, "   <Dir>"));
    }
}

}  // namespace
}  // namespace pelidor::test
