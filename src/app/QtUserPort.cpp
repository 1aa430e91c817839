#include "app/QtUserPort.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <exception>
#include <thread>

#include "app/CommandSupport.h"
#include "app/TForm1.h"
#include "app/TForm3.h"
#include "app/Translation.h"

namespace pelidor::app {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QtUserPort::QtUserPort(TForm1& form1) : form1_(form1) {}

TForm3& QtUserPort::Form3() {
    return form1_.TransferWindow();
}

QtUserPort::DefaultButton QtUserPort::DefaultButtonFor(MessageId id) {
    switch (id) {
        case MessageId::OverwriteQuestion:
        case MessageId::RestoreQuestion:
        case MessageId::DiskOkQuestion:
        case MessageId::FormatQuestion:
        case MessageId::TerminateCopyQuestion:
        case MessageId::TerminateRestoreQuestion:
        case MessageId::CloseAnywayQuestion:
            return DefaultButton::Negative;
        default:
            return DefaultButton::Affirmative;
    }
}

void QtUserPort::PrepareBox(QMessageBox& box, BoxKind kind, const QString& text,
                            DefaultButton byDefault) {
    const bool negative = byDefault == DefaultButton::Negative;
    box.setWindowTitle(QStringLiteral("Pelidor"));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // A message naming a path or a cause can be selected and copied (Tab to it, Ctrl+A,
    // Ctrl+C).
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    switch (kind) {
        case BoxKind::Message:
            box.setIcon(QMessageBox::NoIcon);
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
            break;
        case BoxKind::YesNo:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(negative ? QMessageBox::No : QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            break;
        case BoxKind::OkCancel:
            box.setIcon(QMessageBox::Warning);
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(negative ? QMessageBox::Cancel : QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case BoxKind::RetryCancel:
            box.setIcon(QMessageBox::Warning);
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            box.setDefaultButton(negative ? QMessageBox::Cancel : QMessageBox::Retry);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
    }
}

QtUserPort::BoxAnswer QtUserPort::AnswerFor(BoxKind kind, QMessageBox::StandardButton clicked) {
    switch (kind) {
        case BoxKind::Message:
            return BoxAnswer::Ok;
        case BoxKind::YesNo:
            return clicked == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
        case BoxKind::OkCancel:
            return clicked == QMessageBox::Ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
        case BoxKind::RetryCancel:
            return clicked == QMessageBox::Retry ? BoxAnswer::Retry : BoxAnswer::Cancel;
    }
    return BoxAnswer::Cancel;
}

QtUserPort::BoxAnswer QtUserPort::ShowBox(BoxKind kind, const QString& text,
                                          DefaultButton byDefault) {
    QWidget* owner = form1_.HasTransferWindow() && Form3().isVisible()
                         ? static_cast<QWidget*>(&Form3())
                         : &form1_;
    QMessageBox box(owner);
    PrepareBox(box, kind, text, byDefault);
    box.exec();
    return AnswerFor(kind, box.standardButton(box.clickedButton()));
}

void QtUserPort::ShowMessage(const Message& message) {
    ShowBox(BoxKind::Message, TranslateMessage(message), DefaultButton::Affirmative);
}

bool QtUserPort::AskYesNo(const Message& question) {
    return ShowBox(BoxKind::YesNo, TranslateMessage(question), DefaultButtonFor(question.id)) ==
           BoxAnswer::Yes;
}

bool QtUserPort::WarnOkCancel(const Message& question) {
    return ShowBox(BoxKind::OkCancel, TranslateMessage(question),
                   DefaultButtonFor(question.id)) == BoxAnswer::Ok;
}

bool QtUserPort::WarnRetryCancel(const Message& question) {
    return ShowBox(BoxKind::RetryCancel, TranslateMessage(question),
                   DefaultButtonFor(question.id)) == BoxAnswer::Retry;
}

void QtUserPort::Beep() {
    QApplication::beep();
}

void QtUserPort::SetTransferCaption(const Message& caption) {
    Form3().setWindowTitle(TranslateMessage(caption));
}

void QtUserPort::SetProgressRange(int maximum) {
    Form3().ProgressBar1->setRange(0, maximum);
}

void QtUserPort::SetProgressPosition(int position) {
    Form3().ProgressBar1->setValue(position);
}

void QtUserPort::SetPercentText(const std::string& text) {
    Form3().Label1->setText(FromUtf8(text));
}

void QtUserPort::ShowTransferWindow() {
    Form3().show();
    Form3().raise();
    Form3().activateWindow();
    Form3().BtnCancel->setFocus();
}

void QtUserPort::ShowBadSectorCheck(bool checking) {
    Form3().ProgressBar1->setVisible(!checking);
    Form3().Label1->setVisible(!checking);
    Form3().BtnCancel->setVisible(!checking);
    Form3().Label2->setVisible(checking);
}

void QtUserPort::ClearFileList() {
    form1_.Memo3->clear();
}

void QtUserPort::AddFileListLine(const std::string& line) {
    form1_.Memo3->appendPlainText(FromUtf8(line));
}

void QtUserPort::ShowFileListLabel(const Message& caption) {
    form1_.SetFileListLabel(TranslateMessage(caption));
}

void QtUserPort::ScrollFileListUp(int lines) {
    QScrollBar* bar = form1_.Memo3->verticalScrollBar();
    bar->setValue(bar->value() - lines);
}

void QtUserPort::ProcessEvents() {
    QCoreApplication::processEvents();
}

void QtUserPort::RunResponsive(const std::function<void()>& work) {
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: delivered once the loop runs, however soon the work ends.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void QtUserPort::EnableFromImage() {
    form1_.FromImage1->setEnabled(true);
}

}  // namespace pelidor::app
