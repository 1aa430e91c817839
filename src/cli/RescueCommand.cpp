// pelidor-cli rescue DRIVE IMAGE [--map MAPFILE] [--retries N] [--media M] [--fill zero|marker]
// [--json]: the rescue engine, with Ctrl-C stopping it between two requests and keeping what
// was recovered.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DfxmlOut.h"
#include "cli/DriveArgument.h"
#include "core/Geometry.h"
#include "engine/FilesHit.h"
#include "engine/RescueEngine.h"

namespace pelidor::cli {
namespace {

// A signal handler gets no user data, so the flag has to be global; volatile sig_atomic_t is the
// type the language lets a handler write while other code reads it. RunRescue clears it and hands
// its address to the engine.
volatile std::sig_atomic_t g_interrupted = 0;

// Sets the flag and nothing else: printing or allocating is not allowed in a signal handler, so
// messages wait until RescueDisk has returned.
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// The parsed command line. The options write straight into these fields; an empty string means the
// option was not given.
struct RescueArgs {
    std::string drive;
    std::string image;
    std::string map;
    int retries = kRescueRetryRounds;
    std::string media;
    std::string fill = "zero";
    bool json = false;
    bool force = false;
    std::string commandLine;
    bool record = false;              // --record: IMAGE.dfxml beside the image
    // Optional, so that a --note without --record can be told from no note at all.
    std::optional<std::string> note;  // --note: the operator's note in the record
};

// One decimal place, for both output forms: 12.34 becomes "12.3".
std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

// Needs r.media to be set, so RunRescue calls it only after the Failed and MediumUnknown outcomes
// have returned. "interrupted" is true for every outcome except Done, a removed disk included.
void PrintJson(const RescueArgs& a, const RescueReport& r) {
    std::cout << "{\"image\": " << JsonString(a.image) << ", \"map\": " << JsonString(a.map)
              << ", \"media\": " << JsonString(r.media->MediaName) << ", \"sectors\": " << r.sectors
              << ", \"recovered\": " << r.good << ", \"recovered-this-run\": " << r.recoveredThisRun
              << ", \"unreadable\": " << r.unreadable.size()
              << ", \"not-tried\": " << r.notFinished << ", \"seconds\": " << Seconds(r.seconds)
              << ", \"interrupted\": " << (r.outcome == RescueOutcome::Done ? "false" : "true")
              << ", \"unreadable-sectors\": [";
    for (std::size_t i = 0; i < r.unreadable.size(); ++i) {
        // The report holds plain sector numbers; the medium's geometry turns each into an address.
        const SectorAddress address = SectorAddress::Of(r.unreadable[i], r.media->DiskGeometry);
        std::cout << (i ? ", " : "") << "{" << SectorAddressJsonFields(address) << "}";
    }
    std::cout << "], \"files\": [";
    for (std::size_t i = 0; i < r.fileRuns.size(); ++i) {
        std::cout << (i ? ", " : "") << SectorRunJson(r.fileRuns[i]);
    }
    // With no note the value is a bare null, not an empty string.
    std::cout << "], \"file-system-note\": "
              << (r.fileSystemNote.empty() ? std::string("null") : JsonString(r.fileSystemNote))
              << "}\n";
}

// The summary for a reader, under the same condition on r.media as PrintJson. For example "2870 of
// 2880 sectors recovered (40 in this run), 10 unreadable"; the "not tried yet" part appears only
// when that count is not 0.
void PrintText(const RescueArgs& a, const RescueReport& r) {
    std::cout << r.media->MediaName << ": " << r.good << " of " << r.sectors
              << " sectors recovered (" << r.recoveredThisRun << " in this run), "
              << r.unreadable.size() << " unreadable";
    if (r.notFinished != 0) {
        std::cout << ", " << r.notFinished << " not tried yet";
    }
    std::cout << ", " << Seconds(r.seconds) << " s; image " << TerminalText(a.image) << ", map "
              << TerminalText(a.map) << "\n";
    PrintFilesHit(std::cout, FilesHit{r.files, r.fileSystemNote});
}

// Takes its own copy of the arguments because it fills in the default map name.
int RunRescue(RescueArgs a) {
    // The default depends on IMAGE, so it can only be made after parsing: disk.img gives
    // disk.img.map.
    if (a.map.empty()) {
        a.map = a.image + ".map";
    }
    std::string error;
    const auto selection = ResolveDriveArgument(a.drive, &error);
    if (!selection) {
        PrintMessage(error);
        return kExitFailed;
    }
    RescueOptions o;
    o.imagePath = a.image;
    o.mapPath = a.map;
    o.retries = a.retries;
    o.fill = a.fill == "marker" ? RescueFill::Marker : RescueFill::Zero;
    // A null medium means none was named; if the engine cannot tell it either, the outcome is
    // MediumUnknown.
    o.media = a.media.empty() ? nullptr : MediaByOptionName(a.media);
    o.force = a.force;
    o.commandLine = a.commandLine;
    o.interrupt = &g_interrupted;

    TransferState state;
    CliPort port(false);
    // Cleared before the handler is installed; clearing it afterwards could lose a Ctrl-C pressed
    // in between.
    g_interrupted = 0;
    const auto previous = std::signal(SIGINT, OnInterrupt);
    const std::string startTime = a.record ? NowUtc() : std::string();
    const RescueReport r = RescueDisk(state, port, selection->drive(), o);
    // Puts back the handler that stood before, so Ctrl-C no longer just sets the flag while the
    // results are printed. SIG_ERR is not a handler and must not be passed back, hence the default
    // action.
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
    port.FinishProgress();

    // Failed and MediumUnknown leave here without a summary. The other outcomes go on to print
    // one, even when the rescue stopped early.
    switch (r.outcome) {
        case RescueOutcome::Failed:
            return kExitFailed;
        case RescueOutcome::MediumUnknown:
            PrintMessage("The medium of the disk is not known: name it with --media " +
                         MediaOptionNamesText() + ".");
            return kExitFailed;
        case RescueOutcome::Interrupted:
        case RescueOutcome::DiskRemoved:
            PrintMessage(std::string(r.outcome == RescueOutcome::Interrupted
                                         ? "The rescue was interrupted"
                                         : "The disk was removed from the drive") +
                         "; " + a.image + " and " + a.map +
                         " keep what was recovered. Run the same command again to go on.");
            break;
        case RescueOutcome::Done:
            break;
    }
    if (a.json) {
        PrintJson(a, r);
    } else {
        PrintText(a, r);
    }
    // On standard error in both modes, so that standard output stays one JSON document with
    // --json.
    for (const std::uint32_t s : r.unreadable) {
        std::cerr << SectorLocationText(s, r.media->MediaCode) << '\n';
    }
    // A run that stopped early ends here with status 1, after its summary but before the record,
    // which only a finished run writes.
    if (r.outcome != RescueOutcome::Done) {
        return kExitFailed;
    }
    const int status = r.unreadable.empty() ? kExitDone : kExitBadSectors;
    if (a.record) {
        // Every sector the map does not hold as read is unreadable in the record.
        std::vector<std::uint32_t> missing;
        // The index is the sector number: statuses of Good, not Good, Good give a list holding
        // just 1.
        for (std::size_t s = 0; s < r.statuses.size(); ++s) {
            if (r.statuses[s] != RescueStatus::Good) {
                missing.push_back(static_cast<std::uint32_t>(s));
            }
        }
        const AcquisitionRecord record{
            .command = "rescue",
            .image = a.image,
            .startTime = startTime,
            .drive = a.drive,
            .device = selection->device(),
            .medium = r.media != nullptr ? r.media->MediaName : "",
            .note = a.note};
        // A record that cannot be written turns success into failure, but does not replace the
        // bad-sectors status, which says more about the disk.
        if (!WriteAcquisitionRecord(record, missing) && status == kExitDone) {
            return kExitFailed;
        }
    }
    return status;
}

}  // namespace

// The callback runs during parsing, after this function has returned, so the arguments live in a
// shared_ptr that it holds. exitCode is held by reference and must outlive the app's parsing.
void AddRescueCommand(CLI::App& app, int& exitCode) {
    auto a = std::make_shared<RescueArgs>();
    CLI::App* cmd = app.add_subcommand(
        "rescue", "Read a damaged disk in passes into IMAGE, keeping a ddrescue map; run it "
                  "again to fill in what is still missing");
    cmd->add_option("DRIVE", a->drive, "A:, B:, a block device or a floppy image file")
        ->required();
    cmd->add_option("IMAGE", a->image, std::string("The image file to create or complete; ") + kWrittenImageHelp)->required();
    cmd->add_option("--map", a->map, "The GNU ddrescue map file (default: IMAGE.map)");
    cmd->add_option("--retries", a->retries, "Tries of each unreadable sector in pass 3")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    AddMediaOption(*cmd, a->media, "The medium, when the boot sector cannot say");
    cmd->add_option("--fill", a->fill, "What unreadable sectors hold: zero or marker")
        ->check(CLI::IsMember({"zero", "marker"}))
        ->capture_default_str();
    cmd->add_flag("--json", a->json, "One JSON document instead of the summary");
    cmd->add_flag("--force", a->force,
                  "Rescue a --media smaller than the disk: only its first sectors");
    cmd->add_flag("--record", a->record, kRecordHelp);
    AddNoteOption(*cmd, a->note);
    cmd->callback([a, &exitCode] {
        // Checked before the drive is touched, and reported as a usage error.
        if (a->note && !a->record) {
            PrintMessage("--note is kept in the record: give --record too.");
            exitCode = kExitUsage;
            return;
        }
        // Built from the parsed values, so defaults are spelled out: "rescue A: disk.img --retries
        // 5" is kept as "pelidor-cli rescue A: disk.img --retries 5 --fill zero".
        a->commandLine = "pelidor-cli rescue " + a->drive + " " + a->image + " --retries " +
                         std::to_string(a->retries) + " --fill " + a->fill +
                         (a->media.empty() ? "" : " --media " + a->media);
        exitCode = RunRescue(*a);
    });
}

}  // namespace pelidor::cli
