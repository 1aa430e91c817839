// The one boot-sector reader under its two rules: the drive-size rule (what a drive's size is
// read from) and the volume rule (what the FAT12 reader opens), over the same bytes.
#include "fat/BootSector.h"

#include <gtest/gtest.h>

#include "drive/SimulatedDisk.h"

namespace pelidor::fat {
namespace {

std::vector<std::uint8_t> BootSectorOf(const MediaEntry& media) {
    auto image = platform::FormattedFloppyImage(media);
    image.resize(512);
    return image;
}

std::optional<FatLayout> DriveSize(std::span<const std::uint8_t> b, std::string* why = nullptr) {
    return ParseBootSector(b, BootSectorRule::DriveSize, std::numeric_limits<std::uint32_t>::max(),
                           why);
}

// The data areas a formatted disk of each medium reports (clusters x cluster size), and the
// volume rule reads the same layout.
TEST(BootSector, StandardFloppiesReportTheirDataArea) {
    const std::int64_t expected[] = {1457664, 1213952, 730112, 362496, 1716224,
                                     1759232, 2931712, 322560, 179712, 160256};
    ASSERT_EQ(std::size(expected), MediaTable.size());
    for (const auto& media : MediaTable) {
        const auto b = BootSectorOf(media);
        const auto g = DriveSize(b);
        ASSERT_TRUE(g) << media.MediaName;
        EXPECT_EQ(g->DataBytes(), expected[media.MediaCode - 1]) << media.MediaName;
        const auto v = ParseBootSector(b, BootSectorRule::Volume, media.SectorCount);
        ASSERT_TRUE(v) << media.MediaName;
        EXPECT_EQ(v->DataBytes(), g->DataBytes()) << media.MediaName;
        EXPECT_EQ(v->RootDirOffset(), g->RootDirOffset()) << media.MediaName;
    }
}

void Set16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct BadField {
    const char* name;
    void (*spoil)(std::vector<std::uint8_t>&);
    const char* driveSizeWhy;  // nullptr: the drive-size rule takes it
    const char* volumeWhy;
};

// Each row breaks one field of a sound 1.44MB boot sector; none may be divided by or trusted.
// The two rules name the same fault in their own words, and take different ranges.
const BadField kBadFields[] = {
    {"no jump instruction", [](auto& b) { b[0] = 0x00; },
     "no FAT boot sector (no jump instruction)", "no FAT boot sector (no jump instruction)"},
    {"zero bytes per sector", [](auto& b) { Set16(b, 11, 0); }, "invalid bytes per sector",
     "bytes per sector is 0, not 512"},
    {"bytes per sector not a power of two", [](auto& b) { Set16(b, 11, 500); },
     "invalid bytes per sector", "bytes per sector is 500, not 512"},
    {"bytes per sector too large", [](auto& b) { Set16(b, 11, 8192); },
     "invalid bytes per sector", "bytes per sector is 8192, not 512"},
    {"1024 bytes per sector", [](auto& b) { Set16(b, 11, 1024); }, nullptr,
     "bytes per sector is 1024, not 512"},
    {"zero sectors per cluster", [](auto& b) { b[13] = 0; }, "invalid sectors per cluster",
     "sectors per cluster is 0, not a power of two"},
    {"sectors per cluster not a power of two", [](auto& b) { b[13] = 3; },
     "invalid sectors per cluster", "sectors per cluster is 3, not a power of two"},
    {"no reserved sectors", [](auto& b) { Set16(b, 14, 0); }, "no reserved sectors",
     "no reserved sectors"},
    {"no FATs", [](auto& b) { b[16] = 0; }, "no FAT copies", "0 FAT copies (1 or 2 are read)"},
    {"three FATs", [](auto& b) { b[16] = 3; }, nullptr, "3 FAT copies (1 or 2 are read)"},
    {"no root entries", [](auto& b) { Set16(b, 17, 0); }, "not a FAT12 or FAT16 file system",
     "no root directory entries"},
    {"no sectors at all", [](auto& b) { Set16(b, 19, 0); }, "no sectors", "no sectors"},
    {"bad media byte", [](auto& b) { b[21] = 0x12; }, "invalid media descriptor",
     "invalid media descriptor"},
    {"zero FAT size", [](auto& b) { Set16(b, 22, 0); }, "not a FAT12 or FAT16 file system",
     "no FAT sectors"},
    {"FATs larger than the disk", [](auto& b) { Set16(b, 22, 0xFFFF); },
     "the file system areas do not fit the disk", "the file system areas do not fit the disk"},
    {"root directory fills the disk", [](auto& b) { Set16(b, 17, 0xFFF0); },
     "the file system areas do not fit the disk", "the file system areas do not fit the disk"},
    {"a FAT16-sized disk", [](auto& b) { Set16(b, 19, 0); Set16(b, 32, 40000); b[13] = 1;
                                          Set16(b, 22, 160); },
     nullptr, "39665 clusters: not a FAT12 file system"},
    {"a FAT too small for its clusters", [](auto& b) { Set16(b, 22, 1); }, nullptr,
     "the FAT is too small for 2863 clusters"},
    {"more sectors than the disk holds", [](auto& b) { Set16(b, 19, 2881); }, nullptr,
     "the file system has 2881 sectors, the disk 2880"},
    // Two faults: each rule names the one its order of checks meets first.
    {"no sectors and a bad media byte", [](auto& b) { Set16(b, 19, 0); b[21] = 0x12; },
     "invalid media descriptor", "no sectors"},
    {"an all-zero sector", [](auto& b) { std::fill(b.begin(), b.end(), 0); },
     "no FAT boot sector (no jump instruction)", "no FAT boot sector (no jump instruction)"},
};

TEST(BootSector, EachRuleRefusesInItsOwnWords) {
    for (const auto& row : kBadFields) {
        auto b = BootSectorOf(MediaTable[0]);
        row.spoil(b);
        std::string why;
        const auto drive = DriveSize(b, &why);
        if (row.driveSizeWhy == nullptr) {
            EXPECT_TRUE(drive) << row.name << ": " << why;
        } else {
            EXPECT_FALSE(drive) << row.name;
            EXPECT_EQ(why, row.driveSizeWhy) << row.name;
        }
        why.clear();
        EXPECT_FALSE(ParseBootSector(b, BootSectorRule::Volume, 2880, &why)) << row.name;
        EXPECT_EQ(why, row.volumeWhy) << row.name;
    }
}

TEST(BootSector, TooShortIsRejected) {
    const std::vector<std::uint8_t> b(35, 0xEB);
    std::string why;
    EXPECT_FALSE(DriveSize(b, &why));
    EXPECT_EQ(why, "the boot sector is too short");
}

}  // namespace
}  // namespace pelidor::fat
