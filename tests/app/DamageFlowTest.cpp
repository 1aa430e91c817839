// The window after a damaged disk, on the simulated drive: a save that met unreadable sectors
// shows the save's warning and then the report; Options > Rescue runs the rescue with the
// transfer window showing its pass and counts, keeps what a Cancel leaves, goes on from there
// the next time, and ends in the report. File > Damage Report... shows the report again for an
// image from its rescue map (beside it or chosen) or from the sectors its format marks; a
// rescue stopped part way shows the sectors that failed and wait for a retry in a colour of
// their own; a rescue into an ImageDisk file, which works on a copy of bare sectors beside it,
// reports the image the user named.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>
#include <set>
#include <vector>

#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "app/SectorGrid.h"
#include "app/TForm3.h"
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"
#include "engine/RescueEngine.h"
#include "engine/TransferEngines.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using pelidor::test::ReadAll;
using pelidor::test::WriteAll;

const MediaEntry& k360 = MediaTable[3];  // FATs at sectors 1-2 and 3-4, root at 5-11
const QColor kRed = SectorMarkColour(SectorMark::Unreadable);
const QColor kGreen = SectorMarkColour(SectorMark::Good);
const QColor kAmber = SectorMarkColour(SectorMark::Recovered);
const QColor kGrey = SectorMarkColour(SectorMark::NotTried);
const QColor kViolet = SectorMarkColour(SectorMark::RetryPending);

bool Holds(const QString& text, const char* part) {
    return text.contains(QString::fromUtf8(part));
}

TEST_F(CommandTest, SaveWithUnreadableSectorsWarnsThenReports) {
    sim.Disk(0).AddReadError(2, 4);
    sim.Disk(0).AddReadError(7, 4);
    CreateWindows();
    SetFileName(dir / "damaged.pld");
    Port().answers = {BoxAnswer::Ok};
    Form1().BtnImageClick();

    // The save's own warning, unchanged, then the report.
    ASSERT_FALSE(Port().Texts().empty());
    EXPECT_EQ(Port().Texts().back(), kSourceBadSectorsMessage);
    ASSERT_EQ(Form1().reports.size(), 1u);
    const auto& seen = Form1().reports[0];
    for (const char* part : {"2 of the 720 sectors", "sector 2 (cylinder 0, head 0, sector 3)",
                             "sector 7 (cylinder 0, head 0, sector 8)", "sector 2: FAT copy 1",
                             "sector 7: root directory"}) {
        EXPECT_TRUE(Holds(seen.text, part)) << part << "\n" << seen.text.toStdString();
    }
    ASSERT_EQ(seen.cells.size(), k360.SectorCount);
    for (std::uint32_t s = 0; s < k360.SectorCount; ++s) {
        ASSERT_EQ(seen.cells[s], s == 2 || s == 7 ? kRed : kGreen) << s;
    }
    EXPECT_TRUE(LooksUnlocked());

    // A clean save shows no report.
    sim.Disk(0).ClearFaults();
    SetFileName(dir / "clean.pld");
    Port().answers = {BoxAnswer::Ok};
    Form1().BtnImageClick();
    EXPECT_EQ(Form1().reports.size(), 1u);
}

