/*
 * Checks the port through which the program's commands reach the user: the questions and messages
 * it asks, the boxes it builds for them, and what its calls change in the main and transfer
 * windows. The fixture tests use a subclass that replaces only the step of showing a box, so the
 * mapping from a box's answer to true or false still runs in the real class. The box tests need no
 * window of the program: they call the static functions that prepare a box, choose its default
 * button and translate the pressed one. The remaining tests call the port, then read the widgets
 * directly.
 */
#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <deque>

#include "AppTestSupport.h"
#include "app/CommandSupport.h"
#include "engine/MediaDetection.h"
#include "engine/Questions.h"
#include "engine/TransferEngines.h"

namespace pelidor::app::test {
namespace {

using BoxKind = QtUserPort::BoxKind;
using BoxAnswer = QtUserPort::BoxAnswer;

// Answers from a script instead of opening a modal box, and records what it was asked.
class AnsweringPort : public QtUserPort {
  public:
    using QtUserPort::QtUserPort;
    // Used up from the front, one per box, plain messages included. An entry left out of the
    // script therefore shifts the answers of the boxes after it.
    std::deque<BoxAnswer> answers;
    std::vector<std::pair<BoxKind, QString>> asked;

  protected:
    BoxAnswer ShowBox(BoxKind kind, const QString& text, DefaultButton) override {
        asked.emplace_back(kind, text);
        // With the script used up the answer is Cancel, so an unplanned box neither blocks the
        // test nor reads from an empty deque.
        BoxAnswer answer = answers.empty() ? BoxAnswer::Cancel : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }
};

class QtUserPortTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        CreateWindows();
        // The port is built on Form1, so the windows have to exist before this line.
        port = std::make_unique<AnsweringPort>(*windows->Form1);
    }
    void TearDown() override {
        // The port refers to Form1, so it goes before the base class tears down.
        port.reset();
        AppTest::TearDown();
    }
    std::unique_ptr<AnsweringPort> port;
};

TEST_F(QtUserPortTest, QuestionsMapTheirButtons) {
    // Answer n belongs to asked[n]: the fifth, Retry, goes to the "r1" question, recorded as
    // asked[4]. The last Ok is for the message, which also passes through ShowBox.
    port->answers = {BoxAnswer::Yes,   BoxAnswer::No,     BoxAnswer::Ok, BoxAnswer::Cancel,
                     BoxAnswer::Retry, BoxAnswer::Cancel, BoxAnswer::Ok};
    EXPECT_TRUE(port->AskYesNo("Terminate Image Copy ?"));
    EXPECT_FALSE(port->AskYesNo("again"));
    EXPECT_TRUE(port->WarnOkCancel("w1"));
    EXPECT_FALSE(port->WarnOkCancel("w2"));
    EXPECT_TRUE(port->WarnRetryCancel("r1"));
    EXPECT_FALSE(port->WarnRetryCancel("r2"));
    port->ShowMessage("ERROR opening file  /tmp/<b>x</b>.pld");
    // Stops the test here on a wrong count, since the lines below index up to asked[6].
    ASSERT_EQ(port->asked.size(), 7u);
    EXPECT_EQ(port->asked[0], std::make_pair(BoxKind::YesNo, QString("Terminate Image Copy ?")));
    EXPECT_EQ(port->asked[2].first, BoxKind::OkCancel);
    EXPECT_EQ(port->asked[4].first, BoxKind::RetryCancel);
    EXPECT_EQ(port->asked[6],
              std::make_pair(BoxKind::Message, QString("ERROR opening file  /tmp/<b>x</b>.pld")));
}

