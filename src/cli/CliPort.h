// The user port of pelidor-cli: the terminal stands in for the windows.
#pragma once

#include <string>

#include "engine/UserPort.h"

namespace pelidor::cli {

// Whether a question asks the user to do something to the disk in the drive (the messages
// InsertFormattedDisk and WriteProtected, whatever their text): answering it changes nothing
// unless a person acts, so no --yes or --force answers it.
bool IsDiskQuestion(const Message& question);

// - Messages go to standard error through PrintMessage ("pelidor-cli: " + text).
// - A Yes/No or OK/Cancel question is answered yes when `assumeYes` was given (--yes,
//   --force), on a terminal or not. Otherwise questions are asked on the terminal when
//   standard input and standard error are both terminals, and without one a Yes/No or
//   OK/Cancel question is refused; a Retry/Cancel question is then always answered Cancel,
//   so a failing sector never retries unattended. A question about the disk in the drive
//   (IsDiskQuestion) is never answered by `assumeYes`: on a terminal it is asked as
//   Retry/Cancel, without one it is refused, so a command never loops. Each answer not given
//   by the user is noted on standard error, after the question.
// - Progress is a bar with its percentage on standard error (ProgressLine), drawn only when it
//   is a terminal, and redrawn in place within the terminal's width; the line is ended before
//   any other output to standard error.
// - The list memo's lines go to standard output, one per line, as they are added; clearing,
//   labelling and scrolling the list have nothing to show on a terminal.
// The progress line for `columns` terminal columns: "CAPTION [####------] P% REST", P the
// share of `position` in `maximum` (100 when the engine has set the bar full), or the
// percentage `engineText` begins with when that is more; REST what `engineText` holds after
// its percentage (a rescue's counts). The bar has 40 cells, fewer
// (10 at least) when the line would not fit, and then the caption is cut; a line still too
// long is cut at its end, so it never reaches the last column and the terminal never wraps it.
std::string ProgressLine(const std::string& caption, int position, int maximum,
                         const std::string& engineText, int columns);

class CliPort : public UserPort {
  public:
    explicit CliPort(bool assumeYes = false);
    ~CliPort() override;

    void ShowMessage(const Message& message) override;
    bool AskYesNo(const Message& question) override;
    bool WarnOkCancel(const Message& question) override;
    bool WarnRetryCancel(const Message& question) override;
    void Beep() override {}

    void SetTransferCaption(const Message& caption) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPosition(int position) override;
    void SetPercentText(const std::string& text) override;
    void ShowTransferWindow() override {}
    void ShowBadSectorCheck(bool checking) override;

    void ClearFileList() override {}
    void AddFileListLine(const std::string& line) override;
    void ShowFileListLabel(const Message&) override {}
    void ScrollFileListUp(int) override {}

    void ProcessEvents() override {}
    void EnableFromImage() override {}

    // Whether questions are asked on the terminal (standard input and error are terminals).
    bool Interactive() const { return interactive_; }
    // Whether --yes or --force was given.
    bool AssumesYes() const { return assumeYes_; }

    // Ends the progress line, if one is drawn, so that the next output starts a fresh line.
    void FinishProgress();

  private:
    // Asks `text` with the given choices; true when the answer starts with `yesKey`.
    bool Ask(const std::string& text, const char* choices, char yesKey, bool unattendedAnswer);
    void DrawProgress();

    bool assumeYes_;
    bool interactive_;    // standard input and standard error are terminals
    bool progressOnTty_;  // standard error is a terminal
    bool barDrawn_ = false;
    std::string caption_;
    std::string percent_;
    int maximum_ = 0;
    int position_ = 0;
};

}  // namespace pelidor::cli
