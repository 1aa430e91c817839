#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include "AppTestSupport.h"
#include "app/Keyboard.h"
#include "app/Layout.h"
#include "app/RecentFiles.h"
#include "app/WindowSize.h"
#include "app/RadioGroup.h"

namespace pelidor::app::test {
namespace {

QStringList NamesOf(const QList<QAction*>& actions) {
    QStringList names;
    for (const QAction* action : actions)
        names.append(action->menu() ? action->menu()->objectName() : action->objectName());
    return names;
}

TEST_F(AppTest, StartsInItsStartState) {
    fake.id = 2;
    TForm1& form = CreateWindows().Form1.operator*();
    EXPECT_EQ(form.windowTitle(), "Pelidor  (2)");
    EXPECT_EQ(form.ActionBox->Items(), QStringList({"Save Image", "Restore Image"}));
    EXPECT_EQ(form.ActionBox->ItemIndex(), 0);
    EXPECT_EQ(form.ActionBox->title(), "Action To Perform");
    EXPECT_EQ(form.ActionBox->toolTip(), "Save Image to file or Restore  image to disk.");
    EXPECT_EQ(form.DriveBox->title(), "Drive");
    EXPECT_EQ(form.DriveBox->toolTip(), "Select drive to use.");
    EXPECT_EQ(form.DriveBox->ItemIndex(), 0);
    EXPECT_TRUE(form.ADrive1->isChecked());
    EXPECT_FALSE(form.BDrive1->isChecked());
    EXPECT_EQ(ShownText(form.BtnImage->text()), "SAVE Image of DRIVE A: To File");
    EXPECT_EQ(ShownText(form.BtnBrowse->text()), "Browse...");
    EXPECT_EQ(form.LblFileName->text(), "Save Image to...");
    EXPECT_EQ(form.LblDescription->text(), "Image Description");
    EXPECT_EQ(form.LblDisplay->text(), "Disk Files...");
    EXPECT_TRUE(form.LblDisplay->isHidden());
    EXPECT_GE(form.LblDescription->width(), form.LblDescription->sizeHint().width());
    EXPECT_TRUE(form.EditFileName->text().isEmpty());
    EXPECT_TRUE(form.ImageFileName.empty());
    EXPECT_TRUE(form.DescriptionText.empty());

    // The list memo: one empty line, read-only, both scroll bars.
    EXPECT_EQ(form.Memo3->document()->blockCount(), 1);
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty());
    EXPECT_TRUE(form.Memo3->isReadOnly());
    EXPECT_EQ(form.Memo3->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.Memo3->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(form.Memo1->isReadOnly());
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    EXPECT_FALSE(form.FromImage1->isEnabled());
    EXPECT_TRUE(form.Checkforbadsectors1->isCheckable());
    EXPECT_FALSE(form.Checkforbadsectors1->isChecked());
}

TEST_F(AppTest, CaptionShowsThePlatformIdentifier) {
    fake.id = 1;
    CreateWindows();
    EXPECT_EQ(Form1().windowTitle(), "Pelidor  (1)");
    EXPECT_EQ(Form1().PlatformId(), 1);
}

TEST_F(AppTest, DriveGroupFollowsDriveB) {
    const char* bItems[] = {"FormatB", "SaveFromB", "RestoreToB", "BDrive1"};
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "with B:" : "without B:");
        fake.driveB = present;
        CreateWindows();
        EXPECT_EQ(Form1().DriveBox->Items(),
                  present ? QStringList({"A:", "B:"}) : QStringList({"A:"}));
        EXPECT_EQ(Form1().DriveBox->ItemIndex(), 0);
        for (const char* name : bItems) {
            const QAction* item = Form1().findChild<QAction*>(name);
            ASSERT_NE(item, nullptr) << name;
            EXPECT_EQ(item->isEnabled(), present) << name;
        }
        // Their A: twins never depend on the drive.
        for (const char* name : {"FormatA", "SaveFromA", "RestoreToA", "ADrive1"})
            EXPECT_TRUE(Form1().findChild<QAction*>(name)->isEnabled()) << name;
    }
}

struct MenuRow {
    const char* name;
    const char* caption;  // "-" for a separator
    bool enabled;
    int checked;  // -1 not checkable, 0 unchecked, 1 checked
};

