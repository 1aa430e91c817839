// The window as an archive uses it: an image opened from anywhere is something to restore,
// never what the next keys save over; every question whose Yes or OK destroys something has
// No or Cancel under Enter; a new save target does not take over another image's description;
// the list and the status bar follow the disk in the drive; the keyboard works after a file
// dialog.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "app/DriveStatus.h"
#include "app/FormatDialog.h"
#include "app/ImageDrop.h"
#include "app/Keyboard.h"
#include "app/RadioGroup.h"
#include "app/RecentFiles.h"
#include "app/StartupArguments.h"
#include "image/Description.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using BoxKind = QtUserPort::BoxKind;
using DefaultButton = QtUserPort::DefaultButton;
using pelidor::test::ReadAll;
using pelidor::test::WriteAll;

const MediaEntry& k360 = MediaTable[3];

class ArchiveUseTest : public CommandTest {
  protected:
    // An image of a formatted 360KB disk labelled `label`, with `description`.
    std::filesystem::path MakeImage(const std::string& name, const std::string& description,
                                    const std::string& label = "GAMES") {
        std::vector<std::uint8_t> disk = platform::FormattedFloppyImage(k360);
        const std::size_t root = (1 + 2 * 2) * 512;  // 360KB: 1 reserved sector, two FATs of 2
        std::string entry = label;
        entry.resize(11, ' ');
        std::copy(entry.begin(), entry.end(), disk.begin() + root);
        disk[root + 11] = 0x08;  // the volume-label attribute
        const auto path = dir / name;
        WriteAll(path, ImageFileBytes(k360, disk, description));
        return path;
    }
    QString ActionButtonText() { return ShownText(Form1().BtnImage->text()); }
};

