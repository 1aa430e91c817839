// pelidor-cli list IMAGE|DRIVE: the lines the window's list memo shows for an image file or
// for Display Files > From Disk; with --recursive, every folder and file of the FAT12 file
// system, as text lines or one JSON array.
#include "cli/Cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/CliPort.h"
#include "cli/DfxmlOut.h"
#include "cli/DriveArgument.h"
#include "cli/FatTarget.h"
#include "cli/ImageArgument.h"
#include "cli/RescueDamage.h"
#include "listing/DriveListing.h"
#include "listing/ImageListing.h"
#include "engine/MediaDetection.h"

namespace pelidor::cli {
namespace {

int ListDrive(const std::string& target) {
    std::string error;
    const auto selection = ResolveDriveArgument(target, &error);
    if (!selection) {
        PrintMessage(error);
        return kExitFailed;
    }
    CliPort port;
    if (ListDriveDirectory(selection->drive(), port)) {
        return kExitDone;
    }
    // The window shows nothing when the search finds nothing. A script is told whether that
    // was an empty disk (done) or no readable disk at all (failed).
    const DriveProbe probe = ProbeDrive(selection->drive());
    if (probe.media != nullptr) {
        return kExitDone;
    }
    PrintMessage("Cannot list " + selection->label() + " (" + probe.reason + ")");
    return kExitFailed;
}

// "1994-03-07 11:42:10": the modification date and time as stored (a month or day of 0 on an
// odd disk is shown as 00); `separator` goes between date and time.
std::string DateTimeText(const fat::FatEntry& entry, char separator) {
    const fat::FatDateTime t = entry.Modified();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day,
                  separator, t.hour, t.minute, t.second);
    return text;
}

// Text: "PATH<TAB>SIZE<TAB>DATE TIME", <DIR> as a folder's size. The tab cannot occur in a
// name (the reader shows control characters as U+FFFD), so a script can split on it.
// JSON: one array of objects.
int ListRecursive(const std::string& target, bool json, const RescueDamage* damage) {
    const auto fs = FatTarget::Open(target, damage ? &damage->sectors : nullptr);
    if (!fs) {
        return kExitFailed;
    }
    // Each path is built as its line is written: the volume keeps names, not paths.
    const auto& entries = fs->Volume().Entries();
    if (json) {
        std::cout << '[';
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const fat::FatEntry& e = entries[i];
        const std::string path = fs->Volume().PathOf(static_cast<int>(i));
        if (json) {
            std::cout << (i ? ",\n " : "") << "{\"path\": " << JsonString(path)
                      << ", \"size\": " << (e.IsFolder() ? 0 : e.size)
                      << ", \"modified\": \"" << DateTimeText(e, 'T') << '"'
                      << ", \"attributes\": " << unsigned{e.attributes}
                      << ", \"first-cluster\": " << e.firstCluster
                      << ", \"directory\": " << (e.IsFolder() ? "true" : "false") << '}';
        } else {
            std::cout << TerminalText(path) << '\t'
                      << (e.IsFolder() ? std::string("<DIR>") : std::to_string(e.size)) << '\t'
                      << DateTimeText(e, ' ') << '\n';
        }
    }
    if (json) {
        std::cout << "]\n";
    }
    std::cout.flush();
    const bool unreadable = fs->ReportUnreadable();
    if (damage != nullptr && ReportRescueDamage(target, *damage) != kExitDone) {
        return kExitBadSectors;
    }
    return unreadable ? kExitBadSectors : kExitDone;
}

// The root directory of a disk another image format holds: the lines of an image file's
// listing; the file's unreadable and data-error sectors are named, and end it with status 3.
int ListOtherFormat(const std::string& target, CliPort& port) {
    const auto disk = ReadDiskOrSay(target);
    if (!disk) {
        return kExitFailed;
    }
    if (!ListDiskSectors(disk->Bytes(), MediaCodeOf(*disk), port)) {
        return kExitFailed;
    }
    return ReportBadSectors(*disk) ? kExitBadSectors : kExitDone;
}

}  // namespace

void AddListCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand(
        "list", "List the root directory of an image file or of the disk in a drive");
    auto target = std::make_shared<std::string>();
    cmd->add_option("TARGET", *target,
                    "An image file, or a drive: A:, B:, a block device or a floppy-sized "
                    "disk image file")
        ->required();
    auto recursive = std::make_shared<bool>(false);
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--recursive", *recursive,
                  "Every folder and file of the FAT12 file system: path, size, date and time");
    cmd->add_flag("--json", *json, "With --recursive: one JSON array of objects")
        ->needs("--recursive");
    auto dfxml = std::make_shared<bool>(false);
    cmd->add_flag("--dfxml", *dfxml,
                  "With --recursive: a DFXML document (as fiwalk writes one) with each file's "
                  "places on the disk and its MD5, SHA-1 and SHA-256")
        ->needs("--recursive")
        ->excludes("--json");
    auto map = std::make_shared<std::string>();
    AddRescueMapOption(*cmd, *map);
    cmd->callback([&exitCode, target, recursive, json, dfxml, map] {
        // A rescued image's map (a file of a medium's size is a virtual drive, and may be one
        // too) names its damage: the files it hit, and status 3.
        bool failed = false;
        const std::optional<RescueDamage> damage = ReadRescueDamage(*target, *map, failed);
        if (failed) {
            exitCode = kExitFailed;
            return;
        }
        if (*dfxml) {
            exitCode = ListDfxml(*target, damage ? &damage->sectors : nullptr);
            if (exitCode != kExitFailed && damage &&
                ReportRescueDamage(*target, *damage) != kExitDone) {
                exitCode = kExitBadSectors;
            }
            return;
        }
        if (*recursive) {
            exitCode = ListRecursive(*target, *json, damage ? &*damage : nullptr);
            return;
        }
        CliPort port;
        if (NamesADrive(*target)) {
            exitCode = ListDrive(*target);
        } else if (OpenedImage image = OpenImage(*target); image.kind == ImageKind::Other) {
            exitCode = ListOtherFormat(*target, port);
        } else if (ListImageDirectory(std::move(image.file), *target, port)) {
            exitCode = kExitDone;
        } else {
            SayWhatWasLookedFor(*target);
            exitCode = kExitFailed;
        }
        if (exitCode == kExitDone && damage) {
            exitCode = ReportRescueDamage(*target, *damage);
        }
    });
}

}  // namespace pelidor::cli
