// The one way the engines, media detection and the listings speak to the user.
// The Qt windows, the command-line front end and the scripted test double implement it,
// so a behaviour is written once and each front end only decides how it looks.
#pragma once

#include <functional>
#include <string>

#include "core/Message.h"

namespace pelidor {

class UserPort {
public:
    virtual ~UserPort() = default;

    // Message boxes. Texts are UTF-8 and always shown as plain text, never as markup. A port
    // decides what a message is by its id (core/Message.h), never by its text; a plain string
    // is an untyped message, shown as it is.
    // A plain message with an OK button, captioned with the application title.
    virtual void ShowMessage(const Message& message) = 0;
    // A confirmation box with Yes and No; true for Yes.
    virtual bool AskYesNo(const Message& question) = 0;
    // A warning box with OK and Cancel; true for OK.
    virtual bool WarnOkCancel(const Message& question) = 0;
    // A warning box with Retry and Cancel; true for Retry.
    virtual bool WarnRetryCancel(const Message& question) = 0;
    // The system's default sound.
    virtual void Beep() = 0;

    // The transfer window.
    virtual void SetTransferCaption(const Message& caption) = 0;
    virtual void SetProgressRange(int maximum) = 0;  // the range is 0..maximum
    virtual void SetProgressPosition(int position) = 0;
    virtual void SetPercentText(const std::string& text) = 0;  // Label1
    // Shows the window (not modal) and gives its Cancel button the keyboard focus.
    virtual void ShowTransferWindow() = 0;
    // true: hide the bar, the percentage and Cancel, show "Checking disk for bad sectors";
    // false: the reverse.
    virtual void ShowBadSectorCheck(bool checking) = 0;

    // The main window's list memo and its label.
    virtual void ClearFileList() = 0;
    virtual void AddFileListLine(const std::string& line) = 0;
    // Sets the label above the list ("Image Files...", "Disk Files...") and shows it.
    virtual void ShowFileListLabel(const Message& caption) = 0;
    // Scrolls the list memo toward its top by `lines` lines.
    virtual void ScrollFileListUp(int lines) = 0;

    // Lets pending window events run (a click on Cancel, a repaint). Engines call it at
    // fixed moments only; it never starts a nested transfer.
    virtual void ProcessEvents() = 0;

    // Runs `work`, a step of drive input/output that may take a second on a slow drive,
    // while the user interface stays responsive: a windowed port runs it on another thread
    // and keeps repainting until it ends. `work` must not call the port or touch anything the
    // user interface touches. Returns when `work` has ended; an exception from it is passed
    // on. This port's default runs it here and now.
    virtual void RunResponsive(const std::function<void()>& work) { work(); }

    // The save engine enables Display Files > From Image when it ends.
    virtual void EnableFromImage() = 0;
};

}  // namespace pelidor