TEST_F(CommandTest, RescueShowsItsPassAndCountsAndEndsInTheReport) {
    sim.Disk(0).AddReadError(3, 4);
    sim.Disk(0).AddReadError(40, 4, 2);  // readable on the third try: recovered on retry
    CreateWindows();
    const auto image = dir / "rescued.pld";
    SetFileName(image);
    std::set<QString> captions;
    std::set<QString> counts;
    int lockedPumps = 0;
    int overlaps = 0;  // pumps where two labels with text were drawn over each other
    Port().onPump = [&] {
        lockedPumps += LooksLocked() ? 1 : 0;
        captions.insert(Form3().windowTitle());
        if (auto* label = Form3().findChild<QLabel*>(QStringLiteral("Label3")))
            counts.insert(label->text());
        std::vector<QLabel*> shown;
        for (QLabel* label : Form3().findChildren<QLabel*>())
            if (label->isVisibleTo(&Form3()) && !label->text().isEmpty())
                shown.push_back(label);
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                overlaps += shown[i]->geometry().intersects(shown[j]->geometry()) ? 1 : 0;
    };
    const QString caption = Form3().windowTitle();
    Form1().Rescue1->trigger();

    EXPECT_TRUE(Port().boxes.empty()) << Port().Texts().front();
    EXPECT_GT(lockedPumps, 0);
    EXPECT_TRUE(LooksUnlocked());
    EXPECT_TRUE(captions.count(QStringLiteral("Rescue pass 1 of 3: whole tracks")));
    EXPECT_TRUE(captions.count(QStringLiteral("Rescue pass 2 of 3: sector by sector")));
    EXPECT_TRUE(counts.count(QStringLiteral("Pass 3 of 3: 719 sectors recovered, 1 failed so far")))
        << counts.size();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(Form3().windowTitle(), caption);
    EXPECT_FALSE(Form3().isVisible());

    ASSERT_TRUE(std::filesystem::exists(image));
    EXPECT_TRUE(std::filesystem::exists(dir / "rescued.pld.map"));
    const auto bytes = ReadAll(image);
    ASSERT_EQ(bytes.size(), kHeaderSize + k360.Bytes());
    // Every sector but the unreadable one, which holds zeros.
    std::vector<std::uint8_t> expected = sim.Disk(0).Bytes();
    std::fill(expected.begin() + 3 * 512, expected.begin() + 4 * 512, std::uint8_t{0});
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + kHeaderSize));

    ASSERT_EQ(Form1().reports.size(), 1u);
    const auto& seen = Form1().reports[0];
    for (const char* part : {"719 of 720 sectors recovered", "1 unreadable",
                             "sector 3 (cylinder 0, head 0, sector 4)", "sector 3: FAT copy 2"}) {
        EXPECT_TRUE(Holds(seen.text, part)) << part << "\n" << seen.text.toStdString();
    }
    for (std::uint32_t s = 0; s < k360.SectorCount; ++s) {
        ASSERT_EQ(seen.cells[s], s == 3 ? kRed : s == 40 ? kAmber : kGreen) << s;
    }
}

// Cancel stops the rescue between two requests; the image and map keep what was read, the
// report shows the rest as not tried, and the next Rescue reads only that rest.
TEST_F(CommandTest, CancelledRescueKeepsWhatItReadAndTheNextOneGoesOn) {
    CreateWindows();
    SetFileName(dir / "part.pld");
    CancelAtPump(10);
    sim.Disk(0).Clock().Reset();
    Form1().Rescue1->trigger();
    ASSERT_EQ(Form1().reports.size(), 1u);
    const auto& stopped = Form1().reports[0];
    EXPECT_TRUE(Holds(stopped.text, "The rescue was stopped.")) << stopped.text.toStdString();
    EXPECT_EQ(stopped.cells.front(), kGreen);
    EXPECT_EQ(stopped.cells.back(), kGrey);
    const auto readBefore = sim.Disk(0).Clock().Requests();
    EXPECT_GT(readBefore, 0u);

    Port().onPump = nullptr;
    Form1().State().CancelRequested = false;
    sim.Disk(0).Clock().Reset();
    Form1().Rescue1->trigger();
    ASSERT_EQ(Form1().reports.size(), 2u);
    EXPECT_TRUE(Holds(Form1().reports[1].text, "720 of 720 sectors recovered"))
        << Form1().reports[1].text.toStdString();
    EXPECT_EQ(ReadAll(dir / "part.pld").size(), kHeaderSize + k360.Bytes());
    // Each of the 80 tracks was read once, by one run or the other (and the boot sector once
    // more, to find the medium), and the sectors that recognise the disk once more.
    const auto readAfter = sim.Disk(0).Clock().Requests();
    EXPECT_LT(readAfter, 80u);
    EXPECT_LE(readBefore + readAfter, 81u + kSameDiskSamples);
}