TEST_F(AppTest, MenuItemsHaveTheirNamesCaptionsAndStates) {
    CreateWindows();
    // Captions exact, blanks included: two blanks in "&Save  As...", "Format  &A: " (and one
    // at its end), "Format  &B:".
    const MenuRow rows[] = {
        {"Open1", "&Open...", true, -1},
        {"Save1", "&Save  As...", true, -1},
        {"N2", "-", true, -1},
        {"ADrive1", "&A: Drive", true, 1},
        {"BDrive1", "&B: Drive", true, 0},
        {"N1", "-", true, -1},
        {"Quit1", "E&xit", true, -1},
        {"FromDisk1", "From &Disk", true, -1},
        {"FromImage1", "From &Image", false, -1},
        {"N4", "-", true, -1},
        {"FormatA", "Format  &A: ", true, -1},
        {"FormatB", "Format  &B:", true, -1},
        {"SaveFromA", "Save From &A:", true, -1},
        {"SaveFromB", "Save From &B:", true, -1},
        {"RestoreToA", "Restore To &A:", true, -1},
        {"RestoreToB", "Restore To &B:", true, -1},
        {"Checkforbadsectors1", "&Check for Bad Sectors", true, 0},
        {"VerifyAfterRestore1", "&Verify After Restore", true, 1},  // on by default
        {"About1", "&About...", true, -1},
    };
    for (const MenuRow& row : rows) {
        const QAction* item = Form1().findChild<QAction*>(row.name);
        ASSERT_NE(item, nullptr) << row.name;
        if (std::string(row.caption) == "-") {
            EXPECT_TRUE(item->isSeparator()) << row.name;
            continue;
        }
        EXPECT_EQ(item->text(), row.caption) << row.name;
        EXPECT_EQ(item->isEnabled(), row.enabled) << row.name;
        EXPECT_EQ(item->isCheckable(), row.checked >= 0) << row.name;
        if (row.checked >= 0) {
            EXPECT_EQ(item->isChecked(), row.checked == 1) << row.name;
        }
    }
}

TEST_F(AppTest, MenusAreArrangedAsDesigned) {
    CreateWindows();
    TForm1& form = Form1();
    EXPECT_EQ(form.menuBar()->objectName(), "MainMenu1");
    EXPECT_EQ(NamesOf(form.menuBar()->actions()),
              QStringList({"File1", "Edit1", "Options1", "Help1"}));
    struct Row {
        const char* menu;
        const char* title;
        QStringList items;
    };
    const Row rows[] = {
        {"File1",
         "&File",
         {"NewImage1", "Open1", "OpenAsFolder1", "Save1", "OpenRecent1", "N5", "ConvertImage1",
          "ImageHashes1", "DamageReport1", "BatchSave1", "N2", "ADrive1", "BDrive1", "N1",
          "Quit1"}},
        {"Edit1", "&Edit", {"DisplayFiles1", "ImageContents1", "N4", "FormatA", "FormatB"}},
        {"DisplayFiles1", "&Display Files", {"FromDisk1", "FromImage1"}},
        {"Options1",
         "&Options",
         {"SaveImageofDriveA1", "SaveImageofDriveB1", "Checkforbadsectors1",
          "VerifyAfterRestore1", "Rescue1", "VerifyDisk1", "NCatalogue", "SearchCatalogue1",
          "AddSavedImages1", "WriteRecord1"}},
        {"SaveImageofDriveA1", "&Save Image", {"SaveFromA", "SaveFromB"}},
        {"SaveImageofDriveB1", "&Restore Image", {"RestoreToA", "RestoreToB"}},
        {"Help1", "&Help", {"PelidorHelp1", "About1"}},
    };
    for (const Row& row : rows) {
        const QMenu* menu = form.findChild<QMenu*>(row.menu);
        ASSERT_NE(menu, nullptr) << row.menu;
        EXPECT_EQ(menu->title(), row.title) << row.menu;
        EXPECT_EQ(NamesOf(menu->actions()), row.items) << row.menu;
    }
}

