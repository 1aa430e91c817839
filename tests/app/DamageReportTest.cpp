// The report after a save or rescue with unreadable sectors: the sector picture's cells and
// colours, the PNG file it saves, and what the report says about a real image's sectors.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <algorithm>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "AppTestSupport.h"
#include "app/DamageReport.h"
#include "app/SectorGrid.h"
#include "image/ImageHeader.h"
#include "drive/SimulatedDisk.h"
#include "support/TempDir.h"

namespace pelidor::app::test {
namespace {

using pelidor::test::ReadAll;
using pelidor::test::TempDir;
using pelidor::test::WriteAll;

QColor PixelAt(const QImage& image, const QRect& cell) {
    return image.pixelColor(cell.center());
}

// Cells of chosen sectors of a 1.44MB disk: the first and last sector, the first sector of
// head 1 (beside head 0's track, same row), the first sector of cylinder 1 (the row below),
// each in its own colour; the neighbours keep theirs.
TEST(SectorGrid, PaintsEachSectorInItsCellAndColour) {
    const MediaEntry& media = MediaTable[0];
    std::vector<SectorMark> marks(media.SectorCount, SectorMark::Good);
    marks[0] = SectorMark::Unreadable;
    marks[18] = SectorMark::NotTried;
    marks[19] = SectorMark::Recovered;
    marks[36] = SectorMark::Unreadable;
    marks[2879] = SectorMark::Unreadable;
    const SectorGrid grid(media.MediaCode, marks);
    const QImage picture = grid.Render();
    struct Row {
        std::uint32_t sector;
        SectorMark mark;
    };
    for (const Row& row : {Row{0, SectorMark::Unreadable}, Row{1, SectorMark::Good},
                           Row{17, SectorMark::Good}, Row{18, SectorMark::NotTried},
                           Row{19, SectorMark::Recovered}, Row{20, SectorMark::Good},
                           Row{36, SectorMark::Unreadable},
                           Row{37, SectorMark::Good}, Row{2878, SectorMark::Good},
                           Row{2879, SectorMark::Unreadable}}) {
        SCOPED_TRACE(row.sector);
        EXPECT_EQ(PixelAt(picture, grid.CellRect(row.sector)), SectorMarkColour(row.mark));
    }
    // Rows are cylinders, head 1's track right of head 0's.
    EXPECT_EQ(grid.CellRect(18).top(), grid.CellRect(0).top());
    EXPECT_GT(grid.CellRect(18).left(), grid.CellRect(17).right());
    EXPECT_GT(grid.CellRect(36).top(), grid.CellRect(0).bottom());
    EXPECT_EQ(grid.CellRect(36).left(), grid.CellRect(0).left());
    // The four colours are told apart.
    const SectorMark all[] = {SectorMark::Good, SectorMark::Recovered, SectorMark::Unreadable,
                              SectorMark::NotTried};
    for (const SectorMark a : all) {
        for (const SectorMark b : all) {
            EXPECT_EQ(a == b, SectorMarkColour(a) == SectorMarkColour(b));
        }
    }
}

// Every medium's grid holds all its sectors without overlap, inside the picture; marks
// missing at the end are drawn as not tried.
TEST(SectorGrid, EveryMediumFitsItsPicture) {
    for (const MediaEntry& media : MediaTable) {
        SCOPED_TRACE(media.MediaName);
        const SectorGrid grid(media.MediaCode, std::vector<SectorMark>(1, SectorMark::Good));
        const QImage picture = grid.Render();
        const QRect bounds = picture.rect();
        for (std::uint32_t s = 0; s < media.SectorCount; ++s) {
            ASSERT_TRUE(bounds.contains(grid.CellRect(s))) << s;
            if (s > 0 && s % 9 != 0) {
                ASSERT_FALSE(grid.CellRect(s).intersects(grid.CellRect(s - 1))) << s;
            }
        }
        EXPECT_EQ(PixelAt(picture, grid.CellRect(0)), SectorMarkColour(SectorMark::Good));
        EXPECT_EQ(PixelAt(picture, grid.CellRect(media.SectorCount - 1)),
                  SectorMarkColour(SectorMark::NotTried));

        // Below an all-good grid, the legend shows a swatch of every colour, also where the
        // grid is narrower than the legend (nine sectors a track).
        const SectorGrid good(media.MediaCode,
                              std::vector<SectorMark>(media.SectorCount, SectorMark::Good));
        const QImage withLegend = good.Render();
        const int legendTop = good.CellRect(media.SectorCount - 1).bottom() + 1;
        for (const SectorMark mark : {SectorMark::Good, SectorMark::Recovered,
                                      SectorMark::Unreadable, SectorMark::NotTried}) {
            bool found = false;
            for (int y = legendTop; y < withLegend.height() && !found; ++y) {
                for (int x = 0; x < withLegend.width() && !found; ++x) {
                    found = withLegend.pixelColor(x, y) == SectorMarkColour(mark);
                }
            }
            EXPECT_TRUE(found) << static_cast<int>(mark);
        }
    }
}

// The PNG file reads back as the picture; an existing file is replaced, a file in a missing
// folder is refused with a reason and leaves nothing.
TEST(SectorGrid, SavesThePictureAsPng) {
    TempDir dir;
    std::vector<SectorMark> marks(720, SectorMark::Good);
    marks[100] = SectorMark::Unreadable;
    const SectorGrid grid(4, marks);
    const auto path = dir / "disk.png";
    WriteAll(path, {'o', 'l', 'd'});
    ASSERT_EQ(grid.SavePng(QString::fromStdString(path.string())), QString());
    QImage loaded;
    ASSERT_TRUE(loaded.load(QString::fromStdString(path.string()), "PNG"));
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), grid.Render());
    EXPECT_EQ(PixelAt(loaded, grid.CellRect(100)), SectorMarkColour(SectorMark::Unreadable));