// Rescue again with another disk in the drive: the window says why in a box, shows no report
// and changes neither file.
TEST_F(CommandTest, RescueWithAnotherDiskInTheDriveIsRefused) {
    CreateWindows();
    const auto image = dir / "first.pld";
    SetFileName(image);
    CancelAtPump(10);
    Form1().Rescue1->trigger();
    ASSERT_EQ(Form1().reports.size(), 1u);
    Port().onPump = nullptr;
    Form1().State().CancelRequested = false;
    const auto bytes = ReadAll(image);
    const auto map = ReadAll(dir / "first.pld.map");
    std::vector<std::uint8_t> other = sim.Disk(0).Bytes();
    other[39] ^= 1;  // another volume serial number
    sim.Disk(0).Insert(other);
    Form1().Rescue1->trigger();
    ASSERT_EQ(Port().Texts().size(), 1u);
    EXPECT_NE(Port().Texts().back().find("is not the one"), std::string::npos)
        << Port().Texts().back();
    EXPECT_EQ(Form1().reports.size(), 1u);
    EXPECT_TRUE(ReadAll(image) == bytes);
    EXPECT_TRUE(ReadAll(dir / "first.pld.map") == map);
    EXPECT_TRUE(LooksUnlocked());
}

// Closing the main window during a rescue stops it as Cancel does, keeps what was read, and
// closes the window once the engine has stopped, with no report shown on the way out.
TEST_F(CommandTest, ClosingTheWindowDuringARescueStopsItAndCloses) {
    CreateWindows();
    TestForm1& form = Form1();
    ASSERT_NO_FATAL_FAILURE(ShowActive(form));
    SetFileName(dir / "closing.pld");
    int pumps = 0;
    bool shownAfterClose = false;
    Port().onPump = [&] {
        if (++pumps == 10) {
            form.close();
            shownAfterClose = form.isVisible();
        }
    };
    form.Rescue1->trigger();
    PumpEvents();
    EXPECT_TRUE(shownAfterClose) << "the window stays while the engine runs";
    EXPECT_TRUE(form.reports.empty()) << "a report was shown while the window closed";
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(std::filesystem::exists(dir / "closing.pld"));
    EXPECT_TRUE(std::filesystem::exists(dir / "closing.pld.map"));
}

TEST_F(CommandTest, RescueWithoutAFileNameSaysSo) {
    CreateWindows();
    Form1().Rescue1->trigger();
    ASSERT_EQ(Port().Texts().size(), 1u);
    EXPECT_TRUE(Form1().reports.empty());
    EXPECT_TRUE(LooksUnlocked());
}

// File > Damage Report... and the marks of a rescue stopped part way.
class DamageReopenTest : public CommandTest {
  protected:
    QAction& Item(const char* name) {
        auto* action = Form1().findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(action, nullptr) << name;
        return *action;
    }
    // File > Damage Report... for `image`: the report shown, or nullptr.
    const TestForm1::ReportSeen* Reopen(const std::filesystem::path& image) {
        const std::size_t before = Form1().reports.size();
        SetFileName(image);
        Item("DamageReport1").trigger();
        return Form1().reports.size() == before + 1 ? &Form1().reports.back() : nullptr;
    }
};

