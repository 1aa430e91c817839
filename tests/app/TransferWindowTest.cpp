/*
 * Checks the transfer window against a freshly created set of windows: first its fixed layout
 * while still hidden, then how it reacts to Cancel, close() and Escape. The last two tests hold a
 * reference to the main form's TransferState. They read there what a click did, or set
 * TransferFinished to decide whether the window may close.
 */
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "AppTestSupport.h"

namespace pelidor::app::test {
namespace {

TEST_F(AppTest, TransferWindowIsBuiltAsDesigned) {
    TForm3& form3 = CreateWindows().Form3();
    EXPECT_TRUE(form3.isHidden());
    EXPECT_EQ(form3.objectName(), "Form3");
    EXPECT_EQ(form3.windowTitle(), "Saving Image of DRIVE A: to File.");
    EXPECT_EQ(form3.size(), QSize(389, 148));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(form3.minimumSize(), form3.maximumSize());
    EXPECT_TRUE(form3.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form3.isWindow());

    EXPECT_EQ(form3.ProgressBar1->geometry(), QRect(16, 56, 313, 17));
    EXPECT_EQ(form3.ProgressBar1->minimum(), 0);
    EXPECT_EQ(form3.ProgressBar1->maximum(), 100);
    EXPECT_EQ(form3.BtnCancel->geometry(), QRect(160, 104, 73, 25));
    EXPECT_EQ(form3.BtnCancel->text(), "Cancel");
    EXPECT_EQ(form3.Label1->text(), "0%");
    EXPECT_EQ(form3.Label1->pos(), QPoint(344, 56));
    EXPECT_GE(form3.Label1->width(), 19);  // grows so "100%" fits
    // QRect::right() is left + width - 1, so 388 is the last column of the 389-pixel window: from
    // x = 344 the label may be at most 45 wide.
    EXPECT_LE(form3.Label1->geometry().right(), 388);
    EXPECT_EQ(form3.Label2->text(), "Checking disk for bad sectors");
    // As designed, but as wide as its text needs at the larger font.
    EXPECT_EQ(form3.Label2->pos(), QPoint(80, 40));
    EXPECT_EQ(form3.Label2->height(), 20);
    EXPECT_GE(form3.Label2->width(), 218);
    EXPECT_GE(form3.Label2->width(), form3.Label2->sizeHint().width());
    EXPECT_LE(form3.Label2->geometry().right(), 388);
    EXPECT_EQ(form3.Label2->font().pixelSize(), 17);
    EXPECT_GT(form3.Label2->font().pixelSize(), form3.font().pixelSize());
    // isHidden() is needed here: isVisible() would be false for any child while the window itself
    // is not shown.
    EXPECT_TRUE(form3.Label2->isHidden());
}

TEST_F(AppTest, CancelSetsOnlyTheFlag) {
    CreateWindows();
    TForm3& form3 = windows->Form3();
    TransferState& state = Form1().State();
    form3.show();
    PumpEvents(10);
    QTest::mouseClick(form3.BtnCancel, Qt::LeftButton);
    EXPECT_TRUE(state.CancelRequested);
    EXPECT_FALSE(state.TransferFinished);
    EXPECT_TRUE(form3.isVisible());
}

TEST_F(AppTest, TransferWindowClosesOnlyWhenTheTransferHasFinished) {
    CreateWindows();
    TForm3& form3 = windows->Form3();
    TransferState& state = Form1().State();
    state.TransferFinished = false;
    form3.show();
    PumpEvents(10);
    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(form3.close());
    EXPECT_TRUE(form3.isVisible());
    QTest::keyClick(&form3, Qt::Key_Escape);  // no key closes it either
    EXPECT_TRUE(form3.isVisible());

    // Nothing but this flag changes between the refused close and the accepted one.
    state.TransferFinished = true;
    EXPECT_TRUE(form3.close());
    EXPECT_FALSE(form3.isVisible());
}

}  // namespace
}  // namespace pelidor::app::test
