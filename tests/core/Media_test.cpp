// The media table and sector addresses: every lookup agrees with the rows, an address goes to
// cylinder/head/sector and back, and the texts built from the table are the program's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
        // As mkfs.fat -g 2/21 -s 4 -r 16 -M 0xF0 and mformat -f 2880|320|180|160 make them.
        {"1.68MB DMF Disk", "1.68M", 3360, {80, 2, 21, 512}, 7, 16, 0xF0, 300},
        {"1.72MB DMF Disk", "1.72M", 3444, {82, 2, 21, 512}, 7, 16, 0xF0, 300},
        {"2.88MB 3.5 Disk", "2.88M", 5760, {80, 2, 36, 512}, 19, 240, 0xF0, 300},
        {"320KB 5.25 Disk", "320K", 640, {40, 2, 8, 512}, 3, 112, 0xFF, 300},
        {"180KB 5.25 Disk", "180K", 360, {40, 1, 9, 512}, 5, 64, 0xFC, 300},
        {"160KB 5.25 Disk", "160K", 320, {40, 1, 8, 512}, 3, 64, 0xFE, 300},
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
    for (const int code : {0, 11, -1, 255}) {
        EXPECT_EQ(MediaByCode(code), nullptr) << code;
        EXPECT_EQ(GeometryOfCode(code), DefaultMedia().DiskGeometry) << code;
    }
    EXPECT_EQ(&DefaultMedia(), &MediaTable[0]);
    EXPECT_EQ(MediaByOptionName("1.44MB"), nullptr);
    EXPECT_EQ(MediaByOptionName("720k"), nullptr);
}

// The lists of media in messages, byte for byte as they were spelt by hand.
TEST(MediaTable, ListsForMessages) {
    EXPECT_EQ(MediaSizeNamesText(),
              "1.44MB, 1.2MB, 720KB, 360KB, 1.68MB, 1.72MB, 2.88MB, 320KB, 180KB or 160KB");
    EXPECT_EQ(MediaOptionNamesText(),
              "1.44M, 1.2M, 720K, 360K, 1.68M, 1.72M, 2.88M, 320K, 180K or 160K");
    test::ScopedMediaTable toy(test::kTableWithToy);
    EXPECT_EQ(MediaOptionNamesText(), "1.44M, 1.2M, 720K, 360K or 6K");
}

