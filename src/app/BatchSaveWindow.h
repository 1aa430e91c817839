// File > Batch Save... in the main window: disk after disk from the drive chosen in the window
// into one folder, named by a template, with a log, on the batch session pelidor-cli's
// save --batch runs (engine/BatchSession). A dialog takes the template, the log file and
// the options (a record beside each image, a note asked for each disk); then each disk is
// saved with the transfer window's progress and Cancel, and the next disk is awaited in a box
// that closes by itself once the disk in the drive has been changed. Cancel in either ends the
// batch; the log holds a line for every disk that was in the drive, a cancelled one with its
// reason. At the end one message says how many disks were saved, what went wrong, and where
// the log is.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/BatchSession.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace pelidor::app {

class TForm1;

struct WindowBatchRequest {
    std::string templ;  // UTF-8, BatchSession's TEMPLATE
    std::string log;    // empty: DefaultBatchLog(templ)
    bool record = true;
    bool askNote = false;
    int drive = 0;  // 0 A:, 1 B:
};

struct WindowBatchResult {
    bool started = false;  // false: refused before the first disk (the user was told why)
    unsigned saved = 0;
    std::string log;
    std::vector<std::string> messages;  // what the session said, in order, translated
};

// The steps that talk to the user between two disks; the window's own dialogs by default.
struct WindowBatchSteps {
    // The note for the next disk: nullopt for Cancel (the batch ends), else the text (empty
    // for none).
    std::function<std::optional<std::string>(const QString& driveText)> askNote;
    // Waits for another disk than `saved` in `drive`; false for Cancel.
    std::function<bool(platform::Drive drive, const MediumFingerprint& saved,
                       const QString& driveText)>
        waitForDisk;
};

// The window's own steps: a text box for the note, WaitForAnotherDiskBox for the wait.
WindowBatchSteps WindowBatchDialogs(QWidget* parent);

// A box "Put the next disk in A: ..." with Cancel, which looks at the drive every
// kDiskPollMilliseconds and closes by itself once DiskChangeWatch sees another disk; true
// then, false for Cancel.
bool WaitForAnotherDiskBox(QWidget* parent, platform::Drive drive, const MediumFingerprint& saved,
                           const QString& driveText);

// Runs the batch over `form`'s drive, state and user port, the window locked throughout.
WindowBatchResult RunWindowBatch(TForm1& form, const WindowBatchRequest& request,
                                 const WindowBatchSteps& steps);

// The dialog that asks what a batch is to do.
class BatchSaveDialog : public QDialog {
    Q_OBJECT
  public:
    // `folder`: where the template points first.
    BatchSaveDialog(const QString& folder, QWidget* parent = nullptr);
    WindowBatchRequest Request(int drive) const;

    QLineEdit* TemplateEdit = nullptr;
    QLineEdit* LogEdit = nullptr;
    QCheckBox* RecordBox = nullptr;
    QCheckBox* NoteBox = nullptr;

    // OK is taken only with a template that names each disk (BatchTemplateProblem); the
    // problem is shown under the fields.
    void accept() override;

  private:
    QLabel* problem_ = nullptr;
};

// Adds File > Batch Save... to `form`: ignored while the window is locked (its menus are
// hidden then), it runs the dialog, the batch, and shows the end message.
void InstallBatchSave(TForm1& form);

}  // namespace pelidor::app
