// The main window: the action and drive groups, the file-name box, the action button, the
// list memo and the description memo, and the main menu. The controls are public so that the
// commands, the user port and tests reach them by their names.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DescriptionFlow.h"
#include "app/Layout.h"
#include "app/TransferFlow.h"
#include "engine/TransferState.h"

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace pelidor {
class UserPort;
}

namespace pelidor::app {

class DamageReport;
struct DamageReportData;
class FormatDialog;
class RadioGroup;
class TAboutBox;
class TForm3;

// An image a save or a rescue has just written, for what the desktop does with it afterwards
// (an acquisition record, the catalogue).
struct AcquiredImage {
    std::string command;    // "save" or "rescue"
    std::string imagePath;  // UTF-8
    int drive = 0;          // 0 A:, 1 B:
    std::string startTime;  // when it started, ISO 8601 UTC
    std::string medium;     // "1.44MB 3.5 Disk"; empty when not known
    std::vector<std::uint32_t> unreadable;  // sectors not read, ascending
};

class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    // Builds the window as designed and runs FormCreate. The window is not shown. `drives`
    // (outliving the window) is the platform whose drives the window offers.
    explicit TForm1(platform::Platform& drives, QWidget* parent = nullptr);
    ~TForm1() override;

    // The other two windows, built hidden on first use and kept until this window goes: the
    // About box when Help > About... first shows it, the transfer window when a command first
    // needs it. Building them with this window would slow every start-up for windows that
    // many runs never show.
    TAboutBox& AboutBox();
    TForm3& TransferWindow();
    bool HasTransferWindow() const { return form3_ != nullptr; }
    // The user port through which the commands, the engines and the listings speak to the
    // user. Until one is set, the commands do nothing. It must outlive its use here.
    void SetUserPort(UserPort* port) { port_ = port; }
    UserPort* Port() const { return port_; }

    // The platform whose drives A: (0) and B: (1) the window offers and its commands use.
    platform::Platform& Drives() const { return drives_; }
    // The platform identifier read when the window was created (0 Win32s, 1 Windows 95/98,
    // 2 the NT family and POSIX systems).
    int PlatformId() const { return platformId_; }

    // Sets the window's outer size (frame, caption and menu bar included) as far as the
    // window system lets the frame be known; without a frame it is the window's size. The
    // status bar comes below it: the window is taller by the status bar's height.
    void SetOuterSize(int width, int height);
    // The layout's W and H: the outer size as the window reports it now, less the status bar.
    OuterSize CurrentOuterSize() const;

    // The geometry that the layout works on, read from the controls.
    MainLayout CurrentLayout() const;
    // Places the working controls from the window's outer size.
    void ApplyLayout();

    // Sets the caption above the list memo (wide enough for its text) and shows it.
    void SetFileListLabel(const QString& caption);

    // Routines of the commands.
    void ApplyDriveChoice();
    enum class BrowseMode { Open, Save };
    // How a file chosen from outside the file-name box is meant: opened (Browse, Open, the
    // command line, a drop, Open Recent) or named as the target of a save (File > Save As).
    enum class ImageRole { Opened, SaveTarget };
    // Lets the user choose the image file in the open or the save dialog, then takes it as
    // ChooseImageFile does.
    void BrowseImageFile(BrowseMode mode, ImageRole role = ImageRole::Opened);
    // Takes `fileName` as the image file, as after the file dialog: the file-name box, and
    // for an existing file its listing and description (pelidor IMAGE starts with this).
    // An existing file that is Opened selects the action Restore Image, so that no key
    // pressed next saves a disk over it; a SaveTarget selects Save Image. A name where no file exists yet starts with an
    // empty description when the memo shows another image's (ForgetOtherDescription).
    void ChooseImageFile(const QString& fileName, ImageRole role = ImageRole::Opened);
    // Appends ".pld" to the file-name box's text when it holds no "." at all.
    void AddDefaultExtension();
    // Lists the image at ImageFileName and shows its description; false (nothing changed)
    // when the name is empty or no file exists there.
    bool ShowImageContents();
    // The save (action 0) or restore question for the drive text "A:" or "B:"; true for OK.
    bool ConfirmTransfer(int action, const std::string& driveText);
    // The overwrite question; true for Yes.
    bool ConfirmOverwrite();
    // Locks the window, runs the engine for the selected action and drive, re-lists the image
    // after a true result, closes the transfer window and unlocks the window, whatever the
    // outcome.
    void RunTransfer();
    // The same for `request`, which alone says what runs: the controls are not read again.
    void RunTransfer(const TransferRequest& request);
    // The save (action 0) or restore of `drive` as the controls ask for it now.
    TransferRequest CurrentRequest(int action, int drive) const;
    // The format dialog for drive 0 (A:) or 1 (B:).
    void FormatDrive(int drive);
    // Between the lock and the unlock of a transfer, a rescue or a format. While locked, no
    // control that starts a command or changes what a command works on can be used: the
    // buttons, the file-name box, the two groups, the description memo and the menus.
    bool Locked() const { return locked_; }
    // Locks or unlocks the window as a job does (commands of their own files lock through it).
    void SetLocked(bool locked);
    // Locks the window for its lifetime and unlocks it after every outcome, an escaping error
    // included.
    class JobLock {
      public:
        explicit JobLock(TForm1& form) : form_(form) { form_.SetLocked(true); }
        ~JobLock() { form_.SetLocked(false); }
        JobLock(const JobLock&) = delete;
        JobLock& operator=(const JobLock&) = delete;

