// The main window's commands and the flow of a transfer, over a simulated drive, with every
// question answered by a script.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "AppTestSupport.h"
#include "app/Keyboard.h"
#include "CommandTestSupport.h"
#include "app/RadioGroup.h"
#include "app/TForm3.h"
#include "image/Description.h"
#include "sys/FileReplaceTestHooks.h"
#include "engine/FormatDisk.h"
#include "engine/MediaDetection.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using BoxKind = QtUserPort::BoxKind;
using pelidor::test::ReadAll;
using pelidor::test::WriteAll;

// The same table entry that SetUp formats the disk in A: with, so an image built from it fits that
// disk.
const MediaEntry& k360 = MediaTable[3];

// The six ways to start a transfer, each with the action and drive it runs.
struct StartRow {
    const char* name;
    int action;  // 0 save, 1 restore
    int drive;
    // Called as (Form1().*row.start)(), so one loop can run the button and the menu commands
    // alike.
    void (TForm1::*start)();
};
// The two BtnImage rows depend on Select having set the groups first; the other four choose action
// and drive themselves, so for them Select only sets the starting state.
const StartRow kStarts[] = {
    {"BtnImage save A:", 0, 0, &TForm1::BtnImageClick},
    {"BtnImage restore A:", 1, 0, &TForm1::BtnImageClick},
    {"SaveFromA", 0, 0, &TForm1::SaveFromAClick},
    {"SaveFromB", 0, 1, &TForm1::SaveFromBClick},
    {"RestoreToA", 1, 0, &TForm1::RestoreToAClick},
    {"RestoreToB", 1, 1, &TForm1::RestoreToBClick},
};

// The drive group and action group select what BtnImage runs; the Options commands select
// their own.
void Select(TForm1& form, const StartRow& row) {
    form.ActionBox->SetItemIndex(row.action);
    form.DriveBox->SetItemIndex(row.drive);
}

// Runs all six starts with Cancel as the only answer, then checks that the window, both disks and
// the folder are as they were. B: needs a disk of its own because SetUp fills only A:.
TEST_F(CommandTest, CancelAtTheQuestionStartsNothing) {
    sim.Disk(1).InsertFormatted(k360);
    const auto sourceImage = dir / "source.pld";
    std::vector<std::uint8_t> other = platform::FormattedFloppyImage(k360);
    // One byte makes the image differ from both formatted disks; without it, a restore that ran by
    // mistake would write identical bytes and the comparisons below would not notice.
    other[20000] = 0x5A;
    WriteAll(sourceImage, ImageFileBytes(k360, other));
    const auto diskA = sim.Disk(0).Bytes();
    const auto diskB = sim.Disk(1).Bytes();

    for (const StartRow& row : kStarts) {
        SCOPED_TRACE(row.name);
        CreateWindows();
        Select(Form1(), row);
        // A save goes to a name that does not exist yet, so no overwrite question can follow and
        // one scripted answer is enough.
        const auto target = row.action == 0 ? dir / "new.pld" : sourceImage;
        SetFileName(target);
        Port().answers = {BoxAnswer::Cancel};
        (Form1().*row.start)();

        ASSERT_EQ(Port().boxes.size(), 1u);
        EXPECT_EQ(Port().boxes[0].first, BoxKind::OkCancel);
        // rfind with start position 0 can match only at the beginning, so a result of 0 means the
        // text starts with this prefix.
        EXPECT_EQ(Port().boxes[0].second.rfind(row.action == 0 ? "THIS WILL SAVE" : "THIS WILL WRITE",
                                               0),
                  0u);
        // The running job is what pumps events, so a count of zero shows that the command stopped
        // before the transfer began.
        EXPECT_EQ(Port().pumps, 0) << "locked";
        EXPECT_TRUE(LooksUnlocked());
        EXPECT_EQ(Port().transferWindowShows, 0);
        EXPECT_FALSE(Form3().isVisible());
        EXPECT_FALSE(std::filesystem::exists(dir / "new.pld"));
        EXPECT_EQ(sim.Disk(0).Bytes(), diskA);
        EXPECT_EQ(sim.Disk(1).Bytes(), diskB);
        // The call log is not cleared between rows, so this covers the writes of every row run so
        // far.
        EXPECT_TRUE(sim.CallsOf(platform::SimulatedCall::kWrite).empty());
    }
}

