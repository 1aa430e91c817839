// The flow of a save or a restore started from the main window, without its widgets: the
// checks that refuse a transfer with one clear message before the disk is touched, media
// detection, the confirmation and overwrite questions, the engine and what follows it. The
// window takes one TransferRequest from its controls when the command starts and hands only
// that to the flow: what the user agreed to is what runs, whatever happens to the controls
// afterwards. Everything the user is told goes through the user port.
//
// Order of a transfer, each step with its one message:
//   1. CheckFileName      an empty name -> "Please select a file name first."
//   2. CheckImageFile     save: the image cannot be written there -> kOpenErrorPrefix + path +
//                         why (no such folder, permission, read-only file);
//                         restore: cannot be opened -> kOpenErrorPrefix + path; refused by the
//                         image reader -> "This file does not appear to be a correct image file."
//                         (a file of another format: its reader's message)
//   3. DetectMedia        the drive's own question about a formatted disk
//   4. CheckMedium        restore: an image of another medium than the disk ->
//                         "Target disk is not the same format as image file."
//      (a save as a medium smaller than the device is refused; a boot sector and device
//      that disagree on the size are warned of: SizeDisagreementWarning)
//   5. ConfirmTransfer    the save or restore question
//   6. ConfirmOverwrite   save over an existing file, after BeforeOverwrite's call
// Then, with the window locked, Execute: the description store before a save, the engine,
// Verify After Restore, and the outcome that tells the window what to show.
#pragma once

#include <functional>
#include <string>

#include "drive/Platform.h"

#include "engine/TransferResult.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor::app {

class DescriptionFlow;

// One save or restore as the user asked for it, taken from the window's controls once, when
// the command starts.
struct TransferRequest {
    int action = 0;  // 0 save, 1 restore
    int drive = 0;   // 0 A:, 1 B:
    std::string imagePath;
    std::string description;          // stored in the saved image
    bool descriptionShown = false;    // the description memo held text (a save stores it first)
    bool checkBadSectors = false;     // a restore reads the whole disk before writing
    bool verifyAfterRestore = false;  // a restore reads the disk back and compares it
};

// What Verify After Restore found.
enum class VerifyNote {
    NotRun,     // not asked for, a save, or a restore that did not complete
    Identical,  // the disk reads back as the image file
    Failed,     // sectors differ or could not be read, or the disk or image could not be read
    Cancelled,  // the user cancelled the read-back
};

// What a transfer's end asks of the window.
struct TransferOutcome {
    TransferResult engine;      // what the engine ended with
    bool done = false;          // the engine ran to its end: the image is listed again
    bool damageReport = false;  // a save with unreadable sectors: the report follows
    VerifyNote verify = VerifyNote::NotRun;
};

class TransferFlow {
  public:
    // All three must outlive the flow. `drives` is the platform whose drive 0 (A:) or 1 (B:)
    // the requests name.
    TransferFlow(TransferState& state, UserPort& port, platform::Platform& drives)
        : state_(state), port_(port), drives_(drives) {}

    // Steps 1 to 6 for `action` (0 save, 1 restore) on `drive` (0 A:, 1 B:). true when the
    // user agreed and the transfer may run; false after a message or a No, with nothing
    // written anywhere.
    bool Prepare(int action, int drive, const std::string& imagePath, bool askOverwrite);

    // `show` is called with the image path just before the overwrite question, so that the
    // window can say what the file holds without changing the question.
    void BeforeOverwrite(std::function<void(const std::string& imagePath)> show) {
        beforeOverwrite_ = std::move(show);
    }

    bool CheckFileName(const std::string& imagePath);
    bool CheckImageFile(int action, const std::string& imagePath);
    bool CheckMedium(const std::string& imagePath);
    // The save (action 0) or restore question for the drive text "A:" or "B:"; true for OK.
    bool ConfirmTransfer(int action, const std::string& driveText, const std::string& imagePath);
    // The overwrite question; true for Yes.
    bool ConfirmOverwrite();

    // Runs the engine for the detected medium; ranToEnd tells whether the image should then
    // be listed again.
    TransferResult Run(int action, int drive, const std::string& imagePath,
                       const std::string& description, bool checkBadSectors);

    // Everything from the engine's start to its end, for a request whose file name was
    // checked: before a save, an existing image gets `request.description` when the memo held
    // text (through `descriptions`; a file that is no image, or that cannot be written, is
    // left for the save to refuse); then the engine; after a restore with
    // `verifyAfterRestore`, the disk is compared with the image, and a disk found identical
    // ends with "Drive A: restored, verified: identical." (a failure has told its own
    // message). Reads nothing but `request` and the detected medium.
    TransferOutcome Execute(const TransferRequest& request, DescriptionFlow& descriptions);

  private:
    TransferState& state_;
    UserPort& port_;
    platform::Platform& drives_;
    std::function<void(const std::string&)> beforeOverwrite_;
};

}  // namespace pelidor::app
