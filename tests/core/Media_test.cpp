// The media table and sector addresses: every lookup agrees with the rows, an address goes to
// cylinder/head/sector and back, and the texts built from the table are the program's own.
#include <gtest/gtest.h>

#include <set>

#include "core/Geometry.h"
#include "core/Media.h"
#include "support/ScopedMediaTable.h"

namespace pelidor {
namespace {

// The rows as the image format, format and the drive model rely on them.
TEST(MediaTable, RowsHoldEachMediumsFacts) {
    struct Row {
        const char* name;
        const char* option;
        std::uint16_t sectors;
        Geometry geometry;
        std::uint32_t rootSector;
        std::uint16_t rootEntries;
        std::uint8_t mediaByte;
        std::uint16_t rpm;
    } rows[] = {
        {"1.44MB 3.5 Disk", "1.44M", 2880, {80, 2, 18, 512}, 19, 224, 0xF0, 300},
        {"1.2MB 5.25 Disk", "1.2M", 2400, {80, 2, 15, 512}, 15, 224, 0xF9, 360},
        {"720KB 3.5 Disk", "720K", 1440, {80, 2, 9, 512}, 7, 112, 0xF9, 300},
        {"360KB 5.25 Disk", "360K", 720, {40, 2, 9, 512}, 5, 112, 0xFD, 300},
    };
    ASSERT_EQ(MediaTable.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const MediaEntry& m = MediaTable[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m.MediaCode, i + 1);
        EXPECT_STREQ(m.MediaName, row.name);
        EXPECT_STREQ(m.OptionName, row.option);
        EXPECT_EQ(m.SectorCount, row.sectors);
        EXPECT_EQ(m.DiskGeometry, row.geometry);
        EXPECT_EQ(m.Fat.RootDirectorySector(), row.rootSector);
        EXPECT_EQ(m.Fat.rootEntries, row.rootEntries);
        EXPECT_EQ(m.Fat.mediaByte, row.mediaByte);
        EXPECT_EQ(m.Rpm, row.rpm);

        EXPECT_EQ(MediaByCode(m.MediaCode), &m);
        EXPECT_EQ(MediaByByteSize(m.Bytes()), &m);
        EXPECT_EQ(MediaByOptionName(row.option), &m);
        EXPECT_TRUE(MediaNameIsKnown(row.name));
        EXPECT_EQ(&GeometryOfCode(m.MediaCode), &m.DiskGeometry);
    }
    for (const int code : {0, 5, -1, 255}) {
        EXPECT_EQ(MediaByCode(code), nullptr) << code;
        EXPECT_EQ(GeometryOfCode(code), DefaultMedia().DiskGeometry) << code;
    }
    EXPECT_EQ(&DefaultMedia(), &MediaTable[0]);
    EXPECT_EQ(MediaByOptionName("1.44MB"), nullptr);
    EXPECT_EQ(MediaByOptionName("720k"), nullptr);
}

// The lists of media in messages, byte for byte as they were spelt by hand.
TEST(MediaTable, ListsForMessages) {
    EXPECT_EQ(MediaSizeNamesText(), "1.44MB, 1.2MB, 720KB or 360KB");
    EXPECT_EQ(MediaOptionNamesText(), "1.44M, 1.2M, 720K or 360K");
    test::ScopedMediaTable toy(test::kTableWithToy);
    EXPECT_EQ(MediaOptionNamesText(), "1.44M, 1.2M, 720K, 360K or 6K");
}

// Every sector of every medium goes to a distinct address inside the geometry and back; the
// track order is sector, then head, then cylinder.
TEST(SectorAddress, RoundTripsEveryMediumsSectors) {
    for (const MediaEntry& m : test::kTableWithToy) {
        SCOPED_TRACE(m.MediaName);
        const Geometry& g = m.DiskGeometry;
        std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> seen;
        for (std::uint32_t lba = 0; lba < g.Sectors(); ++lba) {
            const SectorAddress a = SectorAddress::Of(lba, g);
            ASSERT_LT(a.cylinder, g.cylinders) << lba;
            ASSERT_LT(a.head, g.heads) << lba;
            ASSERT_GE(a.sector, 1u) << lba;
            ASSERT_LE(a.sector, g.sectorsPerTrack) << lba;
            ASSERT_EQ(SectorAddress::Lba(a.cylinder, a.head, a.sector, g), lba);
            ASSERT_TRUE(seen.insert({a.cylinder, a.head, a.sector}).second) << lba;
        }
    }
}

TEST(SectorAddress, Text) {
    struct Row {
        std::uint32_t lba;
        Geometry geometry;
        const char* text;
    } rows[] = {
        {0, MediaTable[0].DiskGeometry, "sector 0 (cylinder 0, head 0, sector 1)"},
        {18, MediaTable[0].DiskGeometry, "sector 18 (cylinder 0, head 1, sector 1)"},
        {2879, MediaTable[0].DiskGeometry, "sector 2879 (cylinder 79, head 1, sector 18)"},
        {719, MediaTable[3].DiskGeometry, "sector 719 (cylinder 39, head 1, sector 9)"},
        {7, test::kToyMedium.DiskGeometry, "sector 7 (cylinder 1, head 0, sector 2)"},
        // A one-headed geometry: the next track is the next cylinder.
        {4, Geometry{40, 1, 3, 512}, "sector 4 (cylinder 1, head 0, sector 2)"},
        // A geometry with zero fields divides by nothing: each is taken as 1.
        {5, Geometry{0, 0, 0, 512}, "sector 5 (cylinder 5, head 0, sector 1)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SectorAddress::Of(row.lba, row.geometry).Text(), row.text);
    }
}

// Detection bands: the table's rows decide, and a test's own table replaces them wholly
// until its guard ends.
TEST(MediaForDiskSize, ToyTableDecidesWhileItsGuardLives) {
    EXPECT_EQ(MediaForDiskSize(4096), &MediaTable[3]);
    {
        test::ScopedMediaTable toy(test::kTableWithToy);
        const MediaEntry* found = MediaForDiskSize(4096);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->MediaCode, 5);
        EXPECT_EQ(MediaForDiskSize(6145), nullptr);  // larger than the whole toy disk
        EXPECT_EQ(MediaForDiskSize(8192), nullptr);  // on the edge between two bands
        EXPECT_EQ(MediaForDiskSize(368640)->MediaCode, 4);
        EXPECT_EQ(MediaByCode(5)->SectorCount, 12);
        EXPECT_TRUE(MediaNameIsKnown("Toy 6KB Disk"));
    }
    EXPECT_EQ(MediaByCode(5), nullptr);
    EXPECT_FALSE(MediaNameIsKnown("Toy 6KB Disk"));
}

}  // namespace
}  // namespace pelidor
