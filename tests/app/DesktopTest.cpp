// What a desktop user expects of the main window beyond its design: the keyboard (access keys,
// shortcuts, Tab, a visible focus on the list), dropped files, recent files and remembered
// folders and place, the status bar and the transfer window's counts, a minimum size at which
// nothing is cut, and readable text in dark and high-contrast themes.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <map>

#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "app/HelpWindow.h"
#include "app/DriveStatus.h"
#include "app/Keyboard.h"
#include "app/RadioGroup.h"
#include "app/RecentFiles.h"
#include "app/Theme.h"
#include "app/TransferCounts.h"
#include "image/Description.h"
#include "image/ImageFile.h"
#include "drive/PathDrivePlatform.h"
#include "drive/SimulatedDisk.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using pelidor::test::ReadAll;
using pelidor::test::WriteAll;

const MediaEntry& k144 = MediaTable[0];
const MediaEntry& k360 = MediaTable[3];

class DesktopTest : public CommandTest {
  protected:
    void ShowActive() {
        Form1().show();
        Form1().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form1()));
    }
    // An image file of a formatted 360KB disk with `description`.
    std::string MakeImage(const std::string& name, const std::string& description = {}) {
        const std::string path = (dir / name).string();
        WriteAll(path, ImageFileBytes(k360, platform::FormattedFloppyImage(k360), description));
        return path;
    }
    QStringList RecentMenuTexts() {
        auto* menu = Form1().File1->findChild<QMenu*>(QStringLiteral("OpenRecent1"));
        EXPECT_NE(menu, nullptr);
        if (menu == nullptr)
            return {};
        emit menu->aboutToShow();
        QStringList texts;
        for (const QAction* action : menu->actions()) texts << ShownText(action->text());
        return texts;
    }
    QAction* RecentMenuItem(int index) {
        auto* menu = Form1().File1->findChild<QMenu*>(QStringLiteral("OpenRecent1"));
        emit menu->aboutToShow();
        return menu->actions().value(index);
    }
};

// Sends a drag of `files` over `target` and drops it there; true when the drag was accepted.
bool DropFiles(QWidget& target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

// --- The keyboard ------------------------------------------------------------------------

TEST_F(DesktopTest, AccessKeysReachBrowseTheActionButtonAndTheRadioButtons) {
    CreateWindows();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    TestForm1& form = Form1();
    // Each caption shows its text as designed, one letter underlined.
    EXPECT_EQ(form.BtnBrowse->text(), "Bro&wse...");
    EXPECT_EQ(form.BtnImage->text(), "SAVE &Image of DRIVE A: To File");
    EXPECT_EQ(form.ActionBox->Button(0)->text(), "&Save Image");
    EXPECT_EQ(form.ActionBox->Button(1)->text(), "&Restore Image");
    EXPECT_EQ(form.DriveBox->Button(1)->text(), "&B:");

    // An access key clicks its button as the eye can follow: the click ends a moment later.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(&form, key, Qt::AltModifier);
        PumpEvents(200);
    };
    press(Qt::Key_R);
    EXPECT_EQ(form.ActionBox->ItemIndex(), 1);
    press(Qt::Key_B);
    EXPECT_EQ(form.DriveBox->ItemIndex(), 1);
    EXPECT_EQ(ShownText(form.BtnImage->text()), "RESTORE Image To DRIVE B:");
    EXPECT_EQ(form.BtnImage->text(), "RESTORE &Image To DRIVE B:");  // keeps its access key
    press(Qt::Key_A);
    press(Qt::Key_S);
    EXPECT_EQ(form.DriveBox->ItemIndex(), 0);
    EXPECT_EQ(form.ActionBox->ItemIndex(), 0);

    form.fileAnswers = {std::nullopt};
    press(Qt::Key_W);
    EXPECT_EQ(form.fileDialogs.size(), 1u);

    // The action button starts the save: its first question is asked (and declined).
    SetFileName(dir / "disk.pld");
    Port().answers = {BoxAnswer::Cancel};
    press(Qt::Key_I);
    EXPECT_TRUE(Port().answers.empty());
    ASSERT_EQ(Port().boxes.size(), 1u);
    EXPECT_NE(Port().boxes[0].second.find("THIS WILL SAVE"), std::string::npos);
}

