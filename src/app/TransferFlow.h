// The flow of a save or a restore started from the main window, without its widgets: the
// checks that refuse a transfer with one clear message before the disk is touched, media
// detection, the confirmation and overwrite questions, and the engine. The window supplies
// the values of the moment (action, drive, file name, description) and locks itself around
// Run; everything the user is told goes through the user port.
//
// Order of a transfer, each step with its one message:
//   1. CheckFileName      an empty name -> "Please select a file name first."
//   2. CheckImageFile     save: the image cannot be written there -> kOpenErrorPrefix + path +
//                         why (no such folder, permission, read-only file);
//                         restore: cannot be opened -> kOpenErrorPrefix + path; refused by the
//                         image reader -> "This file does not appear to be a correct image file."
//   3. DetectMedia        the drive's own question about a formatted disk
//   4. CheckMedium        restore: an image of another medium than the disk ->
//                         "Target disk is not the same format as image file."
//   5. ConfirmTransfer    the save or restore question
//   6. ConfirmOverwrite   save over an existing file
#pragma once

#include <string>

#include "transfer/TransferState.h"
#include "transfer/UserPort.h"

namespace pelidor::app {

class TransferFlow {
  public:
    // Both must outlive the flow.
    TransferFlow(TransferState& state, UserPort& port) : state_(state), port_(port) {}

    // Steps 1 to 6 for `action` (0 save, 1 restore) on `drive` (0 A:, 1 B:). true when the
    // user agreed and the transfer may run; false after a message or a No, with nothing
    // written anywhere.
    bool Prepare(int action, int drive, const std::string& imagePath, bool askOverwrite);

    bool CheckFileName(const std::string& imagePath);
    bool CheckImageFile(int action, const std::string& imagePath);
    bool CheckMedium(const std::string& imagePath);
    // The save (action 0) or restore question for the drive text "A:" or "B:"; true for OK.
    bool ConfirmTransfer(int action, const std::string& driveText, const std::string& imagePath);
    // The overwrite question; true for Yes.
    bool ConfirmOverwrite();

    // Runs the engine for the detected medium. true when it ran to its end (the image should
    // then be listed again).
    bool Run(int action, int drive, const std::string& imagePath, const std::string& description,
             bool checkBadSectors);

  private:
    TransferState& state_;
    UserPort& port_;
};

}  // namespace pelidor::app
