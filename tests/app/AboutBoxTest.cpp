#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"

namespace pelidor::app::test {
namespace {

TEST_F(AppTest, AboutBoxNamesProductAndVersion) {
    TAboutBox& about = CreateWindows().AboutBox();
    EXPECT_TRUE(about.isHidden());
    EXPECT_EQ(about.windowTitle(), "About  Pelidor");
    EXPECT_EQ(about.ProductName->text(), "Pelidor");
    EXPECT_EQ(about.Version->text(), "Version 1.4.1");
    EXPECT_EQ(about.Comments->text(), "FreeWare");
    EXPECT_FALSE(about.Copyright->text().isEmpty());
    EXPECT_EQ(about.OKButton->text(), "OK");
    EXPECT_TRUE(about.OKButton->isDefault());
    EXPECT_EQ(about.size(), QSize(367, 241));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());  // not resizable
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(about.ProgramIcon->geometry(), QRect(10, 10, 100, 100));
    ASSERT_FALSE(about.ProgramIcon->pixmap().isNull());
    EXPECT_FALSE(about.windowIcon().isNull());
    for (const QLabel* label : {about.ProductName, about.Version, about.Copyright, about.Comments})
        EXPECT_TRUE(about.Panel1->rect().contains(label->geometry()))
            << label->objectName().toStdString();
}

TEST_F(AppTest, AboutCommandShowsTheBoxUntilOk) {
    CreateWindows();
    TAboutBox& about = windows->AboutBox();
    bool wasVisible = false;
    // Answers the modal box from inside its own loop; the ctest timeout bounds a failure.
    QTimer::singleShot(50, &about, [&] {
        wasVisible = about.isVisible();
        QTest::keyClick(&about, Qt::Key_Return);
    });
    Form1().About1->trigger();
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace pelidor::app::test
