// The main window wired for command tests: a user port that answers from a script, and a main
// window whose file and format dialogs answer without opening, over a simulated platform.
#pragma once

#include <gtest/gtest.h>

#include <QFileDialog>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AppWindows.h"
#include "app/DamageReport.h"
#include "app/FormatDialog.h"
#include "drive/SimulatedDisk.h"
#include "support/TempDir.h"

namespace pelidor::app::test {

// Answers every box from `answers` (a message needs none) and records what the user saw.
// A question without a scripted answer fails the test and is answered No or Cancel.
class ScriptPort : public QtUserPort {
  public:
    using QtUserPort::QtUserPort;

    std::deque<BoxAnswer> answers;
    std::vector<std::pair<BoxKind, std::string>> boxes;
    std::vector<DefaultButton> defaults;  // the button Enter pressed in each of `boxes`
    int pumps = 0;
    int transferWindowShows = 0;
    // Runs inside every ProcessEvents, before Qt's events are processed.
    std::function<void()> onPump;
    // Runs when a box is shown, with its text.
    std::function<void(const std::string&)> onBox;

    std::vector<std::string> Texts() const;

    void ProcessEvents() override;
    void ShowTransferWindow() override;

  protected:
    BoxAnswer ShowBox(BoxKind kind, const QString& text, DefaultButton byDefault) override;
};

// The main window with its dialogs answered: the file dialog returns the next of `fileAnswers`
// (nullopt: Cancel), the format dialog runs `formatAnswer` on the prepared dialog.
class TestForm1 : public TForm1 {
  public:
    using TForm1::TForm1;
    std::deque<std::optional<QString>> fileAnswers;
    // Runs while the file dialog would be open (another window may take the focus there).
    std::function<void()> duringFileDialog;
    // The dialogs as they were prepared, with the names chosen in them last.
    struct FileDialogSeen {
        QFileDialog::AcceptMode mode;
        QStringList filters;
        QString defaultSuffix;
        QStringList selected;
        bool confirmOverwrite;
        QString directory;  // the folder the dialog opened in
    };
    std::vector<FileDialogSeen> fileDialogs;
    std::function<int(FormatDialog&)> formatAnswer;
    int formatDialogs = 0;
    // The reports of unreadable sectors shown: their text and each sector's colour in the
    // picture.
    struct ReportSeen {
        QString text;
        std::vector<QColor> cells;
    };
    std::vector<ReportSeen> reports;

  protected:
    std::optional<QString> ExecFileDialog(QFileDialog& dialog) override;
    int ExecFormatDialog(FormatDialog& dialog) override;
    void ExecDamageReport(DamageReport& report) override;
};

// A simulated platform with drives A: and B: (a formatted 360KB disk in A:), and the windows.
class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the windows over `windowPlatform` (`sim` unless the test points it elsewhere).
    void CreateWindows();

    TestForm1& Form1() { return *form1_; }
    TForm3& Form3() { return windows_->Form3(); }
    ScriptPort& Port() { return *port_; }
    // Whether the window is locked as a transfer locks it: action and Browse buttons, the
    // file-name box, the two groups and the description memo disabled, the four menus hidden.
    bool LooksLocked();
    bool LooksUnlocked();
    // Sets the file-name box (and with it ImageFileName).
    void SetFileName(const std::filesystem::path& path);
    // From now on, Cancel in the transfer window is clicked at the `n`th pump of events, once:
    // a transfer stopped part way.
    void CancelAtPump(int n);

    platform::SimulatedPlatform sim;
    platform::Platform* windowPlatform = &sim;
    pelidor::test::TempDir dir;
    std::unique_ptr<AppWindows> windows_;

  private:
    TestForm1* form1_ = nullptr;
    ScriptPort* port_ = nullptr;
    int pumps_ = 0;
};

// The description stored in the image file at `path` ("" for none).
std::string DescriptionOf(const std::filesystem::path& path);

// Shows `form` and waits until it is the active window, so that focus moves as a user's would.
void ShowActive(TForm1& form);

// A formatted 360KB disk whose root directory holds one file, README.TXT, so that a listing
// shows a line.
std::vector<std::uint8_t> Disk360WithReadme();

// The bytes of an image file for `media` holding `sectors`, with `description` when not empty.
std::vector<std::uint8_t> ImageFileBytes(const MediaEntry& media,
                                         const std::vector<std::uint8_t>& sectors,
                                         const std::string& description = {});

}  // namespace pelidor::app::test
