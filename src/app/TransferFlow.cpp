/*
 * Takes one disk save or restore from its first check to its final outcome. Prepare runs the
 * checks and questions in a fixed order and stops at the first one that fails or is declined;
 * Execute then does the transfer through Run. The two are joined by state_: Prepare detects the
 * medium, and CheckMedium and Run later read it from state_.DetectedMedia, so Execute needs a
 * Prepare that succeeded for the same drive. Action 0 means save, and any other value takes the
 * restore path.
 */
#include "app/TransferFlow.h"

#include <filesystem>
#include <optional>

#include "app/CommandSupport.h"
#include "app/DescriptionFlow.h"
#include "sys/FileReplace.h"
#include "formats/pld/PldFormat.h"
#include "image/ImageFile.h"
#include "image/Windows1252.h"
#include "engine/MediaDetection.h"
#include "engine/MediumChoice.h"
#include "engine/Questions.h"
#include "engine/TransferEngines.h"
#include "engine/VerifyEngine.h"

namespace pelidor::app {

bool TransferFlow::Prepare(int action, int drive, const std::string& imagePath,
                           bool askOverwrite) {
    // The short circuit matters: CheckImageFile is reached only with a non-empty path.
    if (!CheckFileName(imagePath) || !CheckImageFile(action, imagePath))
        return false;
    // Has to come before the steps below, which all work from state_.DetectedMedia.
    if (!DetectMedia(state_, port_, {drives_, drive}))
        return false;
    // A save as a medium smaller than the device would leave out the rest of the disk.
    if (const MediaEntry* media = MediaByCode(state_.DetectedMedia.MediaCode);
        action == 0 && media != nullptr) {
        if (const auto larger =
                DiskLargerThanMedium({drives_, drive}, *media, drive == 0 ? "A:" : "B:")) {
            port_.ShowMessage(*larger + ": a save as that medium would leave out the rest.");
            return false;
        }
    }
    // Only a restore has an image to compare with the disk; a save's file may not exist yet.
    if (action != 0 && !CheckMedium(imagePath))
        return false;
    // A boot sector and a device that disagree on the size: the user hears what the image
    // holds, or what part of the device a restore leaves as it is, before agreeing.
    if (const auto warning =
            SizeDisagreementWarning(ReadMediumSizes({drives_, drive}), drive == 0 ? "A:" : "B:",
                                    drives_.DriveDevicePath(drive), state_.DetectedMedia,
                                    action != 0))
        port_.ShowMessage(*warning);
    if (!ConfirmTransfer(action, drive == 0 ? "A:" : "B:", imagePath))
        return false;
    // The action is not looked at here, so a caller that passes askOverwrite for a restore gets
    // the overwrite question about the image it reads from.
    if (!askOverwrite || !FileExistsAt(imagePath))
        return true;
    // The callback is optional, and calling an empty std::function would throw.
    if (beforeOverwrite_)
        beforeOverwrite_(imagePath);
    return ConfirmOverwrite();
}

bool TransferFlow::CheckFileName(const std::string& imagePath) {
    if (!imagePath.empty())
        return true;
    port_.ShowMessage(Say(MessageId::SelectFileName));
    return false;
}

bool TransferFlow::CheckImageFile(int action, const std::string& imagePath) {
    if (action == 0) {
        // The disk is read only when its image can be written afterwards.
        const std::string why = WhyNotWritable(PathFromUtf8(imagePath));
        // An empty reason means the image can be written.
        if (why.empty())
            return true;
        port_.ShowMessage(Say(MessageId::OpenError, {imagePath + "\n" + why}));
        return false;
    }
    Message message;
    if (ImageMediumOf(imagePath, message))
        return true;
    port_.ShowMessage(message);
    return false;
}

bool TransferFlow::CheckMedium(const std::string& imagePath) {
    Message message;
    const std::optional<TImageHeader> header = ImageMediumOf(imagePath, message);
    if (!header) {
        port_.ShowMessage(message);  // changed since it was checked
        return false;
    }
    // The code alone is not enough: with equal codes but 1440 sectors in the image and 2880
    // detected, the restore is refused.
    if (header->MediaCode == state_.DetectedMedia.MediaCode &&
        header->SectorCount == state_.DetectedMedia.SectorCount)
        return true;
    port_.ShowMessage(Say(MessageId::WrongFormat));
    return false;
}

bool TransferFlow::ConfirmTransfer(int action, const std::string& driveText,
                                   const std::string& imagePath) {
    if (action == 0)
        return port_.WarnOkCancel(SaveQuestion(driveText, imagePath));
    // A folder cannot be opened as a file, although the system may let it be opened.
    std::error_code ec;
    // Stays empty for a folder and for an image whose medium cannot be read, so both end in the
    // one OpenError message below.
    std::optional<std::string> mediaName;
    // With ec this overload does not throw; if the path cannot be examined it returns false, and
    // the read below decides.
    if (!std::filesystem::is_directory(PathFromUtf8(imagePath), ec)) {
        // An image of another format names the medium of the disk it holds.
        const formats::ImageFormat* format = ImageFormatOf(imagePath);
        Message unused;
        // A file of no recognised format is read the same way as a PLD image.
        if (format == nullptr || format == &formats::PldFormat()) {
            mediaName = ReadQuestionMediaName(PathFromUtf8(imagePath));
        } else if (const auto header = ImageMediumOf(imagePath, unused)) {
            mediaName = header->MediaNameText();
        }
    }
    if (!mediaName) {
        port_.ShowMessage(Say(MessageId::OpenError, {imagePath}));
        return false;
    }
    return port_.WarnOkCancel(
        RestoreQuestion(imagePath, driveText, Windows1252ToUtf8(*mediaName)));
}

bool TransferFlow::ConfirmOverwrite() {
    return port_.AskYesNo(OverwriteQuestion());
}

TransferResult TransferFlow::Run(int action, int drive, const std::string& imagePath,
                                 const std::string& description, bool checkBadSectors) {
    if (action == 0)
        return SaveDisk(state_, port_, {drives_, drive}, state_.DetectedMedia, imagePath,
                        description);
    return RestoreDisk(state_, port_, {drives_, drive}, state_.DetectedMedia, imagePath,
                       checkBadSectors);
}

TransferOutcome TransferFlow::Execute(const TransferRequest& request,
                                      DescriptionFlow& descriptions) {
    const bool save = request.action == 0;
    // An existing image keeps the last committed description should the save not replace it.
    if (save && request.descriptionShown && IsImageFile(request.imagePath) &&
        WhyNotWritable(PathFromUtf8(request.imagePath)).empty())
        descriptions.Store(request.imagePath, request.description);
    TransferOutcome outcome;
    outcome.engine = Run(request.action, request.drive, request.imagePath, request.description,
                         request.checkBadSectors);
    // Refers into outcome, so it stays valid until the return.
    const TransferResult& result = outcome.engine;
    outcome.done = result.ranToEnd;
    if (!save && request.verifyAfterRestore) {
        // Running to the end is not enough: the outcome must also be Done. If the read-back then
        // returns false after an incomplete restore, verify stays NotRun.
        const bool complete = outcome.done && result.outcome == TransferResult::Outcome::Done;
        if (VerifyAfterRestore(state_, port_, {drives_, request.drive}, request.imagePath,
                               outcome.done)) {
            outcome.verify = VerifyNote::Identical;
            port_.ShowMessage(
                Say(request.drive == 0 ? MessageId::VerifiedA : MessageId::VerifiedB));
        } else if (complete) {
            // CancelRequested tells a read-back the user stopped from one that found a difference
            // or an error.
            outcome.verify = state_.CancelRequested ? VerifyNote::Cancelled : VerifyNote::Failed;
        }
    }
    // A save that ended Done with three entries in sectorsNotDone sets this; a restore with the
    // same entries does not.
    outcome.damageReport = save && result.outcome == TransferResult::Outcome::Done &&
                           !result.sectorsNotDone.empty();
    return outcome;
}

}  // namespace pelidor::app