// Compares whole question texts, path and line breaks included, so any change of wording in the
// program has to be made here too.
TEST_F(CommandTest, QuestionsReadAsComposed) {
    const auto image = dir / "disk 1.pld";
    WriteAll(image, ImageFileBytes(k360, platform::FormattedFloppyImage(k360)));
    CreateWindows();
    SetFileName(image);
    const std::string path = image.string();

    // Ok passes the transfer question and No declines to overwrite, so the existing image stays
    // whole for the restore question that follows.
    Port().answers = {BoxAnswer::Ok, BoxAnswer::No};
    Form1().BtnImageClick();
    EXPECT_EQ(Port().Texts(),
              (std::vector<std::string>{
                  "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n" + path,
                  "A file with this name already exists\nDo you wish to over write it ?\n"}));
    EXPECT_EQ(Port().boxes[1].first, BoxKind::YesNo);

    Port().boxes.clear();
    Port().answers = {BoxAnswer::Cancel};
    Form1().RestoreToAClick();
    EXPECT_EQ(Port().Texts(), std::vector<std::string>{
                                  "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n" + path +
                                  "   TO DRIVE A:\n\nDisk drive should contain a 360KB 5.25 "
                                  "Disk\n\nWARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST."});

    // A file too short for a header is refused before any question.
    for (const std::vector<std::uint8_t>& bytes :
         {std::vector<std::uint8_t>{0xD0, 0x02, 0x02, 0x04, '3', '6', '0', 'K'},
          std::vector<std::uint8_t>{}}) {
        // The header takes 22 bytes, so files of 8 and of 0 bytes are both too short. No answer is
        // left in the script, so a question here would fail the test by itself.
        WriteAll(image, bytes);
        Port().boxes.clear();
        Form1().RestoreToAClick();
        EXPECT_EQ(Port().Texts(), std::vector<std::string>{
                                      "This file does not appear to be a correct image file."});
    }
}

// No answers are scripted, so a question would fail the test. Comparing the whole list of boxes
// also proves that the message came once.
TEST_F(CommandTest, RestoreFromAFileThatCannotBeOpenedSaysSoOnce) {
    std::filesystem::create_directory(dir / "folder.pld");
    for (const auto& name : {dir / "missing.pld", dir / "folder.pld"}) {
        SCOPED_TRACE(name.string());
        CreateWindows();
        // Only the action is changed: new windows start on save, and the drive stays A:, which
        // holds a disk, so the file is the only obstacle.
        Form1().ActionBox->SetItemIndex(1);
        SetFileName(name);
        Form1().BtnImageClick();
        // A folder is named as one.
        const std::string expected = name.filename() == "folder.pld"
                                         ? name.string() + " is a folder, not a file."
                                         : "ERROR opening file  " + name.string();
        EXPECT_EQ(Port().boxes,
                  (std::vector<std::pair<BoxKind, std::string>>{{BoxKind::Message, expected}}));
        EXPECT_EQ(Port().pumps, 0);
        EXPECT_EQ(Port().transferWindowShows, 0);
    }
}

// One set of windows serves all rows, so the recorded boxes and the drive calls are cleared before
// each start. The pump and window counts need no reset, because they must stay zero throughout.
TEST_F(CommandTest, EmptyFileName) {
    CreateWindows();
    // The name is checked first: no detection, no question, no lock, no engine.
    for (const StartRow& row : kStarts) {
        SCOPED_TRACE(row.name);
        Select(Form1(), row);
        Port().boxes.clear();
        // Cleared after Select and right before the start, so an entry found below can come only
        // from the command itself.
        sim.calls.clear();
        (Form1().*row.start)();
        EXPECT_EQ(Port().Texts(), std::vector<std::string>{"Please select a file name first."});
        EXPECT_TRUE(sim.calls.empty());
        EXPECT_EQ(Port().pumps, 0);
        EXPECT_EQ(Port().transferWindowShows, 0);
        EXPECT_TRUE(LooksUnlocked());
    }
}

