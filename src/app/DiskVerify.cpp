/*
 * Compares a disk with an image file without writing to either, and tells the user the result
 * through the port. The checks run from cheapest to dearest: the image is read, then the disk's
 * medium is found, then the media codes and the disk's size are compared, and a refusal at one of
 * these steps ends the run as NotCompared. Only then are the flags in the shared TransferState
 * reset, the transfer window shown and the engine run, whose outcome becomes one message and one
 * result.
 */
#include "app/DiskVerify.h"

#include <QCoreApplication>

#include "image/ImageFile.h"
#include "engine/MediaDetection.h"
#include "engine/VerifyEngine.h"

namespace pelidor::app {
namespace {

// Index 0 is A:, and every other index reads as B:.
std::string DriveText(platform::Drive drive) {
    return drive.index == 0 ? "A:" : "B:";
}

// The window's own words (the engines' are translated by the user port).
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(DiskVerify)
};

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QString DiskSameText(const QString& driveText, std::uint32_t sectors, const QString& imagePath) {
    return Texts::tr("The disk in drive %1 holds exactly the %2 sectors of %3.")
        .arg(driveText)
        .arg(sectors)
        .arg(imagePath);
}

DiskVerifyResult VerifyDiskAgainstImage(TransferState& state, UserPort& port,
                                        platform::Drive drive, const std::string& imagePath) {
    // The image goes first so that an unusable file is refused before the drive is asked anything.
    Message why;
    const std::optional<ImageToCompare> image = ReadImageToCompare(imagePath, why);
    if (!image) {
        port.ShowMessage(why);
        return DiskVerifyResult::NotCompared;
    }
    const MediaEntry* disk = MediumToCompare(state, port, drive);
    if (disk == nullptr) {
        return DiskVerifyResult::NotCompared;
    }
    // Sectors of two different media do not line up one to one, so a differing media code ends the
    // run before the size check and the compare.
    if (disk->MediaCode != image->mediaCode) {
        port.ShowMessage(Say(MessageId::WrongFormat));
        return DiskVerifyResult::NotCompared;
    }
    // A compare as a medium smaller than the disk would call a disk alike whose last sectors
    // nobody compared.
    if (const auto larger = DiskLargerThanMedium(drive, *disk, DriveText(drive))) {
        port.ShowMessage(
            Texts::tr("%1: the image cannot be compared with the whole disk.").arg(FromUtf8(*larger))
                .toStdString());
        return DiskVerifyResult::NotCompared;
    }

    // Both flags are reset before the window appears: a cancel left over from an earlier transfer
    // would otherwise still be set when this compare starts. The refusals above leave them
    // untouched.
    state.CancelRequested = false;
    state.TransferFinished = false;
    port.ShowTransferWindow();
    const VerifyResult result = VerifyDisk(state, port, drive, image->sectors);
    state.TransferFinished = true;

    // The sectors are one run of bytes, so their number is the length divided by the sector size.
    const auto total = static_cast<std::uint32_t>(image->sectors.size() / kSectorSize);
    // Sectors the image itself does not hold are compared as the bytes it has in their place;
    // said first, so that a difference there is no surprise.
    const std::string notHeld =
        image->notHeld.empty()
            ? std::string()
            : Texts::tr("%1 sector/s of the image were never read from their disk; they were "
                 "compared as what the image holds in their place.\n\n")
                  .arg(image->notHeld.size())
                  .toStdString();
    // CannotOpen and Cancelled return here, so the note about sectors not held goes only with a
    // compare that reached a verdict. A removed disk goes on to the verdict too.
    switch (result.outcome) {
        case VerifyOutcome::CannotOpen:
            port.ShowMessage(Say(MessageId::VerifyCannotRead, {result.error.message}));
            return DiskVerifyResult::NotCompared;
        case VerifyOutcome::Cancelled:
            port.ShowMessage(Texts::tr("The verify was cancelled after %1 of %2 sectors; %3 of them "
                                "differed from the image.")
                                 .arg(result.compared)
                                 .arg(total)
                                 .arg(result.Mismatches().size())
                                 .toStdString());
            return DiskVerifyResult::Cancelled;
        case VerifyOutcome::Compared:
        case VerifyOutcome::DiskRemoved:
            break;
    }
    if (result.Same()) {
        port.ShowMessage(
            notHeld +
            DiskSameText(FromUtf8(DriveText(drive)), total, FromUtf8(imagePath)).toStdString());
        return DiskVerifyResult::Same;
    }
    // The parts are joined in reading order: sectors the image lacks, then the removal of the
    // disk, then the list of differences. The first two are empty strings when they do not apply.
    port.ShowMessage(notHeld +
                     (result.outcome == VerifyOutcome::DiskRemoved
                          ? Texts::tr("The disk was removed from the drive: the sectors from there on "
                               "are counted as unreadable.\n\n")
                                .toStdString()
                          : std::string()) +
                     VerifyFailedText(result, image->sectors));
    return DiskVerifyResult::Differs;
}

}  // namespace pelidor::app
