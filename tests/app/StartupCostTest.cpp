// What start-up leaves for later, and that it is there when first needed.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.h"
#include "app/MenuBarStyle.h"
#include "app/RadioGroup.h"

namespace pelidor::app::test {
namespace {

int TopLevelCount(const char* className) {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        count += widget->inherits(className) ? 1 : 0;
    return count;
}

// The About box and the transfer window are built on first use, once, and the transfer window
// then carries the caption the commands gave it while it did not exist yet.
TEST_F(AppTest, TheOtherWindowsAreBuiltOnFirstUse) {
    CreateWindows();
    EXPECT_EQ(TopLevelCount("pelidor::app::TAboutBox"), 0);
    EXPECT_EQ(TopLevelCount("pelidor::app::TForm3"), 0);
    EXPECT_FALSE(Form1().HasTransferWindow());

    Form1().ActionBox->SetItemIndex(1);  // restore: the transfer window's caption changes
    Form1().DriveBox->SetItemIndex(1);
    Form1().ActionBox->SetItemIndex(0);  // back to save: the caption stays
    EXPECT_FALSE(Form1().HasTransferWindow());
    TForm3& form3 = windows->Form3();
    EXPECT_EQ(form3.windowTitle(), "Restoring Image to DRIVE B:");
    EXPECT_TRUE(form3.isHidden());
    EXPECT_EQ(&windows->Form3(), &form3);
    EXPECT_EQ(&windows->AboutBox(), &windows->AboutBox());
    EXPECT_EQ(TopLevelCount("pelidor::app::TAboutBox"), 1);
    EXPECT_EQ(TopLevelCount("pelidor::app::TForm3"), 1);
    // The desktop's additions reach the window built late: the counts under the bar.
    EXPECT_NE(form3.findChild<QLabel*>(QStringLiteral("Label3")), nullptr);
}

// A menu bar built under the program's style has no extension icon yet; when its menus do not
// fit and the extension button shows, it has the wrapped style's own icon.
TEST(MenuBarStyleTest, TheExtensionGetsTheStylesIconWhenItShows) {
    const QString originalStyle = QApplication::style()->name();
    const QImage expected = QApplication::style()
                                ->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)
                                .pixmap(16)
                                .toImage();
    ASSERT_FALSE(expected.isNull());
    InstallMenuBarStyle(*qApp);
    {
        QMenuBar bar;
        for (const char* title : {"First", "Second", "Third", "Fourth", "Fifth", "Sixth"})
            bar.addMenu(QString::fromLatin1(title));
        auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
        ASSERT_NE(extension, nullptr);
        EXPECT_TRUE(extension->icon().isNull());

        bar.resize(90, 30);
        bar.show();
        PumpEvents();
        ASSERT_TRUE(extension->isVisible());
        EXPECT_EQ(extension->icon().pixmap(16).toImage(), expected);
        // Every other icon comes from the wrapped style as before.
        EXPECT_FALSE(QApplication::style()
                         ->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)
                         .isNull());
    }
    QApplication::setStyle(originalStyle);
}

}  // namespace
}  // namespace pelidor::app::test