TEST_F(CommandTest, LeavingTheFileNameBoxAddsTheDefaultExtension) {
    struct Row {
        const char* typed;
        const char* name;
    };
    // A dot anywhere in the text, even in a folder name, keeps the extension from being added; of
    // these rows only disk1 has none and becomes disk1.pld.
    const Row rows[] = {
        {"disk1", "disk1.pld"},
        {"C:\\my.dir\\disk1", "C:\\my.dir\\disk1"},  // the folder part holds a dot
        {"disk1.img", "disk1.img"},
        {"/tmp/x.y/disk1", "/tmp/x.y/disk1"},
    };
    CreateWindows();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        Form1().EditFileName->setText(QString::fromUtf8(row.typed));
        // The handler is called directly, so the test needs neither a shown window nor the
        // keyboard focus.
        Form1().EditFileNameExit();
        EXPECT_EQ(Form1().EditFileName->text().toStdString(), row.name);
        EXPECT_EQ(Form1().ImageFileName, row.name);
        // Enabled although no file exists there; nothing is said.
        EXPECT_TRUE(Form1().FromImage1->isEnabled());
    }
    EXPECT_TRUE(Port().boxes.empty());
    // The menu command depends on the box holding a name at all: with the text gone, leaving the
    // box disables it again.
    Form1().EditFileName->clear();
    Form1().EditFileNameExit();
    EXPECT_FALSE(Form1().FromImage1->isEnabled());
}

