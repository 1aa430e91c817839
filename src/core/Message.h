// What the program says to the user, as data: which message it is (a MessageId), the parts
// that vary (a path, a drive, a medium's name) and the English text composed from them. The
// layers below the front ends build messages with Say; a front end decides what a message is
// by its id alone (pelidor-cli: whether --yes may answer it; the window: its default button
// and its translation), never by its text, so a reworded text changes no behaviour.
//
// Every message with an id has one row in kMessageDefinitions: its form and its English text.
// The English texts are exact (blanks and line breaks included), and the window's translation
// catalogue lists the same texts as its source strings (app/EngineTexts.cpp checks each row
// against this table when it compiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelidor {

enum class MessageId : std::uint8_t {
    Untyped,  // a text of its own: shown as it is, never translated, decides nothing

    // Reading and writing image files.
    NotAnImage,
    MemoryError,
    OpenError,  // then the path (and, on a line of its own, the cause)
    ReadError,  // then the path
    WrongFormat,
    DescriptionTooLong,
    DescriptionNotChanged,  // %1 the image, %2 the cause

    // Save and restore.
    TerminateCopyQuestion,
    TerminateRestoreQuestion,
    WriteFileError,  // then the path
    SourceBadSectors,
    DiskOkQuestion,
    WriteProtected,  // asked with Retry and Cancel before a restore writes
    DiskRemoved,
    DiskWriteError,
    TargetBadSectors,
    SavingCaptionA,
    SavingCaptionB,

    // Verify.
    VerifyFailed,  // %1 the number of sectors, %2 what they hit
    VerifyFilesUnknown,
    VerifyCannotRead,  // then the cause

    // The questions before a transfer or a format.
    SaveQuestion,       // %1 the drive, %2 the image
    RestoreQuestion,    // %1 the image, %2 the drive, %3 the medium
    OverwriteQuestion,
    FormatQuestion,     // %1 the drive, %2 the medium

    // Media detection.
    InsertFormattedDisk,  // asked with OK (look again) and Cancel
    DriveProblemOfDevice,  // %1 the drive, %2 its device, %3 the cause
    DriveProblem,          // %1 the drive, %2 the cause
    RescueAsSuggested,     // %1 the medium the drive's size suggests
    SaveAsSuggested,       // %1 the medium the drive's size suggests

    // The rescue's passes, as the transfer window's caption.
    RescuePassTracks,
    RescuePassSectors,
    RescuePassRetry,  // %1 the round, %2 the rounds

    // Format.
    FormatWriteError,
    FormatWriteProtected,
    VirtualFloppyMedium,  // %1 the device, %2 the medium

    // The labels above the list of files.
    DiskFilesLabel,
    ImageFilesLabel,

    // The window's own texts that it shows through the user port.
    SelectFileName,
    VerifiedA,
    VerifiedB,
    FormattedA,
    FormattedB,
    NoImageFile,
    CloseAnywayQuestion,
};

// How a message's text is made from its English text and its arguments.
enum class MessageForm : std::uint8_t {
    Whole,    // the English text alone
    Prefix,   // the English text, then the one argument (a path, a cause) as it is
    Pattern,  // the English text with %1, %2 ... replaced by the arguments
};

struct MessageDefinition {
    MessageId id;
    MessageForm form;
    const char* english;
};

