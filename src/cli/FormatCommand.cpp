// pelidor-cli format DRIVE [--media ...] [--label NAME] [--full] [--yes]: a fresh FAT12 file
// system for the medium, as the window's format dialog writes it.
#include <CLI/CLI.hpp>

#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DriveArgument.h"
#include "engine/FormatDisk.h"
#include "engine/Questions.h"
#include "engine/MediaDetection.h"
#include "engine/MediumChoice.h"

namespace pelidor::cli {
namespace {

struct FormatOptions {
    std::string drive;
    std::string media;
    std::string label;
    bool full = false;
    bool yes = false;
};

int RunFormat(const FormatOptions& o) {
    std::string error;
    const auto selection = ResolveDriveArgument(o.drive, &error);
    if (!selection) {
        PrintMessage(error);
        return kExitFailed;
    }
    // One look at the drive: its size, and the medium its boot sector describes.
    const MediumSizes sizes = ReadMediumSizes(selection->drive());
    const MediaEntry* media = nullptr;
    if (!o.media.empty()) {
        media = MediaByOptionName(o.media);
    } else {
        // What the window's format dialog selects first: the medium of the drive's own size,
        // else the one its disk describes, else the default.
        media = FormatMediaFor(selection->drive()).front();
    }
    if (const auto refusal = FormatSizeMismatch(selection->drive(), *media, sizes.deviceBytes)) {
        PrintMessage(*refusal);
        return kExitFailed;
    }
    // A label that cannot be stored is said before the question, not after the user agreed.
    if (std::string labelError; !NormaliseVolumeLabel(o.label, &labelError) && !labelError.empty()) {
        PrintMessage(labelError);
        return kExitFailed;
    }
    FormatRequest request;
    request.media = media;
    request.label = o.label;
    request.quick = !o.full;
    request.volumeSerial = static_cast<std::uint32_t>(std::time(nullptr));
    CliPort port(o.yes);
    if (!port.AskYesNo(FormatQuestion(selection->label(), media->MediaName))) {
        return kExitFailed;
    }
    TransferState state;
    const bool ok = FormatDisk(state, port, selection->drive(), request);
    port.FinishProgress();
    return ok ? kExitDone : kExitFailed;
}

}  // namespace

void AddFormatCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<FormatOptions>();
    CLI::App* cmd = app.add_subcommand("format", "Write a fresh FAT12 file system to the disk in DRIVE");
    cmd->add_option("DRIVE", o->drive, "A:, B:, a block device or a floppy image file")
        ->required();
    AddMediaOption(*cmd, o->media,
                   "The medium: " + MediaOptionNamesText() +
                       " (default: the disk's current medium, else " +
                       DefaultMedia().OptionName + ")");
    cmd->add_option("--label", o->label, "The volume label (at most 11 characters)");
    cmd->add_flag("--full", o->full, "Write and read back every sector, not only the system area");
    cmd->add_flag("--yes", o->yes, "Answer yes to the question");
    cmd->callback([o, &exitCode] { exitCode = RunFormat(*o); });
}

}  // namespace pelidor::cli