// The groups, menu checks and captions must follow the chosen command even when the transfer is
// refused or cancelled. Each row therefore ends differently, and the same state is expected after
// all of them.
TEST_F(CommandTest, RestoreToBFromSaveAndASelectsRestoreAndBWhateverTheAnswers) {
    const auto image = dir / "image.pld";
    WriteAll(image, ImageFileBytes(k360, platform::FormattedFloppyImage(k360)));
    struct Row {
        const char* name;
        bool diskInB;
        const char* file;
        std::deque<BoxAnswer> answers;
    };
    // The row without a disk still scripts a Cancel, so the question comes even with B: empty. The
    // missing file is reported by a message, which takes no answer.
    const Row rows[] = {
        {"no disk in B:, Cancel", false, "image.pld", {BoxAnswer::Cancel}},
        {"file missing", true, "missing.pld", {}},
        {"Cancel at the question", true, "image.pld", {BoxAnswer::Cancel}},
        {"OK at the question", true, "image.pld", {BoxAnswer::Ok}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The simulated drives outlive the windows, so each row sets the disk in B: again instead
        // of inheriting what the row before left.
        if (row.diskInB)
            sim.Disk(1).InsertFormatted(k360);
        else
            sim.Disk(1).Eject();
        CreateWindows();
        TestForm1& form = Form1();
        // Confirms that new windows start on save and drive A:; otherwise the values checked after
        // the command could have been there from the start.
        ASSERT_EQ(form.ActionBox->ItemIndex(), 0);
        ASSERT_EQ(form.DriveBox->ItemIndex(), 0);
        SetFileName(dir / row.file);
        Port().answers = row.answers;
        form.RestoreToBClick();
        // An empty queue proves that the expected question was really asked; a surplus question
        // would have failed inside ShowBox.
        EXPECT_TRUE(Port().answers.empty());
        EXPECT_EQ(form.ActionBox->ItemIndex(), 1);
        EXPECT_EQ(form.DriveBox->ItemIndex(), 1);
        EXPECT_TRUE(form.BDrive1->isChecked());
        EXPECT_FALSE(form.ADrive1->isChecked());
        EXPECT_EQ(form.LblFileName->text(), "Restore Image from...");
        EXPECT_EQ(ShownText(form.BtnImage->text()), "RESTORE Image To DRIVE B:");
        EXPECT_EQ(Form3().windowTitle(), "Restoring Image to DRIVE B:");
        EXPECT_TRUE(LooksUnlocked());
    }
}

// The description lives in two places: the memo's text and DescriptionText, which changes when the
// memo is left. A menu command does not move the focus, so the save must use the second and drop
// what was typed.
TEST_F(CommandTest, SaveFromTheMenuStoresTheLastCommittedDescription) {
    const auto image = dir / "disk.pld";
    WriteAll(image, ImageFileBytes(k360, platform::FormattedFloppyImage(k360), "committed"));
    CreateWindows();
    TestForm1& form = Form1();
    // Key clicks and hasFocus work as they do for a user only in an active window, so the form has
    // to be shown first.
    ASSERT_NO_FATAL_FAILURE(ShowActive(form));
    form.fileAnswers = {QString::fromStdString(image.string())};
    form.Open1Click();
    EXPECT_EQ(form.DescriptionText, "committed");
    EXPECT_EQ(form.Memo1->toPlainText(), "committed\n");

    // Typing in the memo, then choosing Options > Save From A: without leaving the memo.
    form.Memo1->setFocus();
    QTest::keyClicks(form.Memo1, "typed but not committed");
    ASSERT_TRUE(form.Memo1->hasFocus());
    // The image already exists, so Ok to the transfer is followed by Yes to overwriting it.
    Port().answers = {BoxAnswer::Ok, BoxAnswer::Yes};
    form.SaveFromAClick();

    EXPECT_EQ(DescriptionOf(image), "committed");
    EXPECT_EQ(form.DescriptionText, "committed");
    // After the save the memo is filled again from the stored description, which replaces the
    // typed text. The extra line break at the end belongs to the display and is not in the file.
    EXPECT_EQ(form.Memo1->toPlainText(), "committed\n");
    // Leaving the memo afterwards stores nothing new.
    form.EditFileName->setFocus();
    EXPECT_EQ(DescriptionOf(image), "committed");
    EXPECT_TRUE(LooksUnlocked());
}

// Opens one image, picks a new name with Save As, then saves. The old description has to leave the
// window before the save, or it would be written into the second file.
TEST_F(CommandTest, SaveAsANewNameSavesThereWithoutTheOldDescription) {
    const auto first = dir / "first.pld";
    WriteAll(first, ImageFileBytes(k360, platform::FormattedFloppyImage(k360), "first image"));
    CreateWindows();
    TestForm1& form = Form1();
    form.fileAnswers = {QString::fromStdString(first.string())};
    form.Open1Click();
    ASSERT_TRUE(form.FromImage1->isEnabled());
    ASSERT_EQ(form.DescriptionText, "first image");
    // This form is not shown, so isVisible is false for its children; isHidden tells whether the
    // label itself was hidden, and that is the half that counts here.
    ASSERT_TRUE(form.LblDisplay->isVisible() || !form.LblDisplay->isHidden());

    const auto second = dir / "second.pld";
    form.fileAnswers = {QString::fromStdString(second.string())};
    form.Save1Click();
    EXPECT_EQ(form.ImageFileName, second.string());
    // Choosing a name creates no file, so there is nothing to list yet; the command is enabled
    // again once the save has written the image.
    EXPECT_FALSE(form.FromImage1->isEnabled());
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty());
    EXPECT_EQ(form.ActionBox->ItemIndex(), 0) << "Save As selects Save Image";
    EXPECT_TRUE(form.DescriptionText.empty());
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());

    // One answer is enough because second.pld does not exist and no overwrite question follows.
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    EXPECT_EQ(DescriptionOf(second), "");
    EXPECT_EQ(DescriptionOf(first), "first image");
    EXPECT_TRUE(form.FromImage1->isEnabled());

    // The dialogs were prepared as the program's: save with "pld" and its filters, asking
    // nothing about overwriting; open with its own filter texts.
    ASSERT_EQ(form.fileDialogs.size(), 2u);
    EXPECT_EQ(form.fileDialogs[0].mode, QFileDialog::AcceptOpen);
    // Open lists every format the window reads first; Save the formats it writes.
    EXPECT_EQ(form.fileDialogs[0].filters,
              QStringList({"Disk images (*.pld *.img *.ima *.vfd *.flp *.dsk *.bin *.raw *.imd "
                           "*.td0 *.imz *.zip)",
                           "Pelidor files(*.pld)", "All files(*.*)"}));
    EXPECT_EQ(form.fileDialogs[1].mode, QFileDialog::AcceptSave);
    EXPECT_EQ(form.fileDialogs[1].filters,
              QStringList({"Pelidor files (*.pld)", "ImageDisk files (*.imd)",
                           "Bare sector images (*.img *.ima)", "All files (*.*)"}));
    EXPECT_EQ(form.fileDialogs[1].defaultSuffix, "pld");
    // The program asks about overwriting itself when the transfer starts, so a dialog that asked
    // as well would put the question twice.
    EXPECT_FALSE(form.fileDialogs[1].confirmOverwrite);

    // Each dialog opens with the name chosen in it last.
    form.fileAnswers = {std::nullopt};
    form.Open1Click();
    ASSERT_EQ(form.fileDialogs.size(), 3u);
    ASSERT_FALSE(form.fileDialogs[2].selected.isEmpty());
    // Open remembers first.pld although Save As has chosen second.pld since, so the two dialogs
    // keep their last names apart.
    EXPECT_EQ(form.fileDialogs[2].selected.first().toStdString(), first.string());
    EXPECT_EQ(form.ImageFileName, second.string()) << "Cancel changes nothing";
}

