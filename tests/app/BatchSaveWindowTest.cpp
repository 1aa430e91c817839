// File > Batch Save... over the simulated drive, whose disk is changed while the batch waits:
// each disk saved and named, a damaged one with its map, the log accounting for every disk,
// Cancel in the transfer window and in the wait ending the batch, the window locked meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <regex>

#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "app/BatchSaveWindow.h"
#include "app/TForm3.h"
#include "drive/PathDrivePlatform.h"
#include "engine/TransferEngines.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using pelidor::test::ReadAll;

const MediaEntry& k360 = MediaTable[3];  // FATs at sectors 1-2 and 3-4, root at 5-11

std::vector<std::string> LogLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A formatted 360KB disk told from the others by its boot sector's serial number and a byte
// of its last sector.
std::vector<std::uint8_t> Disk(std::uint8_t mark) {
    std::vector<std::uint8_t> disk = platform::FormattedFloppyImage(k360);
    disk[39] = mark;  // the volume serial number
    disk[disk.size() - 1] = mark;
    return disk;
}

// Whether `image` (an image file) holds `disk`'s sectors after its 22-byte header.
bool Holds(const std::filesystem::path& image, const std::vector<std::uint8_t>& disk) {
    const auto bytes = ReadAll(image);
    return bytes.size() >= 22 + disk.size() &&
           std::equal(disk.begin(), disk.end(), bytes.begin() + 22);
}

class BatchSaveWindow : public CommandTest {
  protected:
    // The steps of a batch: no note; the wait puts the next of `next` in the drive (a
    // moment after the box is up) and lets the real box see it; with none left, Cancel.
    WindowBatchSteps Steps() {
        WindowBatchSteps steps;
        steps.askNote = [this](const QString&) -> std::optional<std::string> {
            if (notes.empty()) return std::nullopt;
            std::string note = notes.front();
            notes.pop_front();
            return note;
        };
        steps.waitForDisk = [this](platform::Drive drive, const MediumFingerprint& saved,
                                   const QString& driveText) {
            ++waits;
            lockedWhileWaiting = lockedWhileWaiting && LooksLocked();
            QTimer::singleShot(100, [this] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr || box->objectName() != QStringLiteral("WaitForDiskBox")) {
                    ADD_FAILURE() << "no wait box";
                    if (box != nullptr) box->reject();
                    return;
                }
                if (next.empty()) {
                    box->button(QMessageBox::Cancel)->click();
                    return;
                }
                // The disk comes out, then the next one goes in.
                sim.Disk(0).Eject();
                QTimer::singleShot(700, [this] {
                    sim.Disk(0).Insert(next.front());
                    next.pop_front();
                });
            });
            return WaitForAnotherDiskBox(&Form1(), drive, saved, driveText);
        };
        return steps;
    }

    std::deque<std::vector<std::uint8_t>> next;
    std::deque<std::string> notes;
    int waits = 0;
    bool lockedWhileWaiting = true;
};

TEST_F(BatchSaveWindow, SavesDiskAfterDiskUntilCancelAndLogsEach) {
    const auto first = Disk(1), second = Disk(2), third = Disk(3);
    sim.Disk(0).Insert(first);
    next = {second, third};
    CreateWindows();
    const auto out = dir / "box";
    std::filesystem::create_directory(out);
    pelidor::test::WriteAll(out / "d004.pld", {1, 2, 3});  // the counter goes on after it

    WindowBatchRequest request;
    request.templ = (out / "d{n:03}.pld").string();
    request.log = (dir / "logs" / "batch.jsonl").string();
    std::filesystem::create_directory(dir / "logs");
    const WindowBatchResult result = RunWindowBatch(Form1(), request, Steps());

    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.saved, 3u);
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(lockedWhileWaiting);
    EXPECT_TRUE(LooksUnlocked());
    EXPECT_TRUE(Holds(out / "d005.pld", first));
    EXPECT_TRUE(Holds(out / "d006.pld", second));
    EXPECT_TRUE(Holds(out / "d007.pld", third));
    EXPECT_EQ(ReadAll(out / "d004.pld"), (std::vector<std::uint8_t>{1, 2, 3}));
    for (const char* record : {"d005.pld.dfxml", "d006.pld.dfxml", "d007.pld.dfxml"}) {
        EXPECT_TRUE(std::filesystem::exists(out / record)) << record;
    }
    const auto lines = LogLines(dir / "logs" / "batch.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // Paths relative to the log; the window's drive, its device and the program.
        EXPECT_EQ(lines[i].rfind("{\"file\": \"../box/d00" + std::to_string(5 + i) + ".pld\"", 0),
                  0u);
        EXPECT_NE(lines[i].find("\"unreadable\": 0,"), std::string::npos);
        EXPECT_NE(lines[i].find("\"drive\": \"A:\""), std::string::npos);
        EXPECT_NE(lines[i].find("\"device\": \"simulated drive A:\""), std::string::npos);
        EXPECT_NE(lines[i].find("\"program\": \"pelidor "), std::string::npos);
    }
    ASSERT_FALSE(Port().Texts().empty());
    const std::string end = Port().Texts().back();
    EXPECT_NE(end.find("3 disk(s) saved"), std::string::npos) << end;
    EXPECT_NE(end.find("batch.jsonl"), std::string::npos) << end;
}

