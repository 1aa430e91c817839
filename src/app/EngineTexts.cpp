// The texts of the Qt-free layers that reach the window through the user port, marked for
// lupdate in the context "pelidor". A row with a constant is checked against it when this file
// compiles, so a reworded constant cannot leave its catalogue entry behind; the texts those
// layers compose are listed as patterns and checked by the translation tests against the
// routines that compose them. A new constant shown to the user needs a row here (a test lists
// the constants of those layers and looks for each name in this file).
#include <QCoreApplication>
#include <iterator>

#include "app/Translation.h"
#include "image/Description.h"
#include "image/ImageFile.h"
#include "listing/DriveListing.h"
#include "listing/ImageListing.h"
#include "transfer/FormatDisk.h"
#include "transfer/MediaDetection.h"
#include "transfer/TransferEngines.h"
#include "transfer/VerifyEngine.h"

namespace pelidor::app {

namespace {

using enum EngineTextUse;

constexpr EngineText kEngineTexts[] = {
    // image/ImageFile.h
    {Whole, kNotAnImageMessage,
     QT_TRANSLATE_NOOP("pelidor", "This file does not appear to be a correct image file.")},
    {Whole, kMemoryErrorMessage, QT_TRANSLATE_NOOP("pelidor", "Memory allocation error.")},
    {Prefix, kOpenErrorPrefix, QT_TRANSLATE_NOOP("pelidor", "ERROR opening file  ")},
    {Prefix, kReadErrorPrefix, QT_TRANSLATE_NOOP("pelidor", "ERROR reading file  ")},
    {Whole, kWrongFormatMessage,
     QT_TRANSLATE_NOOP("pelidor", "Target disk is not the same format as image file.")},
    // image/Description.h, Description.cpp
    {Whole, kDescriptionTooLongMessage,
     QT_TRANSLATE_NOOP("pelidor",
                       "The description is longer than 65535 bytes and cannot be stored.")},
    {Pattern, nullptr,
     QT_TRANSLATE_NOOP("pelidor",
                       "The description of %1 could not be changed (%2). The image "
                       "file was not changed.")},
    // transfer/TransferEngines.h, SaveEngine.cpp
    {Whole, kTerminateCopyQuestion, QT_TRANSLATE_NOOP("pelidor", "Terminate Image Copy ?")},
    {Whole, kTerminateRestoreQuestion, QT_TRANSLATE_NOOP("pelidor", "Terminate Image Restore ?")},
    {Prefix, kWriteFileErrorPrefix, QT_TRANSLATE_NOOP("pelidor", "ERROR writing file  ")},
    {Whole, kSourceBadSectorsMessage,
     QT_TRANSLATE_NOOP("pelidor",
                       "SOURCE DISK CONTAINED BAD SECTOR/S.\n"
                       "If these developed after the files were written to\n"
                       "this disk, then the files (and Image) may be corrupted!")},
    {Whole, kDiskOkQuestion, QT_TRANSLATE_NOOP("pelidor", "Disk OK, Continue with Restore ?")},
    {Whole, kWriteProtectedWarning, QT_TRANSLATE_NOOP("pelidor", "Disk is write protected.")},
    {Whole, kDiskRemovedMessage,
     QT_TRANSLATE_NOOP("pelidor",
                       "The disk was removed from the drive. The image file was not written.")},
    {Whole, kDiskWriteErrorMessage, QT_TRANSLATE_NOOP("pelidor", "ERROR writing to disk.")},
    {Whole, kTargetBadSectorsMessage,
     QT_TRANSLATE_NOOP("pelidor", "DISK CONTAINS BAD SECTOR/S, RESTORE ABORTED.")},
    {Whole, nullptr, QT_TRANSLATE_NOOP("pelidor", "Saving Image of DRIVE A: to File.")},
    {Whole, nullptr, QT_TRANSLATE_NOOP("pelidor", "Saving Image of DRIVE B: to File.")},
    // transfer/VerifyEngine.h
    {Pattern, kVerifyFailedMessage,
     QT_TRANSLATE_NOOP("pelidor",
                       "VERIFY FAILED: %1 sector/s on the disk differ from the image file.\n\n%2")},
    {Whole, kVerifyFilesUnknown,
     QT_TRANSLATE_NOOP("pelidor", "The image holds no FAT12 file system that names them.")},
    {Prefix, kVerifyCannotReadPrefix,
     QT_TRANSLATE_NOOP("pelidor", "The disk could not be verified: ")},
    // transfer/Questions.cpp
    {Pattern, nullptr,
     QT_TRANSLATE_NOOP("pelidor", "THIS WILL SAVE AN IMAGE OF DRIVE %1 to the file \n\n%2")},
    {Pattern, nullptr,
     QT_TRANSLATE_NOOP("pelidor",
                       "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n%1   TO "
                       "DRIVE %2\n\nDisk drive should contain a %3\n\nWARNING: ANY "
                       "EXISTING DATA ON THIS DISK WILL BE LOST.")},
    {Whole, nullptr,
     QT_TRANSLATE_NOOP("pelidor",
                       "A file with this name already exists\nDo you wish to over write it ?\n")},
    {Pattern, nullptr,
     QT_TRANSLATE_NOOP("pelidor",
                       "THIS WILL FORMAT THE DISK IN DRIVE %1 AS A %2.\nWARNING: ANY EXISTING "
                       "DATA ON THIS DISK WILL BE LOST.")},
    // transfer/MediaDetection.h, MediaDetection.cpp
    {Whole, kInsertFormattedDisk,
     QT_TRANSLATE_NOOP("pelidor", "Please put a Formatted disk in selected drive.")},
    {Pattern, nullptr, QT_TRANSLATE_NOOP("pelidor", "Cannot use drive %1 (%2): %3.")},
    {Pattern, nullptr, QT_TRANSLATE_NOOP("pelidor", "Cannot use drive %1: %2.")},
    {Pattern, nullptr,
     QT_TRANSLATE_NOOP("pelidor",
                       "The boot sector does not say which medium this disk is; the drive's "
                       "size is that of a %1. Rescue it as a %1 ?")},
    // transfer/RescueEngine.cpp: the transfer window's caption during a rescue
    {Whole, nullptr, QT_TRANSLATE_NOOP("pelidor", "Rescue pass 1 of 3: whole tracks")},
    {Whole, nullptr, QT_TRANSLATE_NOOP("pelidor", "Rescue pass 2 of 3: sector by sector")},
    {Pattern, nullptr, QT_TRANSLATE_NOOP("pelidor", "Rescue pass 3 of 3: retry %1 of %2")},
    // transfer/FormatDisk.h, FormatDisk.cpp
    {Whole, kFormatWriteErrorMessage, QT_TRANSLATE_NOOP("pelidor", "ERROR writing to disk.")},
    {Whole, kFormatWriteProtectedMessage,
     QT_TRANSLATE_NOOP("pelidor", "The disk is write protected. Nothing was changed.")},
    {Pattern, nullptr,
     QT_TRANSLATE_NOOP("pelidor",
                       "The virtual floppy %1 is not a %2: it can only be formatted "
                       "as the medium of its own size.")},
    // listing/DriveListing.h, ImageListing.h
    {Whole, kDiskFilesLabel, QT_TRANSLATE_NOOP("pelidor", "Disk Files...")},
    {Whole, kImageFilesLabel, QT_TRANSLATE_NOOP("pelidor", "Image Files...")},
};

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

// The index of the first row whose source differs from its constant, or -1.
constexpr int FirstRowUnlikeItsConstant() {
    for (std::size_t i = 0; i < std::size(kEngineTexts); ++i)
        if (kEngineTexts[i].constant != nullptr &&
            !SameText(kEngineTexts[i].constant, kEngineTexts[i].source))
            return static_cast<int>(i);
    return -1;
}
static_assert(FirstRowUnlikeItsConstant() == -1,
              "a row of kEngineTexts no longer has its constant's text: copy the new text");

}  // namespace

std::span<const EngineText> EngineTexts() {
    return kEngineTexts;
}

}  // namespace pelidor::app