// Follows one disk on its whole way: saved from A: to a file, then restored to B:, with listing
// and description shown after each step. B: starts without README.TXT, so equal bytes at the end
// prove that the restore wrote them.
TEST_F(CommandTest, SaveAndRestoreShowTheImageAfterwards) {
    // A disk with a file on it, so the listing shows a line.
    const std::vector<std::uint8_t> disk = Disk360WithReadme();
    sim.Disk(0).Insert(disk);
    sim.Disk(1).InsertFormatted(k360);
    const auto image = dir / "saved.pld";
    CreateWindows();
    TestForm1& form = Form1();
    SetFileName(image);
    // A description typed before the first save goes into the new file.
    form.Memo1->setPlainText(QStringLiteral("line one\nline two"));
    // Setting the text from code leaves the document unmodified, and Memo1Exit stores only
    // modified text, so the flag is raised by hand to stand for typing.
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    // Line breaks are kept as CR LF in the stored form, while the memo works with single line
    // feeds.
    EXPECT_EQ(form.DescriptionText, "line one\r\nline two");

    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    EXPECT_EQ(DescriptionOf(image), "line one\r\nline two");
    EXPECT_EQ(form.Memo3->toPlainText(), "README.TXT");
    EXPECT_EQ(form.LblDisplay->text(), "Image Files...");
    EXPECT_EQ(form.Memo1->toPlainText(), "line one\nline two\n");

    // Both memos are emptied so that the texts expected below can come only from the restore. The
    // modified flag stays down, so the empty memo is not taken for a new description.
    form.Memo3->clear();
    form.Memo1->clear();
    Port().answers = {BoxAnswer::Ok};
    form.RestoreToBClick();
    EXPECT_EQ(sim.Disk(1).Bytes(), disk);
    EXPECT_EQ(form.Memo3->toPlainText(), "README.TXT");
    EXPECT_EQ(form.Memo1->toPlainText(), "line one\nline two\n");
    EXPECT_FALSE(Form3().isVisible());
}

