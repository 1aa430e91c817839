// The user port over the program's windows: message boxes, the transfer window and the main
// window's list memo.
// Boxes, the transfer caption and the list label are translated here by their message's id
// (TranslateMessage, app/Translation.h); the list's lines and the percentage are shown as
// they come.
#pragma once

#include <QMessageBox>
#include <QString>

#include "engine/UserPort.h"

namespace pelidor::app {

class TForm1;
class TForm3;

class QtUserPort : public UserPort {
  public:
    enum class BoxKind { Message, YesNo, OkCancel, RetryCancel };
    enum class BoxAnswer { Ok, Cancel, Yes, No, Retry };
    // The button Enter presses: Yes, OK or Retry; or No or Cancel, for a question whose Yes or
    // OK destroys something (DefaultButtonFor).
    enum class DefaultButton { Affirmative, Negative };

    // The main window must outlive the port; the transfer window is the main window's, built
    // when the port first needs it.
    explicit QtUserPort(TForm1& form1);

    void ShowMessage(const Message& message) override;
    bool AskYesNo(const Message& question) override;
    bool WarnOkCancel(const Message& question) override;
    bool WarnRetryCancel(const Message& question) override;
    void Beep() override;

    void SetTransferCaption(const Message& caption) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPosition(int position) override;
    void SetPercentText(const std::string& text) override;
    void ShowTransferWindow() override;
    void ShowBadSectorCheck(bool checking) override;

    void ClearFileList() override;
    void AddFileListLine(const std::string& line) override;
    void ShowFileListLabel(const Message& caption) override;
    void ScrollFileListUp(int lines) override;

    void ProcessEvents() override;
    // Runs `work` on a thread of its own while this thread's events go on being processed.
    void RunResponsive(const std::function<void()>& work) override;
    void EnableFromImage() override;

    // Sets up `box` for a box of `kind`: caption "Pelidor", `text` as plain text, the kind's
    // buttons and icon, `byDefault` as the button Enter presses, and Escape answering No or
    // Cancel.
    static void PrepareBox(QMessageBox& box, BoxKind kind, const QString& text,
                           DefaultButton byDefault = DefaultButton::Affirmative);
    // Negative for the questions whose Yes or OK destroys something, known by their id:
    // overwriting a file, writing an image over a disk (the restore question and going on
    // after the bad-sector check), formatting, stopping a transfer half way, closing with an
    // unstored description. Affirmative for every other message, untyped ones included.
    static DefaultButton DefaultButtonFor(MessageId id);
    // The answer for the button that closed a box of `kind`; any other way of closing it
    // (no button, the close box) answers No or Cancel.
    static BoxAnswer AnswerFor(BoxKind kind, QMessageBox::StandardButton clicked);

  protected:
    // Shows one modal box with the caption "Pelidor" and the text as plain text, never as
    // markup, `byDefault` pressed by Enter; closing the box answers No or Cancel. Tests
    // override it to answer without a box.
    virtual BoxAnswer ShowBox(BoxKind kind, const QString& text, DefaultButton byDefault);

  private:
    TForm3& Form3();

    TForm1& form1_;
};

}  // namespace pelidor::app
