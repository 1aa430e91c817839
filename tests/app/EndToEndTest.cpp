// The whole road a user takes in the window, over virtual floppies (image files as drives A:
// and B:) made by mkfs.fat and mtools: save A: to an image, see it listed, edit the
// description, restore the image to B:, format a drive.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "AppTestSupport.h"
#include "app/Keyboard.h"
#include "CommandTestSupport.h"
#include "FatTools.h"
#include "app/RadioGroup.h"
#include "image/Description.h"
#include "drive/PathDrivePlatform.h"
#include "engine/FormatDisk.h"
#include "support/Skips.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using BoxKind = QtUserPort::BoxKind;
using pelidor::test::HaveFatTools;
using pelidor::test::MakePeerDisk;
using pelidor::test::MdirLines;
using pelidor::test::Quote;
using pelidor::test::ReadAll;
using pelidor::test::RunTool;

const MediaEntry& k144 = MediaTable[0];

// Drives A: and B: are the files driveA.img and driveB.img in the test's folder.
class EndToEndTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!HaveFatTools())
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are not installed");
        driveA = (dir / "driveA.img").string();
        driveB = (dir / "driveB.img").string();
        a_ = std::make_unique<platform::PathDrivePlatform>(sim, 0, driveA);
        b_ = std::make_unique<platform::PathDrivePlatform>(*a_, 1, driveB);
        windowPlatform = b_.get();
    }

    void ShowActive() {
        Form1().show();
        Form1().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form1()));
    }

    std::string driveA, driveB;

  private:
    std::unique_ptr<platform::PathDrivePlatform> a_, b_;
};

std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    for (const QString& line : memo->toPlainText().split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}

// mdir shows a short name in lower case when its entry says so (a byte the program does not
// read): names are compared with ASCII letters folded.
std::vector<std::string> Folded(std::vector<std::string> lines) {
    for (auto& line : lines)
        for (char& c : line)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return lines;
}

TEST_F(EndToEndTest, SaveListDescribeAndRestoreAFloppy) {
    ASSERT_TRUE(MakePeerDisk(k144, driveA));
    // B: holds an empty formatted disk of the same medium.
    ASSERT_TRUE(RunTool("mkfs.fat -C -n EMPTY " + Quote(driveB) + " 1440 >/dev/null"));
    const auto sourceBytes = ReadAll(driveA);
    CreateWindows();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    TestForm1& form = Form1();

    // The user types a name without an extension and moves on to the description memo.
    form.EditFileName->setFocus();
    const std::string typed = (dir / "rescue").string();
    QTest::keyClicks(form.EditFileName, QString::fromStdString(typed));
    QTest::keyClick(form.EditFileName, Qt::Key_Tab, Qt::NoModifier);  // to Browse
    form.Memo1->setFocus();
    const std::string image = typed + ".pld";
    EXPECT_EQ(form.ImageFileName, image);
    EXPECT_EQ(form.EditFileName->text().toStdString(), image);

    // A description typed before the save is committed when the memo is left.
    QTest::keyClicks(form.Memo1, "Tax papers 1998");
    form.BtnImage->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(form.DescriptionText, "Tax papers 1998");

    Port().answers = {BoxAnswer::Ok};
    QTest::mouseClick(form.BtnImage, Qt::LeftButton);
    ASSERT_TRUE(Port().answers.empty());
    EXPECT_TRUE(Port().boxes.size() == 1) << Port().boxes.back().second;
    ASSERT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(ReadAll(image).size(), 22u + k144.Bytes() + 15 + 18);

    // The listing of the new image matches mtools' own.
    EXPECT_EQ(form.LblDisplay->text(), "Image Files...");
    EXPECT_EQ(Folded(MemoLines(form.Memo3)), Folded(MdirLines(driveA, "   <DIR>")));
    EXPECT_EQ(form.Memo1->toPlainText(), "Tax papers 1998\n");

    // Editing the description: back in the main window, the memo's text replaced, then the
    // focus moves away.
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.Memo1, "Tax papers 1998-1999");
    QTest::keyClick(form.Memo1, Qt::Key_Return);
    QTest::keyClicks(form.Memo1, "second line");
    form.EditFileName->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(DescriptionOf(image), "Tax papers 1998-1999\r\nsecond line");
    EXPECT_EQ(form.Memo1->toPlainText(), "Tax papers 1998-1999\nsecond line\n");

    // Restore Image, drive B:, chosen in the groups as a user does.
    QTest::mouseClick(form.ActionBox->Button(1), Qt::LeftButton);
    QTest::mouseClick(form.DriveBox->Button(1), Qt::LeftButton);
    EXPECT_EQ(ShownText(form.BtnImage->text()), "RESTORE Image To DRIVE B:");
    Port().boxes.clear();
    Port().answers = {BoxAnswer::Ok};
    QTest::mouseClick(form.BtnImage, Qt::LeftButton);
    ASSERT_EQ(Port().boxes.size(), 2u) << "the question, then Verify After Restore's result";
    EXPECT_NE(Port().boxes[0].second.find("should contain a 1.44MB 3.5 Disk"), std::string::npos);
    EXPECT_EQ(Port().boxes[1].second, "Drive B: restored, verified: identical.");
    EXPECT_EQ(ReadAll(driveB), sourceBytes);
    EXPECT_EQ(ReadAll(driveA), sourceBytes);
    EXPECT_EQ(Folded(MemoLines(form.Memo3)), Folded(MdirLines(driveB, "   <DIR>")));
    EXPECT_TRUE(LooksUnlocked());
}