    const auto missing = dir / "no such folder" / "disk.png";
    EXPECT_NE(grid.SavePng(QString::fromStdString(missing.string())), QString());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

class DamageReportTest : public AppTest {};

// The report's Save Picture button writes the PNG file to the name chosen; cancelling the
// file dialog writes nothing.
class AnsweredReport : public DamageReport {
  public:
    using DamageReport::DamageReport;
    std::optional<QString> answer;

  protected:
    std::optional<QString> ChoosePictureFile() override { return answer; }
};

// The saved picture carries the image's name, its label, the report's date and the summary,
// above the grid and as the PNG's text; the name suggested is the image's with .png.
TEST_F(DamageReportTest, SavePictureButtonWritesTheChosenFile) {
    CreateWindows();
    TempDir dir;
    DamageReportData data;
    data.mediaCode = 3;
    data.marks.assign(1440, SectorMark::Good);
    data.summary = QStringLiteral("2 of the 1440 sectors of this 720KB 3.5 Disk could not be read");
    data.imagePath = QString::fromStdString((dir / "GAMES3.pld").string());
    data.label = QStringLiteral("GAMES");
    data.when = QDateTime(QDate(2026, 12, 18), QTime(4, 5, 6));
    AnsweredReport report(data, &Form1());
    EXPECT_EQ(report.SuggestedPictureName(), QString::fromStdString((dir / "GAMES3.png").string()));
    report.BtnSavePicture->click();  // cancelled
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    const auto path = dir / "picture.png";
    report.answer = QString::fromStdString(path.string());
    report.BtnSavePicture->click();
    QImage loaded;
    ASSERT_TRUE(loaded.load(QString::fromStdString(path.string()), "PNG"));
    const QImage grid = report.Grid->Render();
    EXPECT_EQ(loaded.width(), grid.width());
    ASSERT_GT(loaded.height(), grid.height());
    // The grid below the caption, as shown.
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32)
                  .copy(0, loaded.height() - grid.height(), grid.width(), grid.height()),
              grid);
    EXPECT_EQ(loaded.text(QStringLiteral("Description")),
              QStringLiteral("GAMES3.pld, label GAMES, 2026-12-18T04:05:06\n") + data.summary);
    // Long lines of the report wrap instead of being cut.
    EXPECT_EQ(report.Details->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// After a save: the report reads the image the save wrote. Sectors in the FAT and the root
// directory are named as such; with an unreadable boot sector the files are named from the
// medium's standard layout, which the report says, and where no FAT can confirm that layout
// the report says why instead of naming wrong ones.
TEST_F(DamageReportTest, NamesWhatTheSavedImageLostAndShowsItInThePicture) {
    CreateWindows();
    TempDir dir;
    const MediaEntry& media = MediaTable[2];  // 720KB: FATs at 1-3 and 4-6, root at 7-13
    const auto image = dir / "saved.pld";
    const auto header = SerializeHeader(HeaderForMedia(media));
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    const auto sectors = platform::FormattedFloppyImage(media);
    bytes.insert(bytes.end(), sectors.begin(), sectors.end());
    WriteAll(image, bytes);

    struct Row {
        const char* name;
        std::vector<std::uint32_t> bad;
        std::vector<QString> said;
    };
    const Row rows[] = {
        {"FAT and root",
         {8, 2},
         {QStringLiteral("2 of the 1440 sectors of this 720KB 3.5 Disk could not be read"),
          QStringLiteral("sector 2 (cylinder 0, head 0, sector 3)"),
          QStringLiteral("sector 8 (cylinder 0, head 0, sector 9)"),
          QStringLiteral("sector 2: FAT copy 1"), QStringLiteral("sector 8: root directory")}},
        {"boot sector",
         {0},
         {QStringLiteral("sector 0 (cylinder 0, head 0, sector 1)"),
          QStringLiteral("sector 0: boot sector"),
          QStringLiteral("the files were named from the standard layout of a 720KB disk")}},
        {"boot sector and the first sector of each FAT",
         {0, 1, 4},
         {QStringLiteral("sector 0 (cylinder 0, head 0, sector 1)"),
          QStringLiteral("the files cannot be named: the boot sector is unreadable, and no FAT "
                         "copy reads")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferState state;
        state.DetectedMedia = HeaderForMedia(media);
        state.BadSectors = row.bad;
        const DamageReportData data = SaveDamageReport(state, image.string());
        ASSERT_EQ(data.marks.size(), media.SectorCount);
        const DamageReport report(data, &Form1());
        const QString text = report.Text();
        qsizetype at = 0;
        for (const QString& line : row.said) {
            at = text.indexOf(line, at);
            EXPECT_GE(at, 0) << line.toStdString() << "\n" << text.toStdString();
        }
        const QImage picture = report.Grid->Render();
        for (std::uint32_t s = 0; s < 20; ++s) {
            const bool bad = std::find(row.bad.begin(), row.bad.end(), s) != row.bad.end();
            EXPECT_EQ(PixelAt(picture, report.Grid->CellRect(s)),
                      SectorMarkColour(bad ? SectorMark::Unreadable : SectorMark::Good))
                << s;
        }
    }
}

}  // namespace
}  // namespace pelidor::app::test