TEST_F(DesktopTest, AnAccessKeyMarksTheFirstMatchingLetterOnly) {
    struct Row {
        const char* text;
        char16_t key;
        const char* marked;
    };
    const Row rows[] = {
        {"Browse...", u'w', "Bro&wse..."},
        {"SAVE Image of DRIVE A: To File", u'i', "SAVE &Image of DRIVE A: To File"},
        {"B:", u'b', "&B:"},
        {"Durchsuchen...", u'w', "Durchsuchen..."},  // a translation without the letter
        {"Save && Go", u's', "Save && Go"},          // already marked text stays as it is
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WithAccessKey(QString::fromUtf8(row.text), row.key), QString::fromUtf8(row.marked))
            << row.text;
        EXPECT_EQ(ShownText(WithAccessKey(QString::fromUtf8(row.text), row.key)),
                  ShownText(QString::fromUtf8(row.text)));
    }
    EXPECT_EQ(ShownText("Save && Go"), "Save & Go");
}

TEST_F(DesktopTest, MenuItemsHaveTheStandardShortcuts) {
    CreateWindows();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    TestForm1& form = Form1();
    form.fileAnswers = {std::nullopt, std::nullopt};
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(form.fileDialogs.size(), 2u);
    EXPECT_EQ(form.fileDialogs[0].mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(form.fileDialogs[1].mode, QFileDialog::AcceptSave);

    // F1 opens the help page beside the window; About keeps its menu entry (the box is
    // closed here as soon as it shows).
    QTest::keyClick(&form, Qt::Key_F1);
    auto* help = form.findChild<HelpWindow*>(QStringLiteral("HelpWindow"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_FALSE(help->isModal());
    const QString page = help->Page->toPlainText();
    for (const char* topic : {"Save Image", "Restore Image", "Format A:", "Rescue...",
                              "1.44 MB", "DMF", ".imd", "ImageDisk", "bare sectors", ".map", "Batch Save..."})
        EXPECT_TRUE(page.contains(QString::fromUtf8(topic))) << topic;
    help->close();
    bool aboutShown = false;
    QTimer::singleShot(0, [&] {
        aboutShown = windows_->AboutBox().isVisible();
        windows_->AboutBox().reject();
    });
    form.About1->trigger();
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(form.About1->shortcut().isEmpty());
    ASSERT_NO_FATAL_FAILURE(ShowActive());

    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.isVisible());
    // The menus name their shortcuts beside the captions, which are unchanged.
    EXPECT_EQ(form.Open1->text(), "&Open...");
    EXPECT_EQ(form.Save1->shortcut().toString(), "Ctrl+Shift+S");
    EXPECT_EQ(form.Quit1->shortcut().toString(), "Ctrl+Q");
}

// The colour just outside the list memo's left edge, half-way down.
QColor BesideTheList(TForm1& form) {
    const QImage shot = form.ClientArea->grab().toImage();
    const QRect list = form.Memo3->geometry();
    return shot.pixelColor(list.left() - 1, list.center().y());
}

TEST_F(DesktopTest, TheListShowsWhenItHasTheFocus) {
    CreateWindows();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    TestForm1& form = Form1();
    const QColor highlight = form.palette().color(QPalette::Active, QPalette::Highlight);
    form.EditFileName->setFocus(Qt::TabFocusReason);
    PumpEvents(20);
    EXPECT_NE(BesideTheList(form), highlight);
    form.Memo3->setFocus(Qt::TabFocusReason);
    PumpEvents(20);
    EXPECT_EQ(BesideTheList(form), highlight);
    // The list can be read from the keyboard, never changed.
    EXPECT_TRUE(form.Memo3->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QTest::keyClicks(form.Memo3, "typed");
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty());
    form.Memo1->setFocus(Qt::TabFocusReason);
    PumpEvents(20);
    EXPECT_NE(BesideTheList(form), highlight);
}

// --- Dropped files ------------------------------------------------------------------------

TEST_F(DesktopTest, ADroppedImageIsChosenAsWithBrowse) {
    const std::string image = MakeImage("dropped.pld", "Letters 1995");
    CreateWindows();
    TestForm1& form = Form1();
    // Dropped on the window's background, on the name box and on the description memo: each
    // takes the file as the image, never as text.
    for (QWidget* target : {static_cast<QWidget*>(form.ClientArea),
                            static_cast<QWidget*>(form.EditFileName), form.Memo1->viewport()}) {
        SCOPED_TRACE(target->objectName().toStdString());
        form.EditFileName->clear();
        form.Memo1->clear();
        ASSERT_TRUE(DropFiles(*target, {QString::fromStdString(image)}));
        EXPECT_EQ(form.EditFileName->text().toStdString(), image);
        EXPECT_EQ(form.ImageFileName, image);
        EXPECT_EQ(form.Memo1->toPlainText(), "Letters 1995\n");
        EXPECT_TRUE(form.FromImage1->isEnabled());
        EXPECT_EQ(form.LblDisplay->text(), "Image Files...");
    }
    EXPECT_TRUE(Port().boxes.empty());
}

TEST_F(DesktopTest, ADroppedFolderOrOtherFileIsRefused) {
    const std::string kept = MakeImage("kept.pld", "kept");
    const std::string text = (dir / "notes.txt").string();
    WriteAll(text, {'h', 'e', 'l', 'l', 'o'});
    std::filesystem::create_directory(dir / "folder.pld");
    CreateWindows();
    TestForm1& form = Form1();
    form.ChooseImageFile(QString::fromStdString(kept));
    for (const std::string& refused : {text, (dir / "folder.pld").string()}) {
        SCOPED_TRACE(refused);
        Port().boxes.clear();
        EXPECT_TRUE(DropFiles(*form.ClientArea, {QString::fromStdString(refused)}));
        ASSERT_EQ(Port().Texts(), std::vector<std::string>{kNotAnImageMessage});
        EXPECT_EQ(form.ImageFileName, kept);  // nothing changed
        EXPECT_EQ(form.Memo1->toPlainText(), "kept\n");
    }
    // Two files at once are not taken at all.
    Port().boxes.clear();
    EXPECT_FALSE(DropFiles(*form.ClientArea, {QString::fromStdString(kept),
                                              QString::fromStdString(text)}));
    EXPECT_TRUE(Port().boxes.empty());
}

TEST_F(DesktopTest, ADropCommitsTheDescriptionBeingTyped) {
    const std::string first = MakeImage("first.pld", "old");
    const std::string second = MakeImage("second.pld", "other");
    CreateWindows();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    TestForm1& form = Form1();
    form.ChooseImageFile(QString::fromStdString(first));
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.Memo1, "new words");
    ASSERT_TRUE(DropFiles(*form.Memo1->viewport(), {QString::fromStdString(second)}));
    std::uint16_t length = 0;
    EXPECT_EQ(ReadDescription(first, length), "new words");
    EXPECT_EQ(form.Memo1->toPlainText(), "other\n");
}

// --- Recent files, dialog folders, the window's place ------------------------------------

TEST_F(DesktopTest, OpenRecentListsTheLastEightImagesNewestFirst) {
    std::vector<std::string> images;
    for (int i = 1; i <= 9; ++i) images.push_back(MakeImage("image" + std::to_string(i) + ".pld"));
    CreateWindows();
    TestForm1& form = Form1();
    EXPECT_EQ(form.File1->findChild<QMenu*>("OpenRecent1")->title(), "Open &Recent");
    EXPECT_FALSE(form.File1->findChild<QMenu*>("OpenRecent1")->menuAction()->isEnabled());
    for (const std::string& image : images) form.ChooseImageFile(QString::fromStdString(image));
    form.ChooseImageFile(QString::fromStdString(images[4]));  // chosen again: moves up
    QStringList expected;
    for (int i : {4, 8, 7, 6, 5, 3, 2, 1})
        expected << QStringLiteral("%1 %2").arg(expected.size() + 1).arg(
                        QString::fromStdString(images[i]));
    EXPECT_EQ(RecentMenuTexts(), expected);

    // Kept for the next run; choosing an entry takes its file as Browse does.
    windows_.reset();
    CreateWindows();
    EXPECT_EQ(RecentMenuTexts(), expected);
    RecentMenuItem(2)->trigger();
    EXPECT_EQ(Form1().ImageFileName, images[7]);
    EXPECT_EQ(Form1().LblDisplay->text(), "Image Files...");
    EXPECT_TRUE(Port().boxes.empty());
}

TEST_F(DesktopTest, ARecentFileThatIsGoneIsSaidAndDropped) {
    const std::string kept = MakeImage("kept.pld");
    const std::string gone = MakeImage("gone.pld");
    const std::string text = (dir / "notes.txt").string();
    WriteAll(text, {'h', 'i'});
    CreateWindows();
    TestForm1& form = Form1();
    form.ChooseImageFile(QString::fromStdString(kept));
    form.ChooseImageFile(QString::fromStdString(gone));
    form.ChooseImageFile(QString::fromStdString(text));  // no image: never listed
    std::filesystem::remove(gone);
    Port().boxes.clear();
    RecentMenuItem(0)->trigger();
    EXPECT_EQ(Port().Texts(), std::vector<std::string>{"Image file does not exist."});
    EXPECT_EQ(RecentMenuTexts(), QStringList{"1 " + QString::fromStdString(kept)});
    EXPECT_EQ(form.ImageFileName, text);  // unchanged
}

TEST_F(DesktopTest, FileDialogsStartInTheLastFolderUsedElseTheDocuments) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString expectedFirst =
        QFileInfo(documents).isDir() ? documents : QDir::homePath();
    std::filesystem::create_directory(dir / "floppies");
    const std::string chosen = (dir / "floppies" / "new.pld").string();
    CreateWindows();
    Form1().fileAnswers = {QString::fromStdString(chosen)};
    Form1().BtnBrowseClick();
    ASSERT_EQ(Form1().fileDialogs.size(), 1u);
    EXPECT_EQ(Form1().fileDialogs[0].directory, QDir(expectedFirst).absolutePath());
    EXPECT_NE(Form1().fileDialogs[0].directory, QDir::currentPath());

    // Next run, the open dialog too starts where the file was chosen.
    windows_.reset();
    CreateWindows();
    Form1().fileAnswers = {std::nullopt};
    Form1().Open1Click();
    ASSERT_EQ(Form1().fileDialogs.size(), 1u);
    EXPECT_EQ(Form1().fileDialogs[0].directory,
              QString::fromStdString((dir / "floppies").string()));
}