// A disk's own geometry names its medium; the size bands decide only what it leaves open, and a
// device of a larger medium's size is never read as less.
TEST(MediaTable, MediaOfDiskReadsTheDisksOwnGeometry) {
    const auto bytes = [](int code) { return MediaByCode(code)->Bytes(); };
    const auto bpb = [](int code) {
        const Geometry& g = MediaByCode(code)->DiskGeometry;
        DiskEvidence d;
        d.totalSectors = g.Sectors();
        d.sectorsPerTrack = g.sectorsPerTrack;
        d.heads = g.heads;
        d.mediaByte = MediaByCode(code)->Fat.mediaByte;
        d.dataBytes = std::int64_t{g.Sectors() - MediaByCode(code)->Fat.SystemAreaSectors()} * 512;
        return d;
    };
    const auto with = [](DiskEvidence d, std::optional<std::uint64_t> device) {
        d.deviceBytes = device;
        return d;
    };
    DiskEvidence dos1;  // no parameter block, FE in the first FAT
    dos1.mediaByte = 0xFE;
    DiskEvidence bandOnly;
    bandOnly.dataBytes = 1457664;
    DiskEvidence dmfBandOnly;  // a DMF data area, no geometry: no band holds it whole
    dmfBandOnly.dataBytes = 1716224;
    DiskEvidence blank;
    blank.mediaByte = 0xF0;
    const struct {
        const char* what;
        DiskEvidence disk;
        int code;  // 0: none
    } cases[] = {
        {"each medium by its BPB", bpb(5), 5},
        {"DMF 1.72MB by its BPB", with(bpb(6), bytes(6)), 6},
        {"2.88MB by its BPB on its device", with(bpb(7), bytes(7)), 7},
        {"160KB by its BPB, not the 360KB band", bpb(10), 10},
        {"180KB by its BPB on its device", with(bpb(9), bytes(9)), 9},
        {"a 1.44MB BPB on a DMF device: the device", with(bpb(1), bytes(5)), 5},
        {"a 720KB BPB on a 1.44MB device: the device", with(bpb(3), bytes(1)), 1},
        {"a 1.44MB BPB on a 720KB device: the device", with(bpb(1), bytes(3)), 3},
        {"a 1.44MB BPB on a device of no medium", with(bpb(1), 1u << 30), 1},
        {"the band alone", bandOnly, 1},
        {"a DMF data area without geometry", dmfBandOnly, 0},
        {"DOS 1.x: FE in the FAT, 160KB device", with(dos1, bytes(10)), 10},
        {"DOS 1.x: FE in the FAT, 180KB device", with(dos1, bytes(9)), 0},
        {"no BPB and F0: a damaged disk, not DOS 1.x", with(blank, bytes(1)), 0},
        {"nothing", DiskEvidence{}, 0},
    };
    for (const auto& c : cases) {
        const MediaEntry* m = MediaOfDisk(c.disk);
        EXPECT_EQ(m != nullptr ? m->MediaCode : 0, c.code) << c.what;
    }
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

// A drive takes the media of its own form factor up to its own density.
TEST(MediaTable, DrivesTakeTheMediaOfTheirKind) {
    const auto options = [](DriveKind kind) {
        std::vector<std::string> names;
        for (const MediaEntry* m : MediaForDrive(kind)) {
            names.push_back(m->OptionName);
        }
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(options(DriveKind::k35HD), (V{"1.44M", "720K", "1.68M", "1.72M"}));
    EXPECT_EQ(options(DriveKind::k35ED), (V{"1.44M", "720K", "1.68M", "1.72M", "2.88M"}));
    EXPECT_EQ(options(DriveKind::k35DD), (V{"720K"}));
    EXPECT_EQ(options(DriveKind::k525HD), (V{"1.2M", "360K", "320K", "180K", "160K"}));
    EXPECT_EQ(options(DriveKind::k525DD), (V{"360K", "320K", "180K", "160K"}));
    EXPECT_EQ(options(DriveKind::kUnknown).size(), MediaTable.size());
}

// The controller's parameters are the floppy driver's own for each medium (its H1440, h1200,
// D720, d360, H1680, H1722, E2880 entries), and a 40-track medium in a 1.2MB drive is read as
// the driver's h360: double stepped at 300 kbit/s.
TEST(MediaTable, ControllerFormatsAreTheDriversEntries) {
    struct Row {
        const char* option;
        DriveKind drive;
        ControllerFormat format;
    };
    const Row rows[] = {
        {"1.44M", DriveKind::k35HD, {0x1B, 0x00, 0xCF, 0x6C, 0, 1}},
        {"1.2M", DriveKind::k525HD, {0x1B, 0x00, 0xDF, 0x54, 0, 1}},
        {"720K", DriveKind::k35HD, {0x2A, 0x02, 0xDF, 0x50, 0, 1}},
        {"360K", DriveKind::k525DD, {0x2A, 0x02, 0xDF, 0x50, 0, 1}},
        {"360K", DriveKind::k525HD, {0x23, 0x01, 0xDF, 0x50, 1, 1}},
        {"160K", DriveKind::k525HD, {0x23, 0x01, 0xDF, 0x50, 1, 1}},
        {"1.68M", DriveKind::k35HD, {0x1C, 0x00, 0xCF, 0x0C, 0, 2}},
        {"1.72M", DriveKind::k35HD, {0x25, 0x00, 0xDF, 0x0C, 0, 2}},
        {"2.88M", DriveKind::k35ED, {0x1B, 0x43, 0xAF, 0x54, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        const ControllerFormat f = ControllerFormatIn(*MediaByOptionName(row.option), row.drive);
        EXPECT_EQ(f.gap, row.format.gap);
        EXPECT_EQ(f.rate, row.format.rate);
        EXPECT_EQ(f.spec1, row.format.spec1);
        EXPECT_EQ(f.fmtGap, row.format.fmtGap);
        EXPECT_EQ(f.stretch, row.format.stretch);
        EXPECT_EQ(f.interleave, row.format.interleave);
    }
}

// DMF's tracks: the 2:1 interleave DMF disks hold (1 12 2 13 ... 10 21 11), with the skew the
// floppy driver's format gives (sector 1 moved on by 4 places from one side to the other and
// by 11 from one cylinder to the next); a standard medium's tracks in order from their
// skewed start.
TEST(MediaTable, FormattedTrackOrderIsTheKnownLayout) {
    const MediaEntry& dmf = *MediaByOptionName("1.68M");
    EXPECT_EQ(FormattedTrackOrder(dmf, 0, 0),
              (std::vector<int>{1, 12, 2, 13, 3, 14, 4, 15, 5, 16, 6, 17, 7, 18, 8, 19, 9, 20,
                                10, 21, 11}));
    const auto placeOfFirst = [](const std::vector<int>& order) {
        return std::find(order.begin(), order.end(), 1) - order.begin();
    };
    EXPECT_EQ(placeOfFirst(FormattedTrackOrder(dmf, 0, 1)), 4);
    EXPECT_EQ(placeOfFirst(FormattedTrackOrder(dmf, 1, 0)), 11);
    EXPECT_EQ(placeOfFirst(FormattedTrackOrder(dmf, 1, 1)), 15);
    EXPECT_EQ(placeOfFirst(FormattedTrackOrder(dmf, 2, 0)), 1);  // 22 places round a track of 21
    const auto cylinder1 = FormattedTrackOrder(dmf, 1, 0);
    EXPECT_EQ(cylinder1[11], 1);
    EXPECT_EQ(cylinder1[13], 2);
    EXPECT_EQ(cylinder1[12], 12);  // the second round fills the places the first skipped
    for (const MediaEntry& m : MediaTable) {
        SCOPED_TRACE(m.MediaName);
        for (int head = 0; head < m.DiskGeometry.heads; ++head) {
            auto order = FormattedTrackOrder(m, 3, head);
            if (m.Controller.interleave == 1) {
                // In order from sector 1, round the track.
                const auto first = placeOfFirst(order);
                for (std::size_t i = 0; i < order.size(); ++i) {
                    EXPECT_EQ(order[(first + i) % order.size()], static_cast<int>(i) + 1);
                }
            }
            std::sort(order.begin(), order.end());
            for (std::size_t i = 0; i < order.size(); ++i) {
                EXPECT_EQ(order[i], static_cast<int>(i) + 1);  // every sector once
            }
        }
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
    EXPECT_STRNE(MediaByCode(5)->MediaName, "Toy 6KB Disk");
    EXPECT_FALSE(MediaNameIsKnown("Toy 6KB Disk"));
}

}  // namespace
}  // namespace pelidor