// Each way of opening an existing image from outside the file-name box selects Restore Image
// (the listing and description shown as before); File > Save As of the same file keeps Save.
TEST_F(ArchiveUseTest, AnImageOpenedFromOutsideIsRestoredNotSavedOver) {
    const auto victim = MakeImage("victim.pld", "Games disk 3\r\nboxed");
    const QString name = QString::fromStdString(victim.string());
    // The file chosen in the dialog that `command` opens.
    auto chosenIn = [&](void (TForm1::*command)()) {
        return [&name, command](TestForm1& f) {
            f.fileAnswers = {name};
            (f.*command)();
        };
    };
    struct Row {
        const char* way;
        std::function<void(TestForm1&)> open;
        int action;
    };
    const Row rows[] = {
        {"command line", [&](TestForm1& f) { OpenImageFromArguments(f, {"pelidor", name}); }, 1},
        {"drop", [&](TestForm1& f) { DropImageFile(f, name); }, 1},
        {"Open Recent",
         [&](TestForm1& f) {
             AddRecentImageFile(name);
             auto* menu = f.File1->findChild<QMenu*>(QStringLiteral("OpenRecent1"));
             ASSERT_NE(menu, nullptr);
             emit menu->aboutToShow();
             menu->actions().value(0)->trigger();
         },
         1},
        {"File > Open", chosenIn(&TForm1::Open1Click), 1},
        {"Browse while Save is selected", chosenIn(&TForm1::BtnBrowseClick), 1},
        {"File > Save As", chosenIn(&TForm1::Save1Click), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        CreateWindows();
        TestForm1& form = Form1();
        ASSERT_EQ(form.ActionBox->ItemIndex(), 0);
        row.open(form);
        EXPECT_EQ(form.ImageFileName, victim.string());
        EXPECT_EQ(form.ActionBox->ItemIndex(), row.action);
        EXPECT_EQ(form.LblFileName->text(),
                  row.action == 0 ? "Save Image to..." : "Restore Image from...");
        EXPECT_EQ(ActionButtonText(), row.action == 0 ? "SAVE Image of DRIVE A: To File"
                                                      : "RESTORE Image To DRIVE A:");
        EXPECT_EQ(form.Memo1->toPlainText(), "Games disk 3\nboxed\n");
        EXPECT_TRUE(Port().boxes.empty());
        windows_.reset();
    }
}

// Enter on every question of a save over an existing image, and of a restore, answers the
// way that destroys nothing; the overwrite question comes after the status bar has said what
// the file holds, its own text unchanged.
TEST_F(ArchiveUseTest, EnterNeverDestroysAndTheOverwriteSaysWhatItReplaces) {
    const auto victim = MakeImage("victim.pld", "Games disk 3\r\nboxed");
    const std::vector<std::uint8_t> before = ReadAll(victim);
    CreateWindows();
    TestForm1& form = Form1();
    form.fileAnswers = {QString::fromStdString(victim.string())};
    form.Save1Click();
    ASSERT_EQ(form.ActionBox->ItemIndex(), 0);

    std::string statusAtOverwrite;
    Port().onBox = [&](const std::string& text) {
        if (text == "A file with this name already exists\nDo you wish to over write it ?\n")
            statusAtOverwrite = form.statusBar()->currentMessage().toStdString();
    };
    Port().answers = {BoxAnswer::Ok, BoxAnswer::No};
    form.BtnImageClick();
    ASSERT_EQ(Port().boxes.size(), 2u);
    EXPECT_EQ(Port().defaults,
              std::vector<DefaultButton>({DefaultButton::Affirmative, DefaultButton::Negative}));
    EXPECT_EQ(statusAtOverwrite,
              "Replaces victim.pld: 360KB 5.25 Disk, label GAMES, \"Games disk 3\"");
    EXPECT_EQ(ReadAll(victim), before);

    // The restore question: Cancel under Enter.
    Port().boxes.clear();
    Port().defaults.clear();
    form.ChooseImageFile(QString::fromStdString(victim.string()));
    Port().answers = {BoxAnswer::Cancel};
    form.BtnImageClick();
    ASSERT_EQ(Port().boxes.size(), 1u);
    EXPECT_TRUE(Port().boxes[0].second.starts_with("THIS WILL WRITE THE IMAGE"));
    EXPECT_EQ(Port().defaults, std::vector<DefaultButton>({DefaultButton::Negative}));
}

// What the status bar says a save would replace: an image without label or description, and
// a file that is no image.
TEST(ReplacedFileText, NamesMediumLabelAndFirstLineOrSaysNoImage) {
    pelidor::test::TempDir dir;
    const auto bare = dir / "bare.pld";
    WriteAll(bare, ImageFileBytes(k360, platform::FormattedFloppyImage(k360)));
    EXPECT_EQ(ReplacedFileText(bare.string()),
              "Replaces bare.pld: 360KB 5.25 Disk, no label, no description");
    const auto notes = dir / "notes.txt";
    WriteAll(notes, std::vector<std::uint8_t>(100, 'x'));
    EXPECT_EQ(ReplacedFileText(notes.string()), "Replaces notes.txt, a file that is no image");
}

// A new name after an image was shown starts with an empty description: the save does not
// copy the old image's memo. Text typed while no image was shown is kept for the save.
TEST_F(ArchiveUseTest, ANewSaveTargetStartsWithoutTheOldDescription) {
    const auto first = MakeImage("first.pld", "first image");
    CreateWindows();
    TestForm1& form = Form1();
    form.fileAnswers = {QString::fromStdString(first.string())};
    form.Open1Click();
    ASSERT_EQ(form.DescriptionText, "first image");

    struct Row {
        const char* way;
        std::function<void(TestForm1&, const QString&)> name;
    };
    const Row rows[] = {
        {"File > Save As",
         [](TestForm1& f, const QString& n) {
             f.fileAnswers = {n};
             f.Save1Click();
         }},
        {"typed into the name box",
         [this](TestForm1& f, const QString& n) {
             SetFileName(n.toStdString());
             f.EditFileNameExit();
         }},
    };
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        form.ChooseImageFile(QString::fromStdString(first.string()));
        ASSERT_EQ(form.Memo1->toPlainText(), "first image\n");
        const auto second = dir / ("second" + std::to_string(++i) + ".pld");
        row.name(form, QString::fromStdString(second.string()));
        EXPECT_EQ(form.ImageFileName, second.string());
        EXPECT_TRUE(form.DescriptionText.empty());
        EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
        form.ActionBox->SetItemIndex(0);  // the user selects Save Image
        Port().answers = {BoxAnswer::Ok};
        form.BtnImageClick();
        ASSERT_TRUE(std::filesystem::exists(second));
        EXPECT_EQ(DescriptionOf(second), "");
    }
    EXPECT_EQ(DescriptionOf(first), "first image");

    // Typed for the new file before its first save: kept, and stored by the save.
    const auto third = dir / "third.pld";
    SetFileName(third);
    form.EditFileNameExit();
    form.Memo1->setPlainText(QStringLiteral("typed for the third"));
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    form.fileAnswers = {QString::fromStdString((dir / "fourth.pld").string())};
    form.Save1Click();
    EXPECT_EQ(form.DescriptionText, "typed for the third");
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    EXPECT_EQ(DescriptionOf(dir / "fourth.pld"), "typed for the third");
}