// At each pump of events the hook checks that the window is locked, and after each outcome the
// test checks that it is free again. The rows cover success, refusal before the lock, a
// write-protected disk and cancelling in both directions.
TEST_F(CommandTest, LocksTheWindowWhileAnEngineRunsAndUnlocksAfterEveryOutcome) {
    const auto image = dir / "image.pld";
    WriteAll(image, ImageFileBytes(k360, platform::FormattedFloppyImage(k360)));
    const auto image720 = dir / "image720.pld";
    WriteAll(image720, ImageFileBytes(MediaTable[2], platform::FormattedFloppyImage(MediaTable[2])));
    struct Row {
        const char* name;
        int action;
        const char* file;
        std::deque<BoxAnswer> answers;  // after the transfer question
        bool cancelInside;
        bool writeProtectB;
        bool refusedBeforeLock = false;  // one message, no question, never locked
    };
    // The Yes in the cancelled rows answers a question that comes after the cancel request. It
    // cannot be the overwrite question: new2.pld does not exist, and the other row is a restore.
    const Row rows[] = {
        {"save", 0, "new.pld", {}, false, false},
        {"save cancelled", 0, "new2.pld", {BoxAnswer::Yes}, true, false},
        {"restore", 1, "image.pld", {}, false, false},
        {"restore of the wrong medium", 1, "image720.pld", {}, false, false, true},
        {"restore to a write-protected disk", 1, "image.pld", {}, false, true},
        {"restore cancelled", 1, "image.pld", {BoxAnswer::Yes}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A restore changes the disk and one row protects it, so both the contents and the
        // protection are set anew for each row.
        sim.Disk(1).InsertFormatted(k360);
        sim.Disk(1).SetWriteProtected(row.writeProtectB);
        CreateWindows();
        TestForm1& form = Form1();
        form.ActionBox->SetItemIndex(row.action);
        form.DriveBox->SetItemIndex(1);
        SetFileName(dir / row.file);
        Port().answers.clear();
        if (!row.refusedBeforeLock)
            Port().answers = {BoxAnswer::Ok};
        Port().answers.insert(Port().answers.end(), row.answers.begin(), row.answers.end());
        int lockedPumps = 0;
        Port().onPump = [&] {
            lockedPumps += LooksLocked() ? 1 : 0;
            if (row.cancelInside)
                form.State().CancelRequested = true;
        };
        form.BtnImageClick();
        // Without at least one pump the comparison below would hold as 0 == 0 and prove nothing
        // about the lock.
        EXPECT_GE(Port().pumps, row.refusedBeforeLock ? 0 : 1);
        EXPECT_EQ(lockedPumps, Port().pumps);
        EXPECT_TRUE(LooksUnlocked());
        EXPECT_FALSE(Form3().isVisible());
        EXPECT_TRUE(Port().answers.empty());
        if (row.action == 0) {
            // A cancelled save must leave no partial file under the chosen name, while a completed
            // one must leave the image there.
            EXPECT_EQ(std::filesystem::exists(dir / row.file), !row.cancelInside);
        }
    }
}

TEST_F(CommandTest, FromImageWithoutAFileSaysSo) {
    CreateWindows();
    // The name is filled in but nothing exists under it, which has its own message, unlike an
    // empty name.
    SetFileName(dir / "nothing.pld");
    Form1().FromImage1Click();
    EXPECT_EQ(Port().Texts(), std::vector<std::string>{"Image file does not exist."});
}

// Takes one image through loading, leaving the memo unchanged, a refused character, trailing empty
// lines and an emptied memo. Each step starts from the file the step before left, so their order
// matters.
TEST_F(CommandTest, DescriptionsAreStoredAsWindows1252WithCrLf) {
    const auto image = dir / "d.pld";
    // In Windows-1252 the byte E9 is é and 80 is €. The literal is split before the 5 because a
    // hex escape would otherwise take that digit in as well.
    WriteAll(image, ImageFileBytes(k360, platform::FormattedFloppyImage(k360),
                                   "caf\xE9 \x80" "5\r\nsecond"));
    CreateWindows();
    TestForm1& form = Form1();
    SetFileName(image);
    ASSERT_TRUE(form.ShowImageContents());
    EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8("café €5\nsecond\n"));
    // Filling the memo from a file must not count as an edit, or merely leaving it would write to
    // the image.
    EXPECT_FALSE(form.Memo1->document()->isModified());
    // Leaving an unmodified memo stores nothing.
    const auto before = ReadAll(image);
    form.Memo1Exit();
    EXPECT_EQ(ReadAll(image), before);

    // A character the code page lacks is never stored as "?": the text stays in the memo,
    // uncommitted, and the user is told which character it is.
    form.Memo1->setPlainText(QString::fromUtf8("naïve Ω\n\n\n\n"));
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    // The refusal covers the whole text: the ï could be stored, but the file keeps its earlier
    // description rather than part of the new one.
    EXPECT_EQ(DescriptionOf(image), "caf\xE9 \x80" "5\r\nsecond");
    EXPECT_EQ(Port().Texts(),
              std::vector<std::string>{"A description cannot hold Ω (U+03A9): the description "
                                       "was not stored. Change them and leave the memo again."});
    EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8("naïve Ω\n\n\n\n"));
    EXPECT_TRUE(form.Memo1->document()->isModified());
    form.Memo1->setPlainText(QString::fromUtf8("naïve\n\n\n\n"));
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    // The four line breaks at the end shrink to one stored CR LF. The memo then shows two, the
    // stored one and the one it adds for display.
    EXPECT_EQ(DescriptionOf(image), "na\xEFve\r\n");
    EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8("naïve\n\n"));
    EXPECT_FALSE(form.Memo1->document()->isModified());

    // Emptying the memo removes the trailer.
    form.Memo1->clear();
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    EXPECT_FALSE(HasDescription(image));
    // The header's 22 bytes and the sectors are all that remains, so the trailer is really gone
    // and not just empty.
    EXPECT_EQ(ReadAll(image).size(), 22u + k360.Bytes());
}