TEST_F(EndToEndTest, FormattingAVirtualDriveGivesAnEmptyLabelledDisk) {
    if (!pelidor::test::HaveProgram("fsck.fat"))
        PELIDOR_SKIP_FOR_MISSING_TOOL("fsck.fat is not installed");
    struct Row {
        const char* name;
        bool quick;
    };
    for (const Row row : {Row{"quick", true}, Row{"full", false}}) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(driveB);
        ASSERT_TRUE(MakePeerDisk(k144, driveB));
        CreateWindows();
        TestForm1& form = Form1();
        bool lockedInside = true;
        // A full format counts each sector twice on its bar, written and then read back; the
        // counts under the bar say which, of the disk's own number of sectors.
        QStringList counts;
        Port().onPump = [&] {
            lockedInside = lockedInside && LooksLocked();
            if (Form1().HasTransferWindow() && Form3().isVisible())
                counts << Form3().findChild<QLabel*>(QStringLiteral("Label3"))->text();
        };
        // The outcome is told with the window usable again.
        bool unlockedAtMessage = false;
        Port().onBox = [&](const std::string&) { unlockedAtMessage = LooksUnlocked(); };
        form.formatAnswer = [&](FormatDialog& dialog) {
            EXPECT_EQ(dialog.SelectedMedia(), &k144);
            dialog.Label->setText(QStringLiteral("Backup 2"));
            dialog.Quick->setChecked(row.quick);
            return int(QDialog::Accepted);
        };
        Port().answers = {BoxAnswer::Ok};
        form.FormatBClick();
        ASSERT_EQ(Port().boxes.size(), 2u);
        EXPECT_EQ(Port().boxes[0].first, BoxKind::OkCancel);
        EXPECT_EQ(Port().boxes[1].second, "The disk in drive B: has been formatted.");
        EXPECT_TRUE(lockedInside);
        EXPECT_TRUE(unlockedAtMessage);
        EXPECT_TRUE(LooksUnlocked());
        EXPECT_FALSE(Form3().isVisible());
        if (!row.quick) {
            const QString all = counts.join(QStringLiteral(" | "));
            EXPECT_TRUE(all.contains(QStringLiteral(" of 2880 sectors written")))
                << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("2880 of 2880 sectors checked")))
                << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral(" of 5760 "))) << all.toStdString();
            // What comes next counts sectors once again.
            Form3().ProgressBar1->setRange(0, 2880);
            Form3().ProgressBar1->setValue(10);
            EXPECT_TRUE(Form3()
                            .findChild<QLabel*>(QStringLiteral("Label3"))
                            ->text()
                            .startsWith(QStringLiteral("10 of 2880 sectors")));
        }
        EXPECT_TRUE(RunTool("fsck.fat -n " + Quote(driveB) + " >/dev/null"));
        std::string listing;
        ASSERT_TRUE(RunTool("mdir -i " + Quote(driveB) + " ::", &listing));
        EXPECT_NE(listing.find("Volume in drive : is BACKUP 2"), std::string::npos) << listing;
        EXPECT_NE(listing.find("No files"), std::string::npos) << listing;
    }
}

TEST_F(CommandTest, FormattingAWriteProtectedDiskChangesNothing) {
    sim.Disk(0).SetWriteProtected(true);
    const auto before = sim.Disk(0).Bytes();
    CreateWindows();
    Form1().formatAnswer = [](FormatDialog&) { return int(QDialog::Accepted); };
    Port().answers = {BoxAnswer::Ok};
    Form1().FormatAClick();
    ASSERT_EQ(Port().boxes.size(), 2u);
    EXPECT_EQ(Port().boxes[1].second, kFormatWriteProtectedMessage);
    EXPECT_EQ(sim.Disk(0).Bytes(), before);
    EXPECT_TRUE(LooksUnlocked());

    // Cancel in the dialog formats nothing and says nothing.
    sim.Disk(0).SetWriteProtected(false);
    Port().boxes.clear();
    Form1().formatAnswer = [](FormatDialog&) { return int(QDialog::Rejected); };
    Form1().FormatAClick();
    EXPECT_TRUE(Port().boxes.empty());
    EXPECT_EQ(sim.Disk(0).Bytes(), before);
}

}  // namespace
}  // namespace pelidor::app::test