TEST_F(AppTest, ControlsCarryTheirDesignNames) {
    CreateWindows();
    for (const char* name : {"LblFileName", "LblDisplay", "LblDescription", "Panel1", "ActionBox",
                             "DriveBox", "EditFileName", "BtnBrowse", "BtnImage", "Memo3", "Memo1"})
        EXPECT_NE(Form1().findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(Form1().ActionBox->parentWidget(), Form1().Panel1);
    EXPECT_EQ(Form1().DriveBox->parentWidget(), Form1().Panel1);
}

TEST_F(AppTest, ShownWindowHasItsOuterSizeFromTheScreenAndIsLaidOut) {
    CreateWindows();
    TForm1& form = Form1();
    form.show();
    PumpEvents();
    const QSize screen = form.screen()->size();
    const OuterSize wanted = MainWindowOuterSize(screen.width(), screen.height());
    // The status bar takes its height from the laid-out area: the window is no taller than
    // the screen's share (870 x 537 on a 1024 x 768 screen).
    EXPECT_EQ(form.frameGeometry().width(), wanted.width);
    EXPECT_EQ(form.frameGeometry().height(), wanted.height);
    const int laidOut = wanted.height - form.statusBar()->height();
    EXPECT_EQ(form.CurrentLayout(),
              ComputeMainLayout(wanted.width, laidOut, form.CurrentLayout()));
    // Centred on the screen.
    EXPECT_LE(std::abs(form.frameGeometry().center().x() - screen.width() / 2), 1);
    EXPECT_LE(std::abs(form.frameGeometry().center().y() - screen.height() / 2), 1);
}

// The size the window closes at is used at the next start only when the user resized it,
// and only on a screen of the same size; otherwise the start size comes from the screen.
TEST_F(AppTest, ARememberedSizeIsTheUsersOnAScreenOfTheSameSize) {
    CreateWindows();
    TForm1& form = Form1();
    form.show();
    PumpEvents();
    const QSize screen = form.screen()->size();
    const OuterSize fromScreen = MainWindowOuterSize(screen.width(), screen.height());
    QSettings settings = ProgramSettings();
    settings.setValue(QStringLiteral("window/geometry"), form.saveGeometry());
    settings.sync();
    StoreWindowPlace(form);  // as started: nothing is kept
    settings.sync();
    EXPECT_FALSE(settings.contains(QStringLiteral("window/geometry")));

    form.SetOuterSize(fromScreen.width - 100, fromScreen.height - 60);
    PumpEvents();
    StoreWindowPlace(form);
    settings.sync();
    EXPECT_EQ(settings.value(QStringLiteral("window/screen")).toSize(), screen);
    struct Row {
        QSize storedScreen;
        bool used;
    };
    for (const Row& row : {Row{screen, true}, Row{screen + QSize(256, 0), false}}) {
        settings.setValue(QStringLiteral("window/screen"), row.storedScreen);
        settings.sync();
        QMainWindow next;
        next.resize(50, 50);
        EXPECT_EQ(RestoreWindowPlace(next), row.used);
        if (row.used) {
            EXPECT_EQ(next.size(), form.size());
        }
    }
}

TEST_F(AppTest, LayoutFollowsEveryResize) {
    CreateWindows();
    TForm1& form = Form1();
    form.show();
    PumpEvents();
    form.SetOuterSize(870, 537);
    PumpEvents();
    ASSERT_EQ(form.frameGeometry().size(), QSize(870, 537 + form.statusBar()->height()));
    EXPECT_EQ(form.EditFileName->x(), 304);
    EXPECT_EQ(form.EditFileName->width(), 440);
    EXPECT_EQ(form.Panel1->y(), 135);
    EXPECT_EQ(form.Panel1->height(), 211);
    EXPECT_EQ(form.ActionBox->height(), 124);
    EXPECT_EQ(form.ActionBox->y(), 36);
    EXPECT_EQ(form.BtnImage->y(), 371);
    EXPECT_EQ(form.Memo1->y(), 371);

    form.SetOuterSize(680, 420);
    PumpEvents();
    EXPECT_EQ(form.BtnBrowse->geometry(), QRect(597, 28, 65, form.EditFileName->height()));
    EXPECT_EQ(form.Memo1->geometry(), QRect(16, 295, 182, 52));
}

TEST_F(AppTest, TabMovesThroughTheControlsInTheOrderTheyAreSeen) {
    CreateWindows();
    TForm1& form = Form1();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.EditFileName->setFocus();
    QStringList order;
    for (int i = 0; i < 8; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // A group's radio button stands for its group.
        QWidget* named = qobject_cast<QRadioButton*>(focus) ? focus->parentWidget() : focus;
        order.append(named->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(order.join(' ').toStdString(),
              "EditFileName BtnBrowse ActionBox DriveBox BtnImage Memo3 Memo1 EditFileName");
}

TEST_F(AppTest, NoControlIsCutOffAtTheStartSizes) {
    CreateWindows();
    TForm1& form = Form1();
    form.show();
    PumpEvents();
    const OuterSize sizes[] = {{870, 537}, {679, 419}, {1087, 716}, {543, 335}};
    for (const OuterSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        form.SetOuterSize(size.width, size.height);
        PumpEvents(20);
        const QRect client = form.ClientArea->rect();
        const QList<QWidget*> controls = {form.LblFileName, form.LblDisplay,   form.LblDescription,
                                          form.Panel1,      form.EditFileName, form.BtnBrowse,
                                          form.BtnImage,    form.Memo3,        form.Memo1};
        for (QWidget* control : controls)
            EXPECT_TRUE(client.contains(control->geometry()))
                << control->objectName().toStdString();
        for (QWidget* group : QList<QWidget*>{form.ActionBox, form.DriveBox})
            EXPECT_TRUE(form.Panel1->rect().contains(group->geometry()))
                << group->objectName().toStdString();
    }
}

// Counts the paint events the window receives.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(AppTest, PaintRunsTheLayoutOnlyOnWin32sAndWindows9x) {
    struct Row {
        int id;
        bool layoutOnPaint;
    };
    for (const Row row : {Row{0, true}, Row{1, true}, Row{2, false}}) {
        SCOPED_TRACE(row.id);
        fake.id = row.id;
        CreateWindows();
        TForm1& form = Form1();
        form.show();
        PumpEvents();
        const QRect laidOut = form.EditFileName->geometry();
        form.EditFileName->setGeometry(1, 1, 50, 24);  // out of place, window size unchanged
        form.repaint();
        EXPECT_EQ(form.EditFileName->geometry() == laidOut, row.layoutOnPaint);

        // Once in place, repaints move nothing and so do not feed themselves.
        PaintCounter counter;
        form.installEventFilter(&counter);
        form.update();
        PumpEvents(200);
        EXPECT_LE(counter.paints, 2);
        form.removeEventFilter(&counter);
    }
}

TEST_F(AppTest, ActionAndDriveChoicesUpdateTheCaptions) {
    CreateWindows();
    TForm1& form = Form1();
    form.ActionBox->SetItemIndex(1);
    EXPECT_EQ(form.LblFileName->text(), "Restore Image from...");
    EXPECT_EQ(ShownText(form.BtnImage->text()), "RESTORE Image To DRIVE A:");
    EXPECT_EQ(windows->Form3().windowTitle(), "Restoring Image to DRIVE A:");
    form.BDrive1Click();
    EXPECT_EQ(form.DriveBox->ItemIndex(), 1);
    EXPECT_FALSE(form.ADrive1->isChecked());
    EXPECT_TRUE(form.BDrive1->isChecked());
    EXPECT_EQ(ShownText(form.BtnImage->text()), "RESTORE Image To DRIVE B:");
    EXPECT_EQ(windows->Form3().windowTitle(), "Restoring Image to DRIVE B:");
    form.ActionBox->SetItemIndex(0);
    EXPECT_EQ(form.LblFileName->text(), "Save Image to...");
    EXPECT_EQ(ShownText(form.BtnImage->text()), "SAVE Image of DRIVE B: To File");
    form.DriveBox->SetItemIndex(0);
    EXPECT_TRUE(form.ADrive1->isChecked());
    EXPECT_EQ(ShownText(form.BtnImage->text()), "SAVE Image of DRIVE A: To File");
}

TEST_F(AppTest, ImageFileNameFollowsTheFileNameBox) {
    CreateWindows();
    Form1().EditFileName->setText(QStringLiteral("/tmp/disk\u00e9.pld"));
    EXPECT_EQ(Form1().ImageFileName, "/tmp/disk\xc3\xa9.pld");
}

}  // namespace
}  // namespace pelidor::app::test