// One row for each MessageId but Untyped, in the order of the enumeration.
inline constexpr MessageDefinition kMessageDefinitions[] = {
    {MessageId::NotAnImage, MessageForm::Whole,
     "This file does not appear to be a correct image file."},
    {MessageId::MemoryError, MessageForm::Whole, "Memory allocation error."},
    {MessageId::OpenError, MessageForm::Prefix, "ERROR opening file  "},
    {MessageId::ReadError, MessageForm::Prefix, "ERROR reading file  "},
    {MessageId::WrongFormat, MessageForm::Whole,
     "Target disk is not the same format as image file."},
    {MessageId::DescriptionTooLong, MessageForm::Whole,
     "The description is longer than 65535 bytes and cannot be stored."},
    {MessageId::DescriptionNotChanged, MessageForm::Pattern,
     "The description of %1 could not be changed (%2). The image file was not changed."},

    {MessageId::TerminateCopyQuestion, MessageForm::Whole, "Terminate Image Copy ?"},
    {MessageId::TerminateRestoreQuestion, MessageForm::Whole, "Terminate Image Restore ?"},
    {MessageId::WriteFileError, MessageForm::Prefix, "ERROR writing file  "},
    {MessageId::SourceBadSectors, MessageForm::Whole,
     "SOURCE DISK CONTAINED BAD SECTOR/S.\n"
     "If these developed after the files were written to\n"
     "this disk, then the files (and Image) may be corrupted!"},
    {MessageId::DiskOkQuestion, MessageForm::Whole, "Disk OK, Continue with Restore ?"},
    {MessageId::WriteProtected, MessageForm::Whole, "Disk is write protected."},
    {MessageId::DiskRemoved, MessageForm::Whole,
     "The disk was removed from the drive. The image file was not written."},
    {MessageId::DiskWriteError, MessageForm::Whole, "ERROR writing to disk."},
    {MessageId::TargetBadSectors, MessageForm::Whole,
     "DISK CONTAINS BAD SECTOR/S, RESTORE ABORTED."},
    {MessageId::SavingCaptionA, MessageForm::Whole, "Saving Image of DRIVE A: to File."},
    {MessageId::SavingCaptionB, MessageForm::Whole, "Saving Image of DRIVE B: to File."},

    {MessageId::VerifyFailed, MessageForm::Pattern,
     "VERIFY FAILED: %1 sector/s on the disk differ from the image file.\n\n%2"},
    {MessageId::VerifyFilesUnknown, MessageForm::Whole,
     "The image holds no FAT12 file system that names them."},
    {MessageId::VerifyCannotRead, MessageForm::Prefix, "The disk could not be verified: "},

    {MessageId::SaveQuestion, MessageForm::Pattern,
     "THIS WILL SAVE AN IMAGE OF DRIVE %1 to the file \n\n%2"},
    {MessageId::RestoreQuestion, MessageForm::Pattern,
     "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n%1   TO DRIVE %2\n\nDisk drive should "
     "contain a %3\n\nWARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST."},
    {MessageId::OverwriteQuestion, MessageForm::Whole,
     "A file with this name already exists\nDo you wish to over write it ?\n"},
    {MessageId::FormatQuestion, MessageForm::Pattern,
     "THIS WILL FORMAT THE DISK IN DRIVE %1 AS A %2.\nWARNING: ANY EXISTING DATA ON THIS DISK "
     "WILL BE LOST."},

    {MessageId::InsertFormattedDisk, MessageForm::Whole,
     "Please put a Formatted disk in selected drive."},
    {MessageId::DriveProblemOfDevice, MessageForm::Pattern, "Cannot use drive %1 (%2): %3."},
    {MessageId::DriveProblem, MessageForm::Pattern, "Cannot use drive %1: %2."},
    {MessageId::RescueAsSuggested, MessageForm::Pattern,
     "The boot sector does not say which medium this disk is; the drive's size is that of a "
     "%1. Rescue it as a %1 ?"},
    {MessageId::SaveAsSuggested, MessageForm::Pattern,
     "The boot sector does not say which medium this disk is; the drive's size is that of a "
     "%1. Save it as a %1 ?"},

    {MessageId::RescuePassTracks, MessageForm::Whole, "Rescue pass 1 of 3: whole tracks"},
    {MessageId::RescuePassSectors, MessageForm::Whole, "Rescue pass 2 of 3: sector by sector"},
    {MessageId::RescuePassRetry, MessageForm::Pattern, "Rescue pass 3 of 3: retry %1 of %2"},

    {MessageId::FormatWriteError, MessageForm::Whole, "ERROR writing to disk."},
    {MessageId::FormatWriteProtected, MessageForm::Whole,
     "The disk is write protected. Nothing was changed."},
    {MessageId::VirtualFloppyMedium, MessageForm::Pattern,
     "The virtual floppy %1 is not a %2: it can only be formatted as the medium of its own "
     "size."},

    {MessageId::DiskFilesLabel, MessageForm::Whole, "Disk Files..."},
    {MessageId::ImageFilesLabel, MessageForm::Whole, "Image Files..."},

    {MessageId::SelectFileName, MessageForm::Whole, "Please select a file name first."},
    {MessageId::VerifiedA, MessageForm::Whole, "Drive A: restored, verified: identical."},
    {MessageId::VerifiedB, MessageForm::Whole, "Drive B: restored, verified: identical."},
    {MessageId::FormattedA, MessageForm::Whole, "The disk in drive A: has been formatted."},
    {MessageId::FormattedB, MessageForm::Whole, "The disk in drive B: has been formatted."},
    {MessageId::NoImageFile, MessageForm::Whole, "Image file does not exist."},
    {MessageId::CloseAnywayQuestion, MessageForm::Whole,
     "The description typed in the memo has not been stored.\nClose anyway and lose it ?"},
};

namespace message_detail {
constexpr bool RowsFollowTheIds() {
    for (std::size_t i = 0; i < std::size(kMessageDefinitions); ++i)
        if (static_cast<std::size_t>(kMessageDefinitions[i].id) != i + 1)
            return false;
    return static_cast<std::size_t>(MessageId::CloseAnywayQuestion) ==
           std::size(kMessageDefinitions);
}
static_assert(RowsFollowTheIds(), "kMessageDefinitions needs one row per MessageId, in order");
}  // namespace message_detail

// The row of `id` (not Untyped).
constexpr const MessageDefinition& DefinitionOf(MessageId id) {
    return kMessageDefinitions[static_cast<std::size_t>(id) - 1];
}
// The English text of `id` as the table holds it (for Prefix the part before the argument, for
// Pattern with its %1 ...).
constexpr const char* EnglishOf(MessageId id) {
    return DefinitionOf(id).english;
}

struct Message {
    MessageId id = MessageId::Untyped;
    std::vector<std::string> args;  // the parts that vary, %1 first
    std::string text;               // what is shown in English

    Message() = default;
    // A text of its own (MessageId::Untyped), so that code that has only a text can say it.
    Message(std::string untyped) : text(std::move(untyped)) {}  // NOLINT: implicit on purpose
    Message(const char* untyped) : text(untyped) {}             // NOLINT: implicit on purpose
};

// The message `id` with `args`, its text composed from its English text: Whole ignores the
// arguments; Prefix appends the first; Pattern replaces each %N by the Nth argument in one
// pass (an argument that holds "%1" itself, as a path may, is put in as it is).
Message Say(MessageId id, std::vector<std::string> args = {});

// `messages` said as one: a single message as it is (its id kept), several as one untyped
// text with a line each, none as an empty untyped message.
Message JoinLines(const std::vector<Message>& messages);

// `pattern` with each %N (N 1 to 9) replaced by args[N-1] in one pass; a %N without an
// argument stays as it is.
std::string FillPattern(const std::string& pattern, const std::vector<std::string>& args);

}  // namespace pelidor
