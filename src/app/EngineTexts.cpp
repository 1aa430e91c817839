// The English text of every message id the window translates, marked for lupdate in the
// context "pelidor" (the Qt-free layers cannot mark their own). Each row is checked against
// core/Message.h when this file compiles, so a reworded message cannot leave its catalogue
// entry behind, and every id has a row here unless it is listed among those the window never
// shows. A text constant of those layers that is no message's English text needs a row among
// the constants never shown (a test lists the constants and looks for each name here).
#include <QCoreApplication>
#include <iterator>

#include "app/Translation.h"
#include "image/Description.h"
#include "image/ImageFile.h"
#include "listing/DriveListing.h"
#include "listing/ImageListing.h"
#include "engine/FormatDisk.h"
#include "engine/MediaDetection.h"
#include "engine/TransferEngines.h"
#include "engine/VerifyEngine.h"

namespace pelidor::app {

namespace {

constexpr EngineText kEngineTexts[] = {
    // image/ImageFile.h
    {MessageId::NotAnImage,
     QT_TRANSLATE_NOOP("pelidor", "This file does not appear to be a correct image file.")},
    {MessageId::MemoryError,
     QT_TRANSLATE_NOOP("pelidor", "Memory allocation error.")},
    {MessageId::OpenError,
     QT_TRANSLATE_NOOP("pelidor", "ERROR opening file  ")},
    {MessageId::ReadError,
     QT_TRANSLATE_NOOP("pelidor", "ERROR reading file  ")},
    {MessageId::WrongFormat,
     QT_TRANSLATE_NOOP("pelidor", "Target disk is not the same format as image file.")},
    // image/Description.h, Description.cpp
    {MessageId::DescriptionTooLong,
     QT_TRANSLATE_NOOP("pelidor",
                       "The description is longer than 65535 bytes and cannot be stored.")},
    {MessageId::DescriptionNotChanged,
     QT_TRANSLATE_NOOP("pelidor",
                       "The description of %1 could not be changed (%2). The image "
                       "file was not changed.")},
    // engine/TransferEngines.h, SaveEngine.cpp
    {MessageId::TerminateCopyQuestion,
     QT_TRANSLATE_NOOP("pelidor", "Terminate Image Copy ?")},
    {MessageId::TerminateRestoreQuestion,
     QT_TRANSLATE_NOOP("pelidor", "Terminate Image Restore ?")},
    {MessageId::WriteFileError,
     QT_TRANSLATE_NOOP("pelidor", "ERROR writing file  ")},
    {MessageId::SourceBadSectors,
     QT_TRANSLATE_NOOP("pelidor",
                       "SOURCE DISK CONTAINED BAD SECTOR/S.\n"
                       "If these developed after the files were written to\n"
                       "this disk, then the files (and Image) may be corrupted!")},
    {MessageId::DiskOkQuestion,
     QT_TRANSLATE_NOOP("pelidor", "Disk OK, Continue with Restore ?")},
    {MessageId::WriteProtected,
     QT_TRANSLATE_NOOP("pelidor", "Disk is write protected.")},
    {MessageId::DiskRemoved,
     QT_TRANSLATE_NOOP("pelidor",
                       "The disk was removed from the drive. The image file was not written.")},
    {MessageId::DiskWriteError,
     QT_TRANSLATE_NOOP("pelidor", "ERROR writing to disk.")},
    {MessageId::TargetBadSectors,
     QT_TRANSLATE_NOOP("pelidor", "DISK CONTAINS BAD SECTOR/S, RESTORE ABORTED.")},
    {MessageId::SavingCaptionA,
     QT_TRANSLATE_NOOP("pelidor", "Saving Image of DRIVE A: to File.")},
    {MessageId::SavingCaptionB,
     QT_TRANSLATE_NOOP("pelidor", "Saving Image of DRIVE B: to File.")},
    // engine/VerifyEngine.h
    {MessageId::VerifyFailed,
     QT_TRANSLATE_NOOP("pelidor",
                       "VERIFY FAILED: %1 sector/s on the disk differ from the image file.\n\n%2")},
    {MessageId::VerifyFilesUnknown,
     QT_TRANSLATE_NOOP("pelidor", "The image holds no FAT12 file system that names them.")},
    {MessageId::VerifyCannotRead,
     QT_TRANSLATE_NOOP("pelidor", "The disk could not be verified: ")},
    // engine/Questions.cpp
    {MessageId::SaveQuestion,
     QT_TRANSLATE_NOOP("pelidor", "THIS WILL SAVE AN IMAGE OF DRIVE %1 to the file \n\n%2")},
    {MessageId::RestoreQuestion,
     QT_TRANSLATE_NOOP("pelidor",
                       "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n%1   TO "
                       "DRIVE %2\n\nDisk drive should contain a %3\n\nWARNING: ANY "
                       "EXISTING DATA ON THIS DISK WILL BE LOST.")},
    {MessageId::OverwriteQuestion,
     QT_TRANSLATE_NOOP("pelidor",
                       "A file with this name already exists\nDo you wish to over write it ?\n")},
    {MessageId::FormatQuestion,
     QT_TRANSLATE_NOOP("pelidor",
                       "THIS WILL FORMAT THE DISK IN DRIVE %1 AS A %2.\nWARNING: ANY EXISTING "
                       "DATA ON THIS DISK WILL BE LOST.")},
    // engine/MediaDetection.h, MediaDetection.cpp
    {MessageId::InsertFormattedDisk,
     QT_TRANSLATE_NOOP("pelidor", "Please put a Formatted disk in selected drive.")},
    {MessageId::DriveProblemOfDevice,
     QT_TRANSLATE_NOOP("pelidor", "Cannot use drive %1 (%2): %3.")},
    {MessageId::DriveProblem,
     QT_TRANSLATE_NOOP("pelidor", "Cannot use drive %1: %2.")},
    {MessageId::RescueAsSuggested,
     QT_TRANSLATE_NOOP("pelidor",
                       "The boot sector does not say which medium this disk is; the drive's "
                       "size is that of a %1. Rescue it as a %1 ?")},
    // engine/RescueEngine.cpp: the transfer window's caption during a rescue
    {MessageId::RescuePassTracks,
     QT_TRANSLATE_NOOP("pelidor", "Rescue pass 1 of 3: whole tracks")},
    {MessageId::RescuePassSectors,
     QT_TRANSLATE_NOOP("pelidor", "Rescue pass 2 of 3: sector by sector")},
    {MessageId::RescuePassRetry,
     QT_TRANSLATE_NOOP("pelidor", "Rescue pass 3 of 3: retry %1 of %2")},
    // engine/FormatDisk.h, FormatDisk.cpp
    {MessageId::FormatWriteError,
     QT_TRANSLATE_NOOP("pelidor", "ERROR writing to disk.")},
    {MessageId::FormatWriteProtected,
     QT_TRANSLATE_NOOP("pelidor", "The disk is write protected. Nothing was changed.")},
    {MessageId::VirtualFloppyMedium,
     QT_TRANSLATE_NOOP("pelidor",
                       "The virtual floppy %1 is not a %2: it can only be formatted "
                       "as the medium of its own size.")},
    // listing/DriveListing.h, ImageListing.h
    {MessageId::DiskFilesLabel,
     QT_TRANSLATE_NOOP("pelidor", "Disk Files...")},
    {MessageId::ImageFilesLabel,
     QT_TRANSLATE_NOOP("pelidor", "Image Files...")},
    // The window's own texts shown through the port (TransferFlow, FormatFlow, TForm1).
    {MessageId::SelectFileName, QT_TRANSLATE_NOOP("pelidor", "Please select a file name first.")},
    {MessageId::VerifiedA,
     QT_TRANSLATE_NOOP("pelidor", "Drive A: restored, verified: identical.")},
    {MessageId::VerifiedB,
     QT_TRANSLATE_NOOP("pelidor", "Drive B: restored, verified: identical.")},
    {MessageId::FormattedA,
     QT_TRANSLATE_NOOP("pelidor", "The disk in drive A: has been formatted.")},
    {MessageId::FormattedB,
     QT_TRANSLATE_NOOP("pelidor", "The disk in drive B: has been formatted.")},
    {MessageId::NoImageFile, QT_TRANSLATE_NOOP("pelidor", "Image file does not exist.")},
    {MessageId::CloseAnywayQuestion,
     QT_TRANSLATE_NOOP("pelidor", "The description typed in the memo has not been "
                                  "stored.\nClose anyway and lose it ?")},
};

// The ids the window never shows: only pelidor-cli asks whether to save a disk as the medium
// its size suggests (the window saves only what its boot sector names).
constexpr MessageId kNotShownIds[] = {MessageId::SaveAsSuggested};

// Constants of those layers that are never shown as texts of their own: a file name, and the
// folder marks that belong to a listing's lines (the lines are the disk's contents and stay
// as they are).
[[maybe_unused]] constexpr const char* kNotShownConstants[] = {
    kDriveFolderSuffix, kImageFolderSuffix};

constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The index of the first row whose source is not its id's English text, or -1.
constexpr int FirstRowUnlikeItsMessage() {
    for (std::size_t i = 0; i < std::size(kEngineTexts); ++i)
        if (!SameText(EnglishOf(kEngineTexts[i].id), kEngineTexts[i].source))
            return static_cast<int>(i);
    return -1;
}
static_assert(FirstRowUnlikeItsMessage() == -1,
              "a row of kEngineTexts no longer has its message's English text: copy the new text");

// The first id (after Untyped) with neither a row nor a place in kNotShownIds, or Untyped.
constexpr MessageId FirstIdWithoutARow() {
    for (const MessageDefinition& d : kMessageDefinitions) {
        bool listed = false;
        for (const EngineText& row : kEngineTexts) listed = listed || row.id == d.id;
        for (MessageId id : kNotShownIds) listed = listed || id == d.id;
        if (!listed)
            return d.id;
    }
    return MessageId::Untyped;
}
static_assert(FirstIdWithoutARow() == MessageId::Untyped,
              "a message id has no row in kEngineTexts: add its English text");

}  // namespace

std::span<const EngineText> EngineTexts() {
    return kEngineTexts;
}

}  // namespace pelidor::app