// A damaged disk gets its ddrescue map beside its image, and the log names its unreadable
// sectors and what they held; Cancel in the transfer window during the next disk's save ends
// the batch with that disk logged as cancelled, and no image of it.
TEST_F(BatchSaveWindow, ADamagedDiskGetsItsMapAndACancelledSaveIsLogged) {
    const auto first = Disk(1), second = Disk(2);
    sim.Disk(0).Insert(first);
    sim.Disk(0).AddReadError(7, 4);  // a root directory sector
    next = {second};
    CreateWindows();
    const auto out = dir / "out";
    bool cancelled = false;
    Port().onPump = [&] {
        // During the second disk's save: Cancel, then Yes to the question it asks.
        if (Port().transferWindowShows == 2 && !cancelled) {
            cancelled = true;
            Port().answers.push_back(BoxAnswer::Yes);
            Form3().BtnCancel->click();
        }
    };
    WindowBatchRequest request;
    request.templ = (out / "d{n}.pld").string();
    request.record = false;
    const WindowBatchResult result = RunWindowBatch(Form1(), request, [&] {
        auto steps = Steps();
        auto wait = steps.waitForDisk;
        steps.waitForDisk = [&, wait](platform::Drive d, const MediumFingerprint& f,
                                      const QString& t) {
            sim.Disk(0).ClearFaults();
            return wait(d, f, t);
        };
        return steps;
    }());

    EXPECT_EQ(result.saved, 1u);
    EXPECT_EQ(waits, 1) << "a cancelled save ends the batch without a wait";
    EXPECT_FALSE(std::filesystem::exists(out / "d2.pld"));
    EXPECT_FALSE(std::filesystem::exists(out / "d1.pld.dfxml"));
    const auto map = ReadAll(out / "d1.pld.map");
    const std::string mapText(map.begin(), map.end());
    // The map says which program made it and with what, here the window's batch.
    EXPECT_EQ(mapText.rfind("# Mapfile. Created by Pelidor\n# Command line: pelidor ", 0), 0u)
        << mapText;
    EXPECT_NE(mapText.find("0x00000E00  0x00000200  -"), std::string::npos) << mapText;
    EXPECT_NE(mapText.find("0x00000000  0x00000E00  +"), std::string::npos) << mapText;
    const auto lines = LogLines(out / "pelidor-batch.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"file\": \"d1.pld\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"unreadable\": 1, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"unreadable-sectors\": [7], \"files-hit\": [{\"kind\": \"root-directory\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"map\": \"d1.pld.map\""), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("{\"file\": null, \"saved\": false, \"reason\": \"the save was "
                             "cancelled\"",
                             0),
              0u)
        << lines[1];
    EXPECT_TRUE(LooksUnlocked());
}

// A note asked for each disk goes into its log line; Cancel at the note ends the batch.
TEST_F(BatchSaveWindow, ANoteForEachDisk) {
    const auto first = Disk(1);
    sim.Disk(0).Insert(first);
    notes = {"box 7, \"games\""};
    CreateWindows();
    WindowBatchRequest request;
    request.templ = (dir / "d{n}.img").string();
    request.askNote = true;
    request.record = false;
    next = {Disk(2)};
    const WindowBatchResult result = RunWindowBatch(Form1(), request, Steps());
    EXPECT_EQ(result.saved, 1u);
    const auto lines = LogLines(dir / "pelidor-batch.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"note\": \"box 7, \\\"games\\\"\""), std::string::npos) << lines[0];
    EXPECT_EQ(ReadAll(dir / "d1.img"), first);
}

// The dialog takes only a template that names each disk; the menu item does nothing while
// the window is locked.
TEST_F(BatchSaveWindow, TheDialogRefusesATemplateWithoutACounter) {
    CreateWindows();
    BatchSaveDialog dialog(QString::fromStdString(dir.path().string()), &Form1());
    dialog.TemplateEdit->setText(QString::fromStdString((dir / "disk.pld").string()));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("ProblemLabel"));
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->text().contains(QStringLiteral("must hold the counter")));
    dialog.TemplateEdit->setText(QString::fromStdString((dir / "disk{n}.pld").string()));
    dialog.NoteBox->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const WindowBatchRequest request = dialog.Request(1);
    EXPECT_EQ(request.templ, (dir / "disk{n}.pld").string());
    EXPECT_TRUE(request.askNote);
    EXPECT_TRUE(request.record);
    EXPECT_EQ(request.drive, 1);

    auto* action = Form1().findChild<QAction*>(QStringLiteral("BatchSave1"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(Form1().File1->actions().contains(action));
    {
        const TForm1::JobLock lock(Form1());
        action->trigger();  // would open the dialog, and block, were it not ignored
        EXPECT_EQ(RunWindowBatch(Form1(), request, Steps()).started, false);
    }
}

}  // namespace
}  // namespace pelidor::app::test