// A rescue cancelled in its first pass leaves the track whose whole read failed waiting for
// its sectors' reads alone: they are violet, the rest not read grey, in the rescue's report and
// in the one File > Damage Report... makes later from the map, which agree cell for cell.
TEST_F(DamageReopenTest, CancelledRescueShowsRetryPendingAndReopensTheSame) {
    sim.Disk(0).AddReadError(3, 4);
    CreateWindows();
    const auto image = dir / "part.pld";
    SetFileName(image);
    CancelAtPump(10);
    Form1().Rescue1->trigger();
    Port().onPump = nullptr;
    ASSERT_EQ(Form1().reports.size(), 1u);
    const TestForm1::ReportSeen stopped = Form1().reports[0];
    EXPECT_EQ(stopped.cells[3], kViolet);
    EXPECT_EQ(stopped.cells.back(), kGrey);
    EXPECT_EQ(std::count(stopped.cells.begin(), stopped.cells.end(), kRed), 0);
    const auto pending = std::count(stopped.cells.begin(), stopped.cells.end(), kViolet);
    EXPECT_GE(pending, 1);
    EXPECT_TRUE(Holds(stopped.text, "0 unreadable, ")) << stopped.text.toStdString();
    EXPECT_TRUE(Holds(stopped.text, (std::to_string(pending) + " failed with a retry pending").c_str()))
        << stopped.text.toStdString();

    const auto* reopened = Reopen(image);
    ASSERT_NE(reopened, nullptr) << (Port().boxes.empty() ? "" : Port().Texts().back());
    EXPECT_EQ(reopened->cells, stopped.cells);
    EXPECT_TRUE(Holds(reopened->text, "Rescue map part.pld.map: ")) << reopened->text.toStdString();
    EXPECT_TRUE(Holds(reopened->text, "sector 3 (cylinder 0, head 0, sector 4)"));
    EXPECT_FALSE(Holds(reopened->text, "has changed"));
    EXPECT_TRUE(LooksUnlocked());
}

// A rescue into an ImageDisk file: the report names the sector and what it held, the file
// marks it unavailable and holds every other sector of the disk; reopened from IMAGE.imd.map
// the report is the same, and without the map it comes from the file's own marks.
TEST_F(DamageReopenTest, RescueIntoAnImageDiskFileReportsItAndReopens) {
    sim.Disk(0).AddReadError(3, 4);
    CreateWindows();
    const auto image = dir / "rescued.imd";
    SetFileName(image);
    Form1().Rescue1->trigger();
    EXPECT_TRUE(Port().boxes.empty()) << Port().Texts().front();
    ASSERT_EQ(Form1().reports.size(), 1u);
    const TestForm1::ReportSeen rescued = Form1().reports[0];
    for (const char* part : {"719 of 720 sectors recovered", "1 unreadable",
                             "sector 3 (cylinder 0, head 0, sector 4)", "sector 3: FAT copy 2"})
        EXPECT_TRUE(Holds(rescued.text, part)) << part << "\n" << rescued.text.toStdString();
    for (std::uint32_t s = 0; s < k360.SectorCount; ++s)
        ASSERT_EQ(rescued.cells[s], s == 3 ? kRed : kGreen) << s;

    const formats::ReadResult read = formats::ImdFormat().Read(image);
    ASSERT_TRUE(read.disk.has_value());
    for (std::uint32_t s = 0; s < k360.SectorCount; ++s) {
        ASSERT_EQ(read.disk->Status(s) == formats::SectorState::Good, s != 3) << s;
        if (s != 3) {
            ASSERT_TRUE(std::equal(read.disk->Bytes().begin() + s * 512,
                                   read.disk->Bytes().begin() + (s + 1) * 512,
                                   sim.Disk(0).Bytes().begin() + s * 512))
                << s;
        }
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "rescued.imd.map"));
    ASSERT_TRUE(std::filesystem::exists(RescueWorkingCopy(image.string())));

    const auto* reopened = Reopen(image);
    ASSERT_NE(reopened, nullptr) << (Port().boxes.empty() ? "" : Port().Texts().back());
    EXPECT_EQ(reopened->cells, rescued.cells);
    for (const char* part : {"Rescue map rescued.imd.map: 719 of the 720 sectors", "1 unreadable",
                             "sector 3: FAT copy 2"})
        EXPECT_TRUE(Holds(reopened->text, part)) << part << "\n" << reopened->text.toStdString();
    EXPECT_FALSE(Holds(reopened->text, "has changed")) << reopened->text.toStdString();

    std::filesystem::remove(dir / "rescued.imd.map");
    const auto* marked = Reopen(image);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->cells, rescued.cells);
    EXPECT_TRUE(Holds(marked->text, "The image marks 1 of the 720 sectors"))
        << marked->text.toStdString();
    EXPECT_TRUE(Holds(marked->text, "sector 3: FAT copy 2"));
    EXPECT_TRUE(Port().boxes.empty());
}