// The list and the status bar follow the disk: after a 1.44MB disk was saved, a 360KB disk
// put in is formatted; the list is then the new, empty disk's and the status says 360KB, not
// 1.44MB. A 720KB disk put in next is shown as such once listed from the disk.
TEST_F(ArchiveUseTest, ListAndStatusFollowADiskChangeAndAFormat) {
    sim.Disk(0).InsertFormatted(MediaTable[0]);
    CreateWindows();
    TestForm1& form = Form1();
    auto* driveA = form.statusBar()->findChild<QLabel*>("DriveAStatus");
    ASSERT_NE(driveA, nullptr);
    SetFileName(dir / "first.pld");
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    ASSERT_TRUE(driveA->text().endsWith(", 1.44MB 3.5 Disk")) << driveA->text().toStdString();
    ASSERT_EQ(form.LblDisplay->text(), "Image Files...");

    // A 360KB disk with a file on it, formatted.
    const std::vector<std::uint8_t> disk = Disk360WithReadme();
    sim.Disk(0).Insert(disk);
    form.FromDisk1Click();
    ASSERT_EQ(form.Memo3->toPlainText(), "README.TXT");
    form.formatAnswer = [](FormatDialog&) { return int(QDialog::Accepted); };
    Port().answers = {BoxAnswer::Ok};
    form.FormatAClick();
    ASSERT_EQ(Port().Texts().back(), "The disk in drive A: has been formatted.");
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty());
    EXPECT_EQ(form.LblDisplay->text(), "Disk Files...");
    EXPECT_TRUE(driveA->text().endsWith(", 360KB 5.25 Disk")) << driveA->text().toStdString();

    sim.Disk(0).InsertFormatted(MediaTable[2]);
    form.FromDisk1Click();
    EXPECT_TRUE(driveA->text().endsWith(", 720KB 3.5 Disk")) << driveA->text().toStdString();
}

// After a file dialog, accepted or cancelled, the main window has the keyboard again: its
// first access key works at once, even when the dialog left another window active.
TEST_F(ArchiveUseTest, TheFirstAccessKeyAfterAFileDialogWorks) {
    const auto image = MakeImage("disk.pld", "");
    CreateWindows();
    TestForm1& form = Form1();
    ASSERT_NO_FATAL_FAILURE(ShowActive(form));
    QWidget elsewhere;
    form.duringFileDialog = [&elsewhere] {
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    };
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "cancelled");
        form.ActionBox->SetItemIndex(1);
        form.fileAnswers = {accepted ? std::optional(QString::fromStdString(image.string()))
                                     : std::nullopt};
        form.Open1Click();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form, 2000));
        // Alt+S: Save Image (the click ends a moment later, as the eye can follow).
        QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
        PumpEvents(200);
        EXPECT_EQ(form.ActionBox->ItemIndex(), 0);
        elsewhere.hide();
    }
}

// A character a description cannot hold is refused as it is typed or pasted, the status bar
// naming it, and nothing of that input reaches the memo; what the code page holds goes in.
TEST_F(ArchiveUseTest, TheMemoRefusesWhatADescriptionCannotHoldAsItArrives) {
    CreateWindows();
    TestForm1& form = Form1();
    form.Memo1->setFocus();
    // Typed as a keyboard layout delivers them: one key event a character.
    for (const QChar c : QString::fromUtf8("caf\u00e9 \u03a9\u20ac")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(form.Memo1, &press);
    }
    EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8("caf\u00e9 \u20ac"));
    EXPECT_EQ(form.statusBar()->currentMessage(),
              QString::fromUtf8("A description cannot hold \u03a9 (U+03A9): it was not taken."));

    struct Row {
        const char* pasted;
        const char* memo;  // afterwards
        const char* status;
    };
    const Row rows[] = {
        {"x\U0001F600y\u03a9\U0001F600", "caf\u00e9 \u20ac",
         "A description cannot hold \U0001F600 (U+1F600), \u03a9 (U+03A9): it was not taken."},
        {"\nline\u2029two", "caf\u00e9 \u20ac\nline\ntwo", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pasted);
        form.statusBar()->clearMessage();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(row.pasted));
        form.Memo1->moveCursor(QTextCursor::End);
        form.Memo1->paste();
        EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8(row.memo));
        EXPECT_EQ(form.statusBar()->currentMessage(), QString::fromUtf8(row.status));
    }
}

}  // namespace
}  // namespace pelidor::app::test