TEST_F(DesktopTest, TheWindowComesBackAtItsSizeAndPlace) {
    CreateWindows();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    Form1().setGeometry(QRect(40, 50, 760, 520));
    PumpEvents();
    const QRect left = Form1().geometry();
    Form1().close();
    windows_.reset();

    CreateWindows();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    PumpEvents();
    EXPECT_EQ(Form1().geometry(), left);
    // Laid out for that size.
    const OuterSize outer = Form1().CurrentOuterSize();
    EXPECT_EQ(Form1().CurrentLayout(),
              ComputeMainLayout(outer.width, outer.height, Form1().CurrentLayout()));
}

// --- The status bar and the transfer window's counts -------------------------------------

TEST_F(DesktopTest, StatusTextsNameTheDeviceTheMediumAndTheTransfer) {
    struct Row {
        int drive;
        std::string device;
        bool file;
        std::string medium;
        const char* shown;
    };
    const Row rows[] = {
        {0, "/dev/fd0", false, "", "A: /dev/fd0"},
        {1, "/home/me/b.img", true, "", "B: virtual floppy: /home/me/b.img"},
        {0, "/dev/sdb", false, "1.44MB 3.5 Disk", "A: /dev/sdb, 1.44MB 3.5 Disk"},
        {1, "", false, "", "B: no drive"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DriveStatusText(row.drive, row.device, row.file, row.medium), row.shown);
    EXPECT_EQ(TransferStatusText(0, true, 2880, 0, 33.6), "Saved 2880 sectors in 34 s");
    EXPECT_EQ(TransferStatusText(0, true, 2880, 3, 40),
              "Saved 2880 sectors in 40 s, 3 of them unreadable");
    EXPECT_EQ(TransferStatusText(0, false, 2880, 0, 3), "The save did not complete.");
    EXPECT_EQ(TransferStatusText(1, true, 720, 0, 0.2), "Restored 720 sectors in 0 s");
    EXPECT_EQ(TransferStatusText(1, false, 720, 0, 5), "The restore did not complete.");

    EXPECT_EQ(TransferCountsText(0, 2880, 0), "0 of 2880 sectors");
    // 1440 sectors (720 KB) in 10 s: 72 KB/s, as long again for the other half.
    EXPECT_EQ(TransferCountsText(1440, 2880, 10000), "1440 of 2880 sectors, 72 KB/s, 10 s left");
    EXPECT_EQ(TransferCountsText(2880, 2880, 40000), "2880 of 2880 sectors, 36 KB/s, 0 s left");
    // A full format's bar runs to twice the sectors: each written, then read back.
    constexpr auto kFormat = CountedWork::WrittenThenChecked;
    EXPECT_EQ(TransferCountsText(0, 5760, 0, kFormat), "0 of 2880 sectors written");
    EXPECT_EQ(TransferCountsText(1440, 5760, 10000, kFormat),
              "1440 of 2880 sectors written, 72 KB/s, 30 s left");
    EXPECT_EQ(TransferCountsText(2880, 5760, 20000, kFormat),
              "2880 of 2880 sectors written, 72 KB/s, 20 s left");
    EXPECT_EQ(TransferCountsText(4320, 5760, 30000, kFormat),
              "1440 of 2880 sectors checked, 72 KB/s, 10 s left");
}

TEST_F(DesktopTest, StatusBarShowsTheDrivesAndWhatASaveDid) {
    const std::string floppy = (dir / "floppy.img").string();
    WriteAll(floppy, platform::FormattedFloppyImage(k144));
    platform::PathDrivePlatform drives(sim, 0, floppy);
    windowPlatform = &drives;
    CreateWindows();
    TestForm1& form = Form1();
    auto* driveA = form.statusBar()->findChild<QLabel*>("DriveAStatus");
    auto* driveB = form.statusBar()->findChild<QLabel*>("DriveBStatus");
    ASSERT_NE(driveA, nullptr);
    ASSERT_NE(driveB, nullptr);
    EXPECT_EQ(driveA->text().toStdString(), "A: virtual floppy: " + floppy + ", 1.44MB 3.5 Disk");
    // B: is the simulated drive, which maps to no device.
    EXPECT_TRUE(driveB->text().startsWith("B: ")) << driveB->text().toStdString();

    // The transfer window counts the sectors under its bar as the save runs.
    QStringList counts;
    Port().onPump = [&] {
        counts << Form3().findChild<QLabel*>("Label3")->text();
    };
    SetFileName(dir / "saved.pld");
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    ASSERT_TRUE(std::filesystem::exists(dir / "saved.pld"));
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_TRUE(QRegularExpression("^[0-9]+ of 2880 sectors, [0-9]+ KB/s, [0-9]+ s left$")
                    .match(counts.last())
                    .hasMatch())
        << counts.last().toStdString();
    const QString finalCounts = Form3().findChild<QLabel*>("Label3")->text();
    EXPECT_TRUE(finalCounts.startsWith("2880 of 2880 sectors, ")) << finalCounts.toStdString();
    const QString said = form.statusBar()->currentMessage();
    EXPECT_TRUE(QRegularExpression("^Saved 2880 sectors in [0-9]+ s$").match(said).hasMatch())
        << said.toStdString();
    // The bar and percentage of the transfer window are as designed.
    EXPECT_EQ(Form3().ProgressBar1->maximum(), 2880);
}

// A device path or folder name is the user's, never markup: a tag in it is shown as typed and
// loads nothing (an <img> pointing at /dev/zero grew the process without bound).
TEST_F(DesktopTest, TheStatusBarShowsANameWithMarkupAsTyped) {
    const std::filesystem::path folder = dir / "<b>bold<i>";
    std::filesystem::create_directory(folder);
    const std::string floppy = (folder / "<img src=floppy.img>").string();
    WriteAll(floppy, platform::FormattedFloppyImage(k144));
    platform::PathDrivePlatform drives(sim, 0, floppy);
    windowPlatform = &drives;
    CreateWindows();
    auto* driveA = Form1().statusBar()->findChild<QLabel*>("DriveAStatus");
    ASSERT_NE(driveA, nullptr);
    EXPECT_EQ(driveA->textFormat(), Qt::PlainText);
    EXPECT_EQ(driveA->text().toStdString(), "A: virtual floppy: " + floppy + ", 1.44MB 3.5 Disk");
    EXPECT_EQ(StatusLine(Form3()).textFormat(), Qt::PlainText);
}

// The restore engine reports its write phase as run even when nothing could be written: the
// status bar must not call that restored.
TEST_F(DesktopTest, AFailedRestoreSaysItDidNotComplete) {
    // The image fits the 360KB disk in A:, but the disk is write-protected.
    const std::string image = MakeImage("fits.pld");
    sim.Disk(0).SetWriteProtected(true);
    CreateWindows();
    TestForm1& form = Form1();
    form.ActionBox->SetItemIndex(1);
    SetFileName(image);
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    EXPECT_TRUE(Port().answers.empty());
    EXPECT_EQ(form.statusBar()->currentMessage(), "The restore did not complete.");
}

// A save or a restore the user stopped ran to its end as far as the engine goes, but the
// status bar must not call it saved or restored.
TEST_F(DesktopTest, ACancelledTransferSaysItDidNotComplete) {
    const struct {
        int action;
        const char* question;
        const char* said;
    } rows[] = {
        {0, "Terminate Image Copy ?", "The save did not complete."},
        {1, "Terminate Image Restore ?", "The restore did not complete."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.said);
        const std::string image =
            row.action == 0 ? (dir / "cancelled.pld").string() : MakeImage("fits.pld");
        CreateWindows();
        TestForm1& form = Form1();
        form.ActionBox->SetItemIndex(row.action);
        SetFileName(image);
        Port().answers = {BoxAnswer::Ok, BoxAnswer::Yes};
        int pump = 0;
        Port().onPump = [&] {
            if (++pump == 2)
                Form3().close();
        };
        form.BtnImageClick();
        EXPECT_TRUE(Port().answers.empty());
        ASSERT_FALSE(Port().Texts().empty());
        EXPECT_EQ(Port().Texts().back(), row.question);
        EXPECT_EQ(form.statusBar()->currentMessage().toStdString(), row.said);
    }
}

// --- The minimum size --------------------------------------------------------------------

// What the user would see cut: each caption against the width its control gives it, and the
// lowest controls against the client area.
QStringList CutCaptions(TForm1& form) {
    QStringList cut;
    const auto fits = [&](const QWidget* control, const QString& text, int extra, int room) {
        const int needed = control->fontMetrics().horizontalAdvance(ShownText(text)) + extra;
        if (needed > room)
            cut << QStringLiteral("%1 (%2 > %3)").arg(ShownText(text)).arg(needed).arg(room);
    };
    fits(form.LblFileName, "Restore Image from...", 0, form.LblFileName->width());
    for (QPushButton* button : {form.BtnBrowse, form.BtnImage}) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin);
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        fits(button, button->text(), margin + 2 * frame, button->width());
    }
    for (RadioGroup* group : {form.ActionBox, form.DriveBox})
        for (int i = 0; i < group->Count(); ++i) {
            QRadioButton* button = group->Button(i);
            const int indicator =
                button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                button->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
            fits(button, button->text(), button->x() + indicator, group->contentsRect().right());
        }
    const QRect client = form.ClientArea->rect();
    for (QWidget* control : {static_cast<QWidget*>(form.BtnImage), static_cast<QWidget*>(form.Memo1),
                             static_cast<QWidget*>(form.LblFileName)})
        if (!client.contains(control->geometry()))
            cut << control->objectName() + " outside the client area";
    return cut;
}

