/*
 * Checks the boot sector parser from two directions: the first sectors of formatted floppy images
 * must give their known data areas, and a copy with broken content must be refused with a reason.
 * Both tests take their input from BootSectorOf, and the functions in kBadFields do the damage to
 * it. The last test covers telling drive A or B from the start of a path.
 */
#include "platform/FatBootSector.h"

#include <gtest/gtest.h>

#include "platform/SimulatedDisk.h"

namespace pelidor::platform {
namespace {

std::vector<std::uint8_t> BootSectorOf(const MediaEntry& media) {
    auto image = FormattedFloppyImage(media);
    image.resize(512);
    return image;
}

// The data areas a formatted disk of each medium reports (clusters x cluster size).
TEST(FatBootSector, StandardFloppiesReportTheirDataArea) {
    // Indexed by MediaCode - 1, so the order of MediaTable does not matter, but its codes must
    // stay within 1 to 4.
    const std::int64_t expected[4] = {1457664, 1213952, 730112, 362496};
    for (const auto& media : MediaTable) {
        const auto g = ParseFatBootSector(BootSectorOf(media));
        ASSERT_TRUE(g) << media.MediaName;
        EXPECT_EQ(g->DataBytes(), expected[media.MediaCode - 1]) << media.MediaName;
    }
}

// Stores v low byte first, as FAT fields are laid out: 500 is 0x01F4, so b[at] becomes 0xF4 and
// b[at + 1] becomes 0x01.
void Set16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct BadField {
    const char* name;
    void (*spoil)(std::vector<std::uint8_t>&);
};

// Each row breaks one field of a sound 1.44MB boot sector; none may be divided by or trusted.
const BadField kBadFields[] = {
    {"no jump instruction", [](auto& b) { b[0] = 0x00; }},
    {"zero bytes per sector", [](auto& b) { Set16(b, 11, 0); }},
    {"bytes per sector not a power of two", [](auto& b) { Set16(b, 11, 500); }},
    {"bytes per sector too large", [](auto& b) { Set16(b, 11, 8192); }},
    {"zero sectors per cluster", [](auto& b) { b[13] = 0; }},
    {"sectors per cluster not a power of two", [](auto& b) { b[13] = 3; }},
    {"no reserved sectors", [](auto& b) { Set16(b, 14, 0); }},
    {"no FATs", [](auto& b) { b[16] = 0; }},
    {"no root entries", [](auto& b) { Set16(b, 17, 0); }},
    {"no sectors at all", [](auto& b) { Set16(b, 19, 0); }},
    {"bad media byte", [](auto& b) { b[21] = 0x12; }},
    {"zero FAT size", [](auto& b) { Set16(b, 22, 0); }},
    {"FATs larger than the disk", [](auto& b) { Set16(b, 22, 0xFFFF); }},
    {"root directory fills the disk", [](auto& b) { Set16(b, 17, 0xFFF0); }},
    {"an all-zero sector", [](auto& b) { std::fill(b.begin(), b.end(), 0); }},
};

TEST(FatBootSector, RejectsEveryBrokenField) {
    for (const auto& row : kBadFields) {
        // A new sector for each row keeps the damage of one row out of the next, so a refusal can
        // come only from the row's own change.
        auto b = BootSectorOf(MediaTable[0]);
        row.spoil(b);
        std::string why;
        EXPECT_FALSE(ParseFatBootSector(b, &why)) << row.name;
        EXPECT_FALSE(why.empty()) << row.name;
    }
}

TEST(FatBootSector, TooShortIsRejected) {
    const std::vector<std::uint8_t> b(35, 0xEB);
    EXPECT_FALSE(ParseFatBootSector(b));
}

TEST(FatBootSector, DriveIndexOfPath) {
    EXPECT_EQ(DriveIndexOfPath("A:*.*"), 0);
    EXPECT_EQ(DriveIndexOfPath("b:\\"), 1);
    EXPECT_EQ(DriveIndexOfPath("C:*.*"), -1);
    EXPECT_EQ(DriveIndexOfPath("A"), -1);
}

}  // namespace
}  // namespace pelidor::platform
