// The disk model's promises: it always holds exactly its geometry's sectors and one status per
// sector, and refuses a geometry that a hostile file could use to ask for absurd memory.
#include "formats/DiskImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelidor::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DiskImage, RefusesGeometriesItCannotHold) {
    const Geometry ok = DefaultMedia().DiskGeometry;
    // kMaxDiskBytes in 64 sectors of 1 KB a cylinder: the last size taken, and one past it.
    const auto fullCylinders = static_cast<std::uint16_t>(kMaxDiskBytes / (2 * 32 * 1024));
    struct Row {
        const char* name;
        Geometry geometry;
    };
    for (const Row& row : {
             Row{"no cylinders", {0, ok.heads, ok.sectorsPerTrack, ok.sectorBytes}},
             Row{"no heads", {ok.cylinders, 0, ok.sectorsPerTrack, ok.sectorBytes}},
             Row{"no sectors a track", {ok.cylinders, ok.heads, 0, ok.sectorBytes}},
             Row{"no sector bytes", {ok.cylinders, ok.heads, ok.sectorsPerTrack, 0}},
             // 65535 * 255 * 65535 sectors wraps a 32-bit count to a small number.
             Row{"every field at its widest", {65535, 255, 65535, 65535}},
             Row{"one cylinder past the limit",
                 {static_cast<std::uint16_t>(fullCylinders + 1), 2, 32, 1024}},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(DiskImage::Blank(row.geometry, 250));
        Bytes none;
        EXPECT_FALSE(DiskImage::FromSectors(row.geometry, 250, std::move(none)));
    }
    EXPECT_TRUE(DiskImage::Blank(Geometry{fullCylinders, 2, 32, 1024}, 500));
}

TEST(DiskImage, HoldsEachMediumsSectorsAndNothingPastThem) {
    for (const MediaEntry& m : KnownMedia()) {
        SCOPED_TRACE(m.MediaName);
        Bytes sectors(m.Bytes());
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            sectors[i] = static_cast<std::uint8_t>(i / kSectorSize);
        }
        Bytes wrong(m.Bytes() - 1);
        EXPECT_FALSE(DiskImage::FromSectors(m, std::move(wrong)));
        EXPECT_EQ(wrong.size(), m.Bytes() - 1) << "a refused buffer is left to its owner";

        auto disk = DiskImage::FromSectors(m, Bytes(sectors));
        ASSERT_TRUE(disk);
        EXPECT_EQ(disk->Medium(), &m);
        EXPECT_EQ(disk->DataRateKbps(), m.DataRateKbps);
        EXPECT_EQ(disk->SectorCount(), m.SectorCount);
        EXPECT_TRUE(
            std::equal(disk->Bytes().begin(), disk->Bytes().end(), sectors.begin(), sectors.end()));
        const std::uint32_t last = m.SectorCount - 1u;
        ASSERT_EQ(disk->Sector(last).size(), kSectorSize);
        EXPECT_EQ(disk->Sector(last)[0], static_cast<std::uint8_t>(last));
        EXPECT_TRUE(disk->Sector(m.SectorCount).empty());
        EXPECT_FALSE(disk->Description());

        EXPECT_TRUE(disk->AllGood());
        disk->SetStatus(last, SectorState::DataError);
        disk->SetStatus(m.SectorCount, SectorState::Deleted);  // past the end: ignored
        EXPECT_EQ(disk->Status(last), SectorState::DataError);
        EXPECT_EQ(disk->Status(m.SectorCount), SectorState::Unreadable);
        EXPECT_FALSE(disk->AllGood());

        // A value: a copy is equal until one of them changes.
        DiskImage copy = *disk;
        EXPECT_EQ(copy, *disk);
        copy.Sector(0)[0] ^= 1;
        EXPECT_NE(copy, *disk);
    }
}

TEST(DiskImage, AGeometryNoKnownMediumHasHasNoMedium) {
    const Geometry g = DefaultMedia().DiskGeometry;
    const auto disk =
        DiskImage::Blank(Geometry{g.cylinders, g.heads,
                                  static_cast<std::uint16_t>(g.sectorsPerTrack + 1), g.sectorBytes},
                         DefaultMedia().DataRateKbps);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->Medium(), nullptr);
    EXPECT_TRUE(std::all_of(disk->Bytes().begin(), disk->Bytes().end(),
                            [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace pelidor::formats