TEST_F(DesktopTest, TheWindowStopsShrinkingBeforeAnythingIsCut) {
    CreateWindows();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    TestForm1& form = Form1();
    // Both captions of the action button must fit: the longer one is shown.
    form.SetOuterSize(200, 150);
    PumpEvents();
    const QSize smallest = form.size();
    EXPECT_EQ(smallest, form.minimumSize());
    EXPECT_GT(smallest.width(), 200);
    for (int action : {0, 1}) {
        form.ActionBox->SetItemIndex(action);
        EXPECT_EQ(CutCaptions(form).join(", ").toStdString(), "") << "action " << action;
    }
    // The start sizes on 800 x 600 and larger screens are not changed by it.
    for (const OuterSize size : {OuterSize{679, 419}, OuterSize{870, 537}}) {
        form.SetOuterSize(size.width, size.height);
        PumpEvents(20);
        EXPECT_EQ(form.CurrentOuterSize().width, size.width);
        EXPECT_EQ(form.CurrentOuterSize().height, size.height);
    }
}

TEST_F(DesktopTest, TheMinimumFollowsTheFont) {
    CreateWindows();
    TestForm1& form = Form1();
    const QSize before = form.minimumSize();
    // Larger type (16 pixels instead of 13): the captions need more room.
    for (QWidget* control : form.ClientArea->findChildren<QWidget*>()) {
        QFont font = control->font();
        font.setPixelSize(16);
        control->setFont(font);
    }
    PumpEvents();
    EXPECT_GT(form.minimumSize().width(), before.width());
    form.SetOuterSize(200, 150);
    form.show();
    PumpEvents();
    for (int action : {0, 1}) {
        form.ActionBox->SetItemIndex(action);
        EXPECT_EQ(CutCaptions(form).join(", ").toStdString(), "") << "action " << action;
    }
    // Type too large for the screen: the window still fits on it.
    for (QWidget* control : form.ClientArea->findChildren<QWidget*>()) {
        QFont font = control->font();
        font.setPixelSize(40);
        control->setFont(font);
    }
    PumpEvents();
    const QSize screen = form.screen()->availableGeometry().size();
    EXPECT_LE(form.minimumWidth(), screen.width());
    EXPECT_LE(form.minimumHeight(), screen.height());
}

