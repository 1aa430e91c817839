// A medium the program does not know, added as one row of a test's own media table, goes the
// whole way: detection picks it by its band, a save writes its sectors under its row's
// header, the image lists its root directory where the row's format puts it, and the damage
// report names and draws its sectors in its own geometry.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>

#include "AppTestSupport.h"
#include "app/DamageReport.h"
#include "app/SectorGrid.h"
#include "image/ImageHeader.h"
#include "listing/ImageListing.h"
#include "drive/FatFormat.h"
#include "drive/SimulatedDisk.h"
#include "support/ScopedMediaTable.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "engine/MediaDetection.h"
#include "engine/TransferEngines.h"

namespace pelidor::app::test {
namespace {

using pelidor::test::ReadAll;
using Kind = pelidor::test::ScriptedPort::Kind;

class ToyMediumTest : public AppTest {
  protected:
    pelidor::test::ScopedMediaTable table{pelidor::test::kTableWithToy};
    platform::SimulatedPlatform sim;
};

TEST_F(ToyMediumTest, GoesThroughDetectionSaveListingAndReport) {
    CreateWindows();
    const MediaEntry* toy = MediaByCode(pelidor::test::kToyMedium.MediaCode);
    ASSERT_NE(toy, nullptr);
    // A formatted toy disk with one file in its root directory and a pattern in its data
    // sectors, so that the saved payload is compared byte for byte.
    std::vector<std::uint8_t> disk = platform::FormattedFloppyImage(*toy);
    ASSERT_EQ(disk.size(), toy->Bytes());
    const std::size_t root = std::size_t{toy->Fat.RootDirectorySector()} * kSectorSize;
    std::memcpy(&disk[root], "README  TXT", 11);
    disk[root + 11] = 0x20;  // archive
    for (std::size_t i = SystemAreaSectors(*toy) * kSectorSize; i < disk.size(); ++i) {
        disk[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    sim.Disk(0).Insert(disk);

    TransferState state;
    pelidor::test::ScriptedPort port;
    ASSERT_TRUE(DetectMedia(state, port, {sim, 0}));
    EXPECT_EQ(state.DetectedMedia, HeaderForMedia(*toy));

    pelidor::test::TempDir dir;
    const auto image = dir / "toy.pld";
    ASSERT_TRUE(SaveImage(state, port, {sim, 0}, state.DetectedMedia, image.string(), ""));
    EXPECT_TRUE(port.Boxes().empty()) << port.Boxes().front();
    const std::vector<std::uint8_t> saved = ReadAll(image);
    ASSERT_GE(saved.size(), kHeaderSize + disk.size());
    EXPECT_EQ(ParseHeader(saved), HeaderForMedia(*toy));
    EXPECT_TRUE(std::equal(disk.begin(), disk.end(), saved.begin() + kHeaderSize));

    pelidor::test::ScriptedPort lister;
    ASSERT_TRUE(ListImageDirectory(image.string(), lister)) << lister.Boxes().front();
    EXPECT_EQ(lister.TextsOf(Kind::ListLine), std::vector<std::string>{"README.TXT"});

    // Sector 7: cylinder 1 (six sectors a cylinder), head 0, its second sector.
    state.BadSectors = {7};
    const DamageReportData data = SaveDamageReport(state, image.string());
    EXPECT_EQ(data.marks.size(), toy->SectorCount);
    const DamageReport report(data, &Form1());
    const QString text = report.Text();
    EXPECT_TRUE(text.contains(
        QStringLiteral("1 of the 12 sectors of this Toy 6KB Disk could not be read")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sector 7 (cylinder 1, head 0, sector 2)")))
        << text.toStdString();

    const SectorGrid& grid = *report.Grid;
    EXPECT_EQ(grid.Sectors(), toy->SectorCount);
    EXPECT_EQ(grid.CellRect(3).top(), grid.CellRect(0).top());  // head 1 beside head 0
    EXPECT_GT(grid.CellRect(3).left(), grid.CellRect(2).right());
    EXPECT_GT(grid.CellRect(6).top(), grid.CellRect(0).bottom());  // cylinder 1 below
    EXPECT_EQ(grid.CellRect(6).left(), grid.CellRect(0).left());
    const QImage picture = grid.Render();
    for (std::uint32_t s = 0; s < grid.Sectors(); ++s) {
        ASSERT_TRUE(picture.rect().contains(grid.CellRect(s))) << s;
        EXPECT_EQ(picture.pixelColor(grid.CellRect(s).center()),
                  SectorMarkColour(s == 7 ? SectorMark::Unreadable : SectorMark::Good))
            << s;
    }
}

}  // namespace
}  // namespace pelidor::app::test