      private:
        TForm1& form_;
    };
    // For the commands of the window's own files: a file dialog run as Browse runs its own
    // (ExecFileDialog), and the report of unreadable sectors shown as after a save.
    std::optional<QString> AskFileName(QFileDialog& dialog) { return ExecFileDialog(dialog); }
    void ShowDamageReport(const DamageReportData& data);

    // Event handlers.
    void FormCreate();
    void FormResize();
    void FormPaint();
    void Quit1Click();
    void Open1Click();
    void Save1Click();
    void BtnBrowseClick();
    void ADrive1Click();
    void BDrive1Click();
    void DriveBoxClick();
    void ActionBoxClick();
    void EditFileNameChange();
    void EditFileNameExit();
    // Enter in the file-name box: the check of leaving it, then the action button's command.
    void EditFileNameReturn();
    void FromDisk1Click();
    void FromImage1Click();
    void FormatAClick();
    void FormatBClick();
    void BtnImageClick();
    void SaveFromAClick();
    void SaveFromBClick();
    void RestoreToAClick();
    void RestoreToBClick();
    void Checkforbadsectors1Click();
    void Rescue1Click();
    void Memo1Exit();
    // Commits an edit of the description memo as leaving it does; true when there was none
    // or it was stored.
    bool CommitDescription();
    void About1Click();

    // State kept for the whole run. ImageFileName always equals EditFileName's text (UTF-8).
    std::string ImageFileName;
    std::string DescriptionText;
    // The transfer buffer, flags and detected medium shared with the engines.
    TransferState& State() { return *state_; }

    // Controls.
    QWidget* ClientArea = nullptr;
    QLabel* LblFileName = nullptr;
    QLabel* LblDisplay = nullptr;
    QLabel* LblDescription = nullptr;
    QFrame* Panel1 = nullptr;
    RadioGroup* ActionBox = nullptr;
    RadioGroup* DriveBox = nullptr;
    QLineEdit* EditFileName = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QPushButton* BtnImage = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // The main menu.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* N2 = nullptr;
    QAction* ADrive1 = nullptr;
    QAction* BDrive1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Quit1 = nullptr;
    QMenu* Edit1 = nullptr;
    QMenu* DisplayFiles1 = nullptr;
    QAction* FromDisk1 = nullptr;
    QAction* FromImage1 = nullptr;
    QAction* N4 = nullptr;
    QAction* FormatA = nullptr;
    QAction* FormatB = nullptr;
    QMenu* Options1 = nullptr;
    QMenu* SaveImageofDriveA1 = nullptr;
    QAction* SaveFromA = nullptr;
    QAction* SaveFromB = nullptr;
    QMenu* SaveImageofDriveB1 = nullptr;
    QAction* RestoreToA = nullptr;
    QAction* RestoreToB = nullptr;
    QAction* Checkforbadsectors1 = nullptr;
    QAction* VerifyAfterRestore1 = nullptr;  // remembered across runs (RememberedOption)
    QAction* Rescue1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;