// --- Themes ------------------------------------------------------------------------------

double Luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a control's text as drawn: its most common shade (colours taken 16 levels
// to a channel, so that a gradient counts as one) is its background, and the pixel that
// stands out most from it is the core of a glyph.
double DrawnTextContrast(QWidget& widget) {
    const QImage shot = widget.grab().toImage();
    std::map<QRgb, int> counts;
    std::map<QRgb, QRgb> example;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb rgb = shot.pixel(x, y);
            const QRgb shade = qRgb(qRed(rgb) >> 4, qGreen(rgb) >> 4, qBlue(rgb) >> 4);
            ++counts[shade];
            example.emplace(shade, rgb);
        }
    QRgb background = 0;
    int most = 0;
    for (const auto& [shade, count] : counts)
        if (count > most) {
            most = count;
            background = example[shade];
        }
    double best = 1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            best = std::max(best, Contrast(QColor(background), shot.pixelColor(x, y)));
    return best;
}

// The most a widget's drawn pixels in the columns [0, columns) stand out of `background`.
double MostContrastIn(QWidget& widget, int columns, const QColor& background) {
    const QImage shot = widget.grab().toImage();
    double best = 1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < std::min(columns, shot.width()); ++x)
            best = std::max(best, Contrast(background, shot.pixelColor(x, y)));
    return best;
}