// Covers two ways a description cannot be stored: the replacement file cannot be created, and the
// named file is no image. In both the file keeps its bytes and the user gets one message.
TEST_F(CommandTest, AFailedDescriptionChangeIsToldAndLeavesTheImage) {
    const auto image = dir / "d.pld";
    WriteAll(image, ImageFileBytes(k360, platform::FormattedFloppyImage(k360), "kept"));
    CreateWindows();
    TestForm1& form = Form1();
    SetFileName(image);
    const auto before = ReadAll(image);
    form.Memo1->setPlainText(QStringLiteral("new"));
    form.Memo1->document()->setModified(true);
    // The temporary file cannot be made: the new contents cannot be written.
    InjectReplaceFaultForTest(ReplaceFault::Create);
    form.Memo1Exit();
    // Taken back right after the one call it is meant for, so that it cannot decide the outcome of
    // the second half.
    InjectReplaceFaultForTest(ReplaceFault::None);
    ASSERT_EQ(Port().boxes.size(), 1u);
    EXPECT_EQ(Port().boxes[0].first, BoxKind::Message);
    EXPECT_NE(Port().boxes[0].second.find("could not be changed"), std::string::npos);
    EXPECT_EQ(ReadAll(image), before);
    // The flag has to stay up, because Memo1Exit skips an unmodified memo and the text would
    // otherwise not be tried again.
    EXPECT_TRUE(form.Memo1->document()->isModified()) << "leaving again tries again";

    // A file that is no image is never given a description.
    const auto text = dir / "notes.txt";
    WriteAll(text, {'h', 'e', 'l', 'l', 'o'});
    SetFileName(text);
    Port().boxes.clear();
    form.Memo1->setPlainText(QStringLiteral("new"));
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    EXPECT_EQ(ReadAll(text), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(Port().boxes.size(), 1u);
    // The window does take the text over although this file cannot hold it, so a later save can
    // still use it.
    EXPECT_EQ(form.DescriptionText, "new");
}

// A drive whose size is known is offered only the medium of that size.
TEST_F(CommandTest, FormatDialogOffersTheDrivesMediumFirstAndFormats) {
    sim.Disk(0).Insert(platform::FormattedFloppyImage(MediaTable[2]));
    // Sector 600 lies at byte 307,200, well inside a 720KB disk's data area. A quick format leaves
    // that area alone, so the byte marks a disk in use.
    sim.Disk(0).Bytes()[600 * 512] = 0x77;  // a file's data that a format leaves behind
    CreateWindows();
    TestForm1& form = Form1();
    std::vector<std::string> offered;
    // Runs in place of the open dialog: it reads what was prepared, fills in a label as a user
    // would, and its return value decides whether the format goes on.
    form.formatAnswer = [&](FormatDialog& dialog) {
        for (int i = 0; i < dialog.Capacity->count(); ++i)
            offered.push_back(dialog.Capacity->itemText(i).toStdString());
        EXPECT_TRUE(dialog.Quick->isChecked());
        EXPECT_EQ(dialog.windowTitle(), "Format A:");
        dialog.Label->setText(QStringLiteral("rescue"));
        return int(QDialog::Accepted);
    };
    // Only the warning needs an answer; the closing text is a message and takes none.
    Port().answers = {BoxAnswer::Ok};
    form.FormatAClick();
    EXPECT_EQ(offered, (std::vector<std::string>{"720KB 3.5 Disk"}));
    EXPECT_EQ(Port().Texts(),
              (std::vector<std::string>{
                  "THIS WILL FORMAT THE DISK IN DRIVE A: (simulated drive A:) AS A 720KB 3.5 "
                  "Disk.\nWARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST.",
                  "The disk in drive A: has been formatted."}));
    // Compares addresses, so probing must give this very table entry and not just one with equal
    // values.
    EXPECT_EQ(ProbeDrive({sim, 0}).media, &MediaTable[2]);
    EXPECT_TRUE(LooksUnlocked());
}

// A drive on the floppy controller is offered every medium of its kind, whatever geometry its
// driver reads the present disk with, and that disk's medium first; a USB floppy drive only
// the medium of its disk's capacity.
TEST_F(CommandTest, FormatDialogOffersWhatTheFloppyDriveTakes) {
    struct Case {
        platform::FloppyDriveInfo drive;
        std::vector<std::string> offered;
    };
    using platform::FloppyAttachment;
    // The disk's own medium heads each list. The unknown kind gets ten entries, the five of the
    // 3.5 ED drive and the five of the 5.25 HD drive together, while USB gets one although its
    // kind equals the first row's.
    const std::vector<Case> cases = {
        {{FloppyAttachment::kController, DriveKind::k35HD},
         {"1.44MB 3.5 Disk", "720KB 3.5 Disk", "1.68MB DMF Disk", "1.72MB DMF Disk"}},
        {{FloppyAttachment::kController, DriveKind::k35ED},
         {"1.44MB 3.5 Disk", "720KB 3.5 Disk", "1.68MB DMF Disk", "1.72MB DMF Disk",
          "2.88MB 3.5 Disk"}},
        {{FloppyAttachment::kController, DriveKind::k525HD},
         {"1.2MB 5.25 Disk", "360KB 5.25 Disk", "320KB 5.25 Disk", "180KB 5.25 Disk",
          "160KB 5.25 Disk"}},
        {{FloppyAttachment::kController, DriveKind::kUnknown},
         {"1.44MB 3.5 Disk", "1.2MB 5.25 Disk", "720KB 3.5 Disk", "360KB 5.25 Disk",
          "1.68MB DMF Disk", "1.72MB DMF Disk", "2.88MB 3.5 Disk", "320KB 5.25 Disk",
          "180KB 5.25 Disk", "160KB 5.25 Disk"}},
        {{FloppyAttachment::kUsb, DriveKind::k35HD}, {"1.44MB 3.5 Disk"}},
    };
    // The same windows serve all cases although the drive changes under them, so the list must be
    // made from the drive at each click.
    CreateWindows();
    TestForm1& form = Form1();
    for (const Case& c : cases) {
        SCOPED_TRACE(DriveKindText(c.drive.kind));
        // The disk put in the drive, and so the medium expected first: 1.2MB for the 5.25 drive,
        // 1.44MB for the others, the unknown kind included.
        const MediaEntry& own = c.drive.kind == DriveKind::k525HD ? MediaTable[1] : MediaTable[0];
        sim.Disk(0).SetFloppyDrive(c.drive);
        sim.Disk(0).Insert(platform::FormattedFloppyImage(own));
        std::vector<std::string> offered;
        form.formatAnswer = [&](FormatDialog& dialog) {
            for (int i = 0; i < dialog.Capacity->count(); ++i)
                offered.push_back(dialog.Capacity->itemText(i).toStdString());
            EXPECT_EQ(dialog.Quick->text(), "&Quick format");
            // Rejecting ends the command before its warning, so no box is expected and the disk is
            // not formatted between cases.
            return int(QDialog::Rejected);
        };
        form.FormatAClick();
        EXPECT_EQ(offered, c.offered);
        EXPECT_TRUE(Port().boxes.empty());
    }
}

}  // namespace
}  // namespace pelidor::app::test