// An image with no map beside it and no marks: the user may choose its map elsewhere; without
// one the report says that nothing is known missing. A map that does not fit the image is
// refused with its reason; an image written since its map says so.
TEST_F(DamageReopenTest, MapChosenElsewhereUnfitOrOutOfDate) {
    CreateWindows();
    const auto image = dir / "clean.pld";
    std::vector<std::uint8_t> sectors = sim.Disk(0).Bytes();
    WriteAll(image, ImageFileBytes(k360, sectors));

    Form1().fileAnswers = {std::nullopt};
    const auto* none = Reopen(image);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(Holds(none->text, "no rescue map")) << none->text.toStdString();
    EXPECT_EQ(std::count(none->cells.begin(), none->cells.end(), kGreen), 720);
    ASSERT_EQ(Form1().fileDialogs.size(), 1u);
    EXPECT_TRUE(Form1().fileDialogs[0].filters.join(QLatin1Char(' ')).contains(QStringLiteral("*.map")));

    // Sector 9 bad, 10-17 failed in a track read and waiting, the rest read.
    const auto elsewhere = dir / "kept" / "clean.map";
    std::filesystem::create_directories(elsewhere.parent_path());
    std::ofstream(elsewhere) << "# Rescue map\n0x00001200 * 1\n0x00000000 0x00001200 +\n"
                                "0x00001200 0x00000200 -\n0x00001400 0x00001000 *\n"
                                "0x00002400 0x00057C00 +\n";
    Form1().fileAnswers = {QString::fromStdString(elsewhere.string())};
    const auto* chosen = Reopen(image);
    ASSERT_NE(chosen, nullptr) << (Port().boxes.empty() ? "" : Port().Texts().back());
    for (std::uint32_t s = 0; s < k360.SectorCount; ++s)
        ASSERT_EQ(chosen->cells[s], s == 9 ? kRed : s >= 10 && s < 18 ? kViolet : kGreen) << s;
    EXPECT_TRUE(Holds(chosen->text, "711 of the 720 sectors of this 360KB 5.25 Disk read, 1 "
                                    "unreadable, 8 failed with a retry pending, 0 not tried yet"))
        << chosen->text.toStdString();

    // Beside the image, a map of a larger disk: refused, no report.
    std::filesystem::copy_file(elsewhere, dir / "clean.pld.map");
    std::ofstream(dir / "clean.pld.map", std::ios::app) << "0x0005A000 0x00001000 +\n";
    Port().boxes.clear();
    EXPECT_EQ(Reopen(image), nullptr);
    ASSERT_EQ(Port().boxes.size(), 1u);
    EXPECT_NE(Port().Texts()[0].find("The rescue map " + (dir / "clean.pld.map").string() +
                                     " cannot be used for "),
              std::string::npos)
        << Port().Texts()[0];

    // A rescued image saved over since: the map's digest no longer matches.
    std::filesystem::remove(dir / "clean.pld.map");
    std::filesystem::remove(image);
    SetFileName(image);
    Form1().Rescue1->trigger();
    ASSERT_TRUE(std::filesystem::exists(dir / "clean.pld.map"));
    auto bytes = ReadAll(image);
    bytes[kHeaderSize + 600 * 512] ^= 1;
    WriteAll(image, bytes);
    const auto* changed = Reopen(image);
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(Holds(changed->text, "The image has changed since the map was written"))
        << changed->text.toStdString();
}

}  // namespace
}  // namespace pelidor::app::test