TEST_F(DesktopTest, TextStaysReadableInDarkAndHighContrastThemes) {
    const QPalette original = QApplication::palette();
    const QString originalStyle = QApplication::style()->name();
    for (const char* theme : {"dark", "high-contrast"}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(ApplyTheme(*qApp, QString::fromLatin1(theme)));
        CreateWindows();
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        TestForm1& form = Form1();
        form.SetFileListLabel("Image Files...");
        Form3().show();
        windows_->AboutBox().show();
        PumpEvents();
        QList<QWidget*> texts;
        for (QWidget* window : std::initializer_list<QWidget*>{&form, &Form3(),
                                                               &windows_->AboutBox()}) {
            for (QLabel* label : window->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty())
                    texts << label;
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                if (button->isVisible() && !button->text().isEmpty())
                    texts << button;
        }
        texts << form.ActionBox << form.DriveBox;  // their titles
        ASSERT_GE(texts.size(), 15);
        for (QWidget* widget : texts) {
            EXPECT_GE(DrawnTextContrast(*widget), 4.5) << widget->objectName().toStdString();
        }
        // An unselected radio button's circle stands out of its group as a control must
        // (3:1), not only the selected one's dot.
        for (RadioGroup* group : {form.ActionBox, form.DriveBox})
            for (int i = 0; i < group->Count(); ++i) {
                QRadioButton* button = group->Button(i);
                const int circle =
                    button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button);
                EXPECT_GE(MostContrastIn(*button, circle,
                                         group->palette().color(QPalette::Window)),
                          3.0)
                    << ShownText(button->text()).toStdString();
            }

        // The disk in the About box stands out of the dark background: its edge is drawn in
        // the window text's colour.
        const QImage picture = windows_->AboutBox().ProgramIcon->grab().toImage();
        const QColor back = windows_->AboutBox().palette().color(QPalette::Window);
        double edge = 1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                edge = std::max(edge, Contrast(back, picture.pixelColor(x, y)));
        EXPECT_GE(edge, 4.5);
        Form3().hide();
        windows_->AboutBox().hide();
        windows_.reset();
    }
    QApplication::setStyle(originalStyle);
    QApplication::setPalette(original);
}

TEST_F(DesktopTest, AnUnknownThemeLeavesTheDesktopsOwn) {
    const QPalette before = QApplication::palette();
    for (const char* theme : {"", "Dark", "solarized"})
        EXPECT_FALSE(ApplyTheme(*qApp, QString::fromLatin1(theme))) << theme;
    EXPECT_EQ(QApplication::palette(), before);
}

}  // namespace
}  // namespace pelidor::app::test