    // The file dialogs, made on the first Browse; each keeps the name chosen in it last.
    QFileDialog* SaveDialog1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;

  signals:
    // The overwrite question about the existing file `fileName` is about to be asked.
    void ReplacingFile(const QString& fileName);
    // The disk in drive 0 or 1 was found to be `mediumName` (empty: no medium found) by
    // Display Files > From Disk, or was just formatted as it.
    void MediumFound(int drive, const QString& mediumName);
    // An existing file was taken as the image file and listed (Browse, Open, a typed name, a
    // finished transfer).
    void ImageFileChosen(const QString& fileName);
    // A save (action 0) or restore (1) on drive 0 or 1 is about to run, its questions
    // answered; and it has ended, with what its engine ended with.
    void TransferStarting(int action, int drive);
    void TransferEnded(int action, int drive, const pelidor::app::TransferOutcome& outcome);
    // A save ran to its end, or a rescue ran (also cancelled: what it recovered is kept), and
    // wrote `image`. Emitted before the report of unreadable sectors is shown.
    void ImageAcquired(const pelidor::app::AcquiredImage& image);
    // The transfer window has just been built (the first call of TransferWindow()).
    void TransferWindowBuilt(pelidor::app::TForm3* form3);
    // The window has just been locked (true) or unlocked (false): see Locked().
    void LockChanged(bool locked);

  protected:
    // Runs a prepared file dialog; the chosen name, or nullopt when the user cancelled.
    // Tests answer here without opening a modal dialog.
    virtual std::optional<QString> ExecFileDialog(QFileDialog& dialog);
    // Runs the format dialog; QDialog::Accepted or QDialog::Rejected.
    virtual int ExecFormatDialog(FormatDialog& dialog);
    // Shows the report of unreadable sectors after a save or a rescue (app/DamageReport).
    virtual void ExecDamageReport(DamageReport& report);

    // Closing commits the description memo as leaving it does (and asks when that fails);
    // during a transfer it acts as the transfer window's Cancel, and the window closes once
    // the engine has stopped.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class DescriptionMemoView;

    void BuildControls();
    void BuildDialogs();
    // The save (action 0) or restore (1) on drive 0 or 1, from media detection to the end.
    void StartTransfer(int action, int drive, bool askOverwrite);
    // An Options command: selects its drive and action as a click would, then transfers.
    void RunOptionsCommand(int drive, int action);
    // The transfer window's caption for the next transfer; kept for it until it is built.
    void SetTransferCaption(const QString& caption);
    // The flows the commands delegate to, over this window's state and user port (which
    // must be set).
    TransferFlow Transfers();
    DescriptionFlow Descriptions();

    void BuildMenu();
    void ConnectHandlers();
    void SetTabOrder();
    // Selects the action (0 save, 1 restore) as a click on its button does.
    void SelectAction(int action);
    // A new save target does not take over the description of the image shown before: when
    // the memo shows the description of an image other than ImageFileName and holds no
    // typing of the user's, memo and DescriptionText are emptied. A description typed while
    // no image was shown stays for the next save.
    void ForgetOtherDescription();

    platform::Platform& drives_;
    std::unique_ptr<TransferState> state_;
    std::unique_ptr<DescriptionMemoView> memoView_;
    UserPort* port_ = nullptr;
    bool locked_ = false;
    // The window was asked to close while locked: it closes when unlocked, unless the user
    // chose to go on with the transfer.
    bool closeWhenUnlocked_ = false;
    QWidget* focusBeforeLock_ = nullptr;  // given the focus back when the window is unlocked
    // The image whose stored description the memo shows (UTF-8); empty when the memo holds
    // no image's description.
    std::string describedImage_;
    QString lastSaveName_;
    QString lastOpenName_;
    QString transferCaption_;  // empty: the caption the transfer window is built with
    std::unique_ptr<TAboutBox> aboutBox_;
    std::unique_ptr<TForm3> form3_;  // after state_: it holds the flags in *state_
    int platformId_ = 2;
    OuterSize wantedOuter_;
    bool shownOnce_ = false;
};

}  // namespace pelidor::app