TEST(QtUserPortBoxes, AreCaptionedPlainTextWithTheirButtons) {
    struct Row {
        BoxKind kind;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton escape;
    };
    // The last column is the button that Escape stands for. A message has only Ok, so Escape gives
    // Ok there; the other kinds fall back to No or Cancel.
    const Row rows[] = {
        {BoxKind::Message, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok},
        {BoxKind::YesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question,
         QMessageBox::No},
        {BoxKind::OkCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Warning,
         QMessageBox::Cancel},
        {BoxKind::RetryCancel, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Warning,
         QMessageBox::Cancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        QMessageBox box;
        // A file name that looks like markup must be shown as it is.
        QtUserPort::PrepareBox(box, row.kind, QStringLiteral("<i>disk</i>\nline two"));
        EXPECT_EQ(box.windowTitle(), "Pelidor");
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.text(), "<i>disk</i>\nline two");
        EXPECT_EQ(box.standardButtons(), row.buttons);
        EXPECT_EQ(box.icon(), row.icon);
        EXPECT_EQ(box.standardButton(box.escapeButton()), row.escape);
        // The text (a path, a cause) can be selected and copied.
        EXPECT_TRUE(box.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_TRUE(box.textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    }
    // Closing a question's box without a button answers No or Cancel.
    EXPECT_EQ(QtUserPort::AnswerFor(BoxKind::YesNo, QMessageBox::NoButton), BoxAnswer::No);
    EXPECT_EQ(QtUserPort::AnswerFor(BoxKind::OkCancel, QMessageBox::NoButton), BoxAnswer::Cancel);
    EXPECT_EQ(QtUserPort::AnswerFor(BoxKind::RetryCancel, QMessageBox::NoButton),
              BoxAnswer::Cancel);
    EXPECT_EQ(QtUserPort::AnswerFor(BoxKind::OkCancel, QMessageBox::Ok), BoxAnswer::Ok);
}

// Enter answers No or Cancel exactly where Yes or OK destroys something: known by the
// question's id, whatever path, drive or medium it names and however it is worded.
TEST(QtUserPortBoxes, EnterAnswersTheSafeWayWhereYesDestroys) {
    using Default = QtUserPort::DefaultButton;
    struct Row {
        Message question;
        Default expected;
    };
    const Row rows[] = {
        {OverwriteQuestion(), Default::Negative},
        {RestoreQuestion("/a/b.pld", "B:", "720KB 3.5 Disk"), Default::Negative},
        {FormatQuestion("A:", "1.44MB 3.5 Disk"), Default::Negative},
        {Say(MessageId::TerminateCopyQuestion), Default::Negative},
        {Say(MessageId::TerminateRestoreQuestion), Default::Negative},
        {Say(MessageId::DiskOkQuestion), Default::Negative},
        {Say(MessageId::CloseAnywayQuestion), Default::Negative},
        {SaveQuestion("A:", "/a/b.pld"), Default::Affirmative},
        {Say(MessageId::InsertFormattedDisk), Default::Affirmative},
        {Say(MessageId::WriteProtected), Default::Affirmative},
        // A text alone decides nothing, even the overwrite question's own.
        {Message(OverwriteQuestionText()), Default::Affirmative},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.question.text);
        // Only the id is handed over; the text serves the trace.
        EXPECT_EQ(QtUserPort::DefaultButtonFor(row.question.id), row.expected);
    }
    // Enter in the prepared box presses the default button.
    struct Kind {
        BoxKind kind;
        Default byDefault;
        QMessageBox::StandardButton pressed;
    };
    // Both defaults are tried on the same kind of box, so a default fixed per kind would fail one
    // row of each pair.
    const Kind kinds[] = {
        {BoxKind::YesNo, Default::Negative, QMessageBox::No},
        {BoxKind::YesNo, Default::Affirmative, QMessageBox::Yes},
        {BoxKind::OkCancel, Default::Negative, QMessageBox::Cancel},
        {BoxKind::OkCancel, Default::Affirmative, QMessageBox::Ok},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(static_cast<int>(k.pressed));
        QMessageBox box;
        QtUserPort::PrepareBox(box, k.kind, QStringLiteral("question"), k.byDefault);
        // exec() blocks until the box is closed, so the key press is queued beforehand and runs
        // inside the box's own event loop. With the box as context object, the timer cannot fire
        // after the box is gone.
        QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
        box.exec();
        EXPECT_EQ(box.standardButton(box.clickedButton()), k.pressed);
    }
}

TEST_F(QtUserPortTest, DrivesTheTransferWindow) {
    TForm3& form3 = windows->Form3();
    port->SetTransferCaption("Saving Image of DRIVE B: to File.");
    // The range comes before the position because a QProgressBar ignores a value outside its
    // range. Its default maximum is 100, so 101 is kept only once 2880 has been applied.
    port->SetProgressRange(2880);
    port->SetProgressPosition(101);
    port->SetPercentText("3%");
    port->ShowTransferWindow();
    EXPECT_EQ(form3.windowTitle(), "Saving Image of DRIVE B: to File.");
    EXPECT_EQ(form3.ProgressBar1->maximum(), 2880);
    EXPECT_EQ(form3.ProgressBar1->value(), 101);
    EXPECT_EQ(form3.Label1->text(), "3%");
    EXPECT_TRUE(form3.isVisible());

    // isVisible() is true only while the parent window is shown too, so these checks have to
    // follow ShowTransferWindow.
    port->ShowBadSectorCheck(true);
    EXPECT_TRUE(form3.Label2->isVisible());
    EXPECT_FALSE(form3.ProgressBar1->isVisible());
    EXPECT_FALSE(form3.Label1->isVisible());
    EXPECT_FALSE(form3.BtnCancel->isVisible());
    port->ShowBadSectorCheck(false);
    EXPECT_FALSE(form3.Label2->isVisible());
    EXPECT_TRUE(form3.ProgressBar1->isVisible());
    EXPECT_TRUE(form3.Label1->isVisible());
    EXPECT_TRUE(form3.BtnCancel->isVisible());
    Form1().State().TransferFinished = true;
    form3.close();
}

TEST_F(QtUserPortTest, FillsTheListMemo) {
    TForm1& form = Form1();
    port->ClearFileList();
    port->AddFileListLine("COMMAND.COM");
    port->AddFileListLine("Long file name.txt");
    EXPECT_EQ(form.Memo3->toPlainText(), "COMMAND.COM\nLong file name.txt");
    port->ShowFileListLabel("Image Files...");
    EXPECT_EQ(form.LblDisplay->text(), "Image Files...");
    // The form is not shown yet, so isVisible() would be false whatever the label's own state;
    // isHidden() tells whether the label itself is hidden.
    EXPECT_FALSE(form.LblDisplay->isHidden());
    EXPECT_GE(form.LblDisplay->width(), form.LblDisplay->sizeHint().width());

    form.show();
    // Enough lines to overflow the memo; a scroll bar has no range to move in while its text fits.
    for (int i = 0; i < 200; ++i) port->AddFileListLine("FILE" + std::to_string(i));
    PumpEvents(10);
    QScrollBar* bar = form.Memo3->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int bottom = bar->value();
    // Scrolling up stops at 0, so the exact difference of 20 can be seen only from a position
    // above 20. From 150, for example, the bar must land on 130.
    ASSERT_GT(bottom, 20);
    port->ScrollFileListUp(20);
    EXPECT_EQ(bar->value(), bottom - 20);
    port->ClearFileList();
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty());
}

TEST_F(QtUserPortTest, EnablesFromImageAndPumps) {
    EXPECT_FALSE(Form1().FromImage1->isEnabled());
    port->EnableFromImage();
    EXPECT_TRUE(Form1().FromImage1->isEnabled());
    bool ran = false;
    // A queued call waits for the event loop even within one thread, so the flag can turn true
    // only if ProcessEvents really delivers events. The lambda refers to a local variable and must
    // run before the test returns.
    QMetaObject::invokeMethod(
        &Form1(), [&] { ran = true; }, Qt::QueuedConnection);
    port->ProcessEvents();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace pelidor::app::test
