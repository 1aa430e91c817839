// pelidor-cli save DRIVE IMAGE and pelidor-cli restore IMAGE DRIVE: the window's transfers,
// with the questions asked on the terminal and the unreadable sectors listed.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "cli/BatchSave.h"
#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DfxmlOut.h"
#include "cli/ImageArgument.h"
#include "cli/DriveArgument.h"
#include "cli/SaveMedium.h"
#include "cli/VerifySupport.h"
#include "image/ImageFile.h"
#include "engine/FilesHit.h"
#include "engine/MediaDetection.h"
#include "engine/MediumChoice.h"
#include "engine/Questions.h"
#include "engine/TransferEngines.h"

namespace pelidor::cli {
namespace {

struct TransferOptions {
    std::string drive;
    std::string image;
    std::string description;
    std::string media;  // --media: the medium, when the boot sector cannot say
    bool force = false;
    bool yes = false;
    bool check = false;
    bool verify = false;
    bool batch = false;
    std::string log;
    unsigned start = 0;  // --start: a batch's first counter
    bool record = false;     // save --record: IMAGE.dfxml beside the image
    bool noRecord = false;   // save --batch --no-record
    std::optional<std::string> note;  // --note: the operator's note in the record
};

// Lists the sectors of the last transfer that failed on standard error; the exit status.
int ReportBadSectors(const TransferState& state) {
    if (state.BadSectors.empty()) {
        return kExitDone;
    }
    for (std::uint32_t s : state.BadSectors) {
        std::cerr << SectorLocationText(s, state.DetectedMedia.MediaCode) << '\n';
    }
    return kExitBadSectors;
}

// `sectors` and `more` in one ascending list, each sector once.
void MergeSectors(std::vector<std::uint32_t>& sectors, const std::vector<std::uint32_t>& more) {
    sectors.insert(sectors.end(), more.begin(), more.end());
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
}

// Resolves DRIVE and finds the medium of the disk to save in it (ChooseSaveMedium). nullptr
// once the user has been told why not.
std::unique_ptr<DriveSelection> SelectDrive(const std::string& drive, TransferState& state,
                                            CliPort& port, const std::string& saveMedia,
                                            bool force) {
    std::string error;
    auto selection = ResolveDriveArgument(drive, &error);
    if (!selection) {
        PrintMessage(error);
        return nullptr;
    }
    if (!ChooseSaveMedium(saveMedia, *selection, state, port, force)) {
        return nullptr;
    }
    return selection;
}

// A disk whose boot sector and device differ in size is saved as the medium detection gives
// (the device's own when it is a medium's size), and restored over that much of the device:
// the user hears what the image holds, or that the rest of the device is left as it is (and
// may notice a device named by mistake).
void WarnOfSizeDisagreement(const DriveSelection& selection, const TImageHeader& media,
                            const MediumSizes& sizes, bool restoring = false) {
    if (const auto warning = SizeDisagreementWarning(sizes, selection.label(), selection.device(),
                                                     media, restoring)) {
        PrintMessage(*warning);
    }
}

int RunSave(const TransferOptions& o) {
    // The description is stored as the window stores it; one it cannot hold is refused before
    // the disk is touched.
    std::string message;
    const std::optional<std::string> description = DescriptionFromUtf8(o.description, message);
    if (!description) {
        PrintMessage(message);
        return kExitFailed;
    }
    TransferState state;
    // --force answers the overwrite question alone: a medium the drive's size only suggests
    // is still the user's to confirm.
    CliPort port(false);
    const auto selection = SelectDrive(o.drive, state, port, o.media, o.force);
    if (!selection) {
        return kExitFailed;
    }
    WarnOfSizeDisagreement(*selection, state.DetectedMedia, ReadMediumSizes(selection->drive()));
    std::error_code ec;
    if (std::filesystem::exists(o.image, ec) && !std::filesystem::is_directory(o.image, ec) &&
        !CliPort(o.force).AskYesNo(OverwriteQuestion())) {
        return kExitFailed;
    }
    const std::string startTime = o.record ? NowUtc() : std::string();
    const TransferResult saved =
        SaveDisk(state, port, selection->drive(), state.DetectedMedia, o.image, *description);
    port.FinishProgress();
    if (saved.outcome == TransferResult::Outcome::Cancelled) {
        PrintMessage("The save was cancelled; no file was written.");
        return kExitFailed;
    }
    if (saved.outcome != TransferResult::Outcome::Done) {
        return kExitFailed;
    }
    std::cout << state.DetectedMedia.MediaNameText() << ": " << state.DetectedMedia.SectorCount
              << " sectors saved to " << TerminalText(o.image) << ", " << state.BadSectors.size()
              << " unreadable\n";
    const int status = ReportBadSectors(state);
    PrintFilesHit(std::cerr, DescribeFilesHitInImage(o.image, state.BadSectors));
    if (o.record) {
        const AcquisitionRecord record{.command = "save",
                                       .image = o.image,
                                       .startTime = startTime,
                                       .drive = o.drive,
                                       .device = selection->device(),
                                       .medium = state.DetectedMedia.MediaNameText(),
                                       .note = o.note};
        if (!WriteAcquisitionRecord(record, state.BadSectors) && status == kExitDone) {
            return kExitFailed;
        }
    }
    return status;
}

// "a 1.44MB 3.5 Disk of 2880 sectors", for a message that names two media.
std::string MediumText(const TImageHeader& media) {
    return "a " + media.MediaNameText() + " of " + std::to_string(media.SectorCount) +
           (media.SectorCount == 1 ? " sector" : " sectors");
}

// Whether the disk in `selection` can be written: the device opens for writing (not busy,
// not gone) and a write of nothing is not refused as write-protected. Nothing is written; the
// device stays open for the restore. false once the user has been told why not.
bool DiskCanBeWritten(const DriveSelection& selection) {
    const platform::Drive drive = selection.drive();
    platform::OsError error;
    const auto raw = selection.OpenForWritingKept(&error);
    if (!raw) {
        PrintMessage(DriveProblemText(drive, error));
        return false;
    }
    const std::uint8_t nothing = 0;
    if (raw->Write(&nothing, 0) < 0 &&
        raw->LastError().kind == platform::OsErrorKind::kWriteProtected) {
        PrintMessage(kWriteProtectedWarning);
        return false;
    }
    return true;
}

// Restore checks everything it can before it asks: the target's medium, the image (its
// medium against the disk's, then its validity), whether the disk can be written. Only then
// is "THIS WILL WRITE ..." asked.
int RunRestore(const TransferOptions& o) {
    TransferState state;
    CliPort port(o.yes);
    std::string error;
    const auto selection = ResolveDriveArgument(o.drive, &error);
    if (!selection) {
        PrintMessage(error);
        return kExitFailed;
    }
    if (!ChooseRestoreMedium(o.media, *selection, state, port)) {
        return kExitFailed;
    }
    // The image is opened and read once: its medium is named in the question, and it is
    // checked and then written from what was read.
    OpenedImage opened = OpenImage(o.image);
    std::optional<std::string> mediaName;
    std::optional<formats::DiskImage> disk;
    if (opened.kind == ImageKind::ImageFile) {
        if (opened.file.status != ImageReadStatus::CannotOpen &&
            opened.file.status != ImageReadStatus::NotAFile) {
            mediaName = QuestionMediaName(opened.file.head);
        }
    } else if ((disk = ReadDiskOrSay(std::move(opened.file), o.image))) {
        mediaName = disk->Medium()->MediaName;
    } else {
        return kExitFailed;
    }
    if (!mediaName) {
        PrintMessage(kOpenErrorPrefix + o.image);
        return kExitFailed;
    }
    RestoreSource source;
    try {
        source = disk ? OpenRestoreSource(state.DetectedMedia, *disk, o.image)
                      : OpenRestoreSource(state.DetectedMedia, std::move(opened.file), o.image);
    } catch (const std::bad_alloc&) {
        source.problem = Say(MessageId::MemoryError);
    }
    disk.reset();
    if (const Message& problem = source.problem; !source.reader) {
        PrintMessage(problem.id != MessageId::WrongFormat
                         ? problem.text
                         : problem.text + " The disk in " + selection->label() + " is " +
                               MediumText(state.DetectedMedia) + "; " + o.image + " holds " +
                               MediumText(source.found) + ".");
        return kExitFailed;
    }
    // Read through the device detection opened, before the write check closes it.
    const MediumSizes sizes = ReadMediumSizes(selection->drive());
    if (!DiskCanBeWritten(*selection)) {
        return kExitFailed;
    }
    WarnOfSizeDisagreement(*selection, state.DetectedMedia, sizes, true);
    if (!port.WarnOkCancel(RestoreQuestion(o.image, selection->label(), *mediaName))) {
        return kExitFailed;
    }
    const TransferResult restored =
        RestoreDisk(state, port, selection->drive(), *source.reader, o.image, o.check);
    port.FinishProgress();
    if (!restored.ranToEnd) {
        return kExitFailed;
    }
    if (restored.outcome == TransferResult::Outcome::Cancelled) {
        PrintMessage("The restore was cancelled; the disk is only partly written.");
        return kExitFailed;
    }
    if (restored.outcome == TransferResult::Outcome::Failed &&
        restored.sectorsNotDone.size() >= state.DetectedMedia.SectorCount) {
        // Not one sector reached the disk (write-protected, or the first write failed): the
        // restore failed, and the message above says why.
        return kExitFailed;
    }
    std::optional<std::vector<std::uint32_t>> differing;
    if (o.verify && !(differing = ReadBackRestoredDisk(state, port, selection->drive(), o.image))) {
        return kExitFailed;
    }
    std::cout << state.DetectedMedia.MediaNameText() << ": " << TerminalText(o.image)
              << " restored to " << TerminalText(selection->label()) << ", "
              << state.BadSectors.size() << " sectors not written";
    if (differing) {
        std::cout << ", " << differing->size() << " not the same when read back";
        MergeSectors(state.BadSectors, *differing);
    }
    std::cout << '\n';
    return ReportBadSectors(state);
}

}  // namespace

std::string SectorLocationText(std::uint32_t sector, int mediaCode) {
    return SectorAddress::Of(sector, GeometryOfCode(mediaCode)).Text();
}

void AddSaveCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<TransferOptions>();
    CLI::App* cmd = app.add_subcommand("save", "Save the disk in DRIVE to the image file IMAGE");
    cmd->add_option("DRIVE", o->drive, "A:, B:, a block device or a floppy image file")->required();
    cmd->add_option("IMAGE", o->image, std::string("The image file to write; ") + kWrittenImageHelp)->required();
    cmd->add_option("--description", o->description, "Store TEXT as the image's description");
    cmd->add_flag("--force", o->force, "Replace an existing IMAGE without asking");
    CLI::Option* batch = cmd->add_flag(
        "--batch", o->batch,
        "Save disk after disk; IMAGE is a TEMPLATE with {n} or {n:03}, {label}, {date}");
    cmd->add_option("--log", o->log,
                    "The JSON-lines log of --batch (default: "
                    "TEMPLATE's folder/pelidor-batch.jsonl)")
        ->needs(batch);
    AddMediaOption(*cmd, o->media,
                   "The medium (" + MediaOptionNamesText() +
                       "), for a disk whose boot sector is unreadable, blank or not FAT; with "
                       "--batch, of every disk");
    cmd->add_option("--start", o->start,
                    "The first counter of --batch (default: one after the highest already in "
                    "TEMPLATE's folder)")
        ->check(CLI::Range(1u, 999999999u))
        ->needs(batch);
    CLI::Option* record = cmd->add_flag(
        "--record", o->record, std::string(kRecordHelp) + " (on by default with --batch)");
    cmd->add_flag("--no-record", o->noRecord, "With --batch: write no IMAGE.dfxml")
        ->needs(batch)
        ->excludes(record);
    AddNoteOption(*cmd, o->note);
    // With --batch, --note without a text asks for each disk's note on the terminal.
    cmd->get_option("--note")->expected(0, 1)->description(
        "The operator's note, kept in the record (UTF-8); with --batch and no text, asked "
        "for each disk on the terminal");
    cmd->callback([o, &exitCode] {
        if (o->note && !o->record && !o->batch) {
            PrintMessage("--note is kept in the record: give --record too.");
            exitCode = kExitUsage;
            return;
        }
        const bool askNote = o->batch && o->note && o->note->empty();
        exitCode = o->batch ? RunBatchSave({o->drive, o->image, o->log, o->description, o->media,
                                            o->start, !o->noRecord,
                                            askNote ? std::nullopt : o->note, askNote})
                            : RunSave(*o);
    });
}

void AddRestoreCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<TransferOptions>();
    CLI::App* cmd =
        app.add_subcommand("restore", "Write the image file IMAGE to the disk in DRIVE");
    cmd->add_option("IMAGE", o->image, "The image file to read (.pld)")->required();
    cmd->add_option("DRIVE", o->drive, "A:, B:, a block device or a floppy image file")->required();
    cmd->add_flag("--check", o->check, "Read the whole target disk for bad sectors first");
    cmd->add_flag("--verify", o->verify,
                  "Read every sector back afterwards, past the system's cache, and compare");
    cmd->add_flag("--yes", o->yes, "Answer yes to the questions");
    AddMediaOption(*cmd, o->media,
                   "The target disk's medium (" + MediaOptionNamesText() +
                       "), for a disk whose boot sector is blank or not FAT and a drive whose "
                       "size is no medium's");
    cmd->callback([o, &exitCode] { exitCode = RunRestore(*o); });
}

}  // namespace pelidor::cli
