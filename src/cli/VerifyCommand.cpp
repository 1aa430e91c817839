// pelidor-cli verify IMAGE DRIVE [--json]: reads the disk in DRIVE back and compares it with
// IMAGE, writing nothing; and the read-back of restore --verify. Both compare through
// VerifyDisk (engine/VerifyEngine).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "cli/ImageArgument.h"
#include "cli/CliPort.h"
#include "cli/DriveArgument.h"
#include "cli/VerifySupport.h"
#include "core/Geometry.h"
#include "image/ImageFile.h"
#include "engine/MediaDetection.h"
#include "engine/VerifyEngine.h"

namespace pelidor::cli {
namespace {

// The progress bar's caption while the disk is read back.
constexpr const char* kVerifyingCaption = "Verifying";

struct VerifyArgs {
    std::string image;
    std::string drive;
    bool json = false;
};

bool Contains(const std::vector<std::uint32_t>& sorted, std::uint32_t s) {
    return std::binary_search(sorted.begin(), sorted.end(), s);
}

// "files" holds an object per run of sectors (SectorRunJson); "file-system-note" says why
// there are none when the image's file system cannot be read, else is null.
void PrintJson(const VerifyArgs& a, const MediaEntry& media, const VerifyResult& r,
               std::span<const std::uint8_t> sectors) {
    const std::vector<std::uint32_t> bad = r.Mismatches();
    std::cout << "{\"image\": " << JsonString(a.image) << ", \"drive\": " << JsonString(a.drive)
              << ", \"media\": " << JsonString(media.MediaName)
              << ", \"sectors\": " << media.SectorCount
              << ", \"same\": " << (r.Same() ? "true" : "false")
              << ", \"differing\": " << r.differing.size()
              << ", \"unreadable\": " << r.unreadable.size() << ", \"sectors-differing\": [";
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::uint32_t s = bad[i];
        std::cout << (i ? ", " : "") << "{"
                  << SectorAddressJsonFields(SectorAddress::Of(s, media.DiskGeometry))
                  << ", \"unreadable\": " << (Contains(r.unreadable, s) ? "true" : "false")
                  << "}";
    }
    const auto runs = r.Same() ? std::optional<std::vector<fat::SectorRun>>(std::in_place)
                               : MismatchRuns(sectors, bad);
    std::cout << "], \"files\": [";
    for (std::size_t i = 0; runs && i < runs->size(); ++i) {
        std::cout << (i ? ", " : "") << SectorRunJson((*runs)[i]);
    }
    std::cout << "], \"file-system-note\": "
              << (runs ? std::string("null") : JsonString(kVerifyFilesUnknown)) << "}\n";
}

int RunVerify(const VerifyArgs& a) {
    std::vector<std::uint8_t> sectors;
    int mediaCode = 0;
    if (!ReadImageSectors(a.image, sectors, &mediaCode)) {
        return kExitFailed;
    }
    std::string error;
    const auto selection = ResolveDriveArgument(a.drive, &error);
    if (!selection) {
        PrintMessage(error);
        return kExitFailed;
    }
    TransferState state;
    CliPort port(false);
    const MediaEntry* disk = MediumToCompare(state, port, selection->drive());
    if (disk == nullptr) {
        return kExitFailed;
    }
    if (disk->MediaCode != mediaCode) {
        PrintMessage(kWrongFormatMessage);
        return kExitFailed;
    }
    // A verify as a medium smaller than the disk would call a disk alike whose last sectors
    // nobody compared.
    if (const auto larger =
            DiskLargerThanMedium(selection->drive(), *MediaByCode(mediaCode), selection->label())) {
        PrintMessage(*larger + ": the image cannot be compared with the whole disk.");
        return kExitFailed;
    }
    port.SetTransferCaption(kVerifyingCaption);
    const VerifyResult r = VerifyDisk(state, port, selection->drive(), sectors);
    port.FinishProgress();
    if (r.outcome == VerifyOutcome::CannotOpen) {
        PrintMessage(std::string(kVerifyCannotReadPrefix) + r.error.message);
        return kExitFailed;
    }
    if (r.outcome == VerifyOutcome::DiskRemoved) {
        PrintMessage("The disk was removed from the drive: the sectors from there on are "
                     "listed as unreadable.");
    }
    if (a.json) {
        PrintJson(a, *MediaByCode(mediaCode), r, sectors);
    } else if (r.Same()) {
        std::cout << "same\n";
    } else {
        std::cout << r.Mismatches().size() << " sectors differ (" << r.unreadable.size()
                  << " of them unreadable)\n";
        for (const std::uint32_t s : r.Mismatches()) {
            std::cout << SectorLocationText(s, mediaCode)
                      << (Contains(r.unreadable, s) ? ": unreadable" : "") << '\n';
        }
        // Indented, so that only the lines above start with "sector ".
        std::cout << "what they hold:\n";
        for (const std::string& line : DescribeMismatches(sectors, r.Mismatches())) {
            std::cout << "  " << TerminalText(line) << '\n';
        }
    }
    return r.Same() ? kExitDone : kExitFailed;
}

}  // namespace

bool ReadImageSectors(const std::string& image, std::vector<std::uint8_t>& sectors,
                      int* mediaCode) {
    if (KindOfImage(image) != ImageKind::ImageFile) {
        auto disk = ReadDiskOrSay(image);
        if (!disk) {
            return false;
        }
        // The sectors the file does not hold are compared as what it has in their place;
        // they are named first, so that a difference there is no surprise.
        ReportBadSectors(*disk);
        sectors.assign(disk->Bytes().begin(), disk->Bytes().end());
        *mediaCode = MediaCodeOf(*disk);
        return true;
    }
    ImageFileContents contents;
    const ImageReadStatus read = ReadImageFile(image, contents);
    std::string message = ImageReadMessage(read, image);
    if (read == ImageReadStatus::Ok) {
        message = SectorStatusMessage(ExtractSectors(contents, sectors));
    }
    if (!message.empty()) {
        PrintMessage(message);
        SayWhatWasLookedFor(image);
        return false;
    }
    *mediaCode = contents.Header.MediaCode;
    return true;
}

std::optional<std::vector<std::uint32_t>> ReadBackRestoredDisk(TransferState& state,
                                                               CliPort& port,
                                                               platform::Drive drive,
                                                               const std::string& image) {
    std::vector<std::uint8_t> sectors;
    int mediaCode = 0;
    if (!ReadImageSectors(image, sectors, &mediaCode)) {
        return std::nullopt;
    }
    port.SetTransferCaption(kVerifyingCaption);
    const VerifyResult r = VerifyDisk(state, port, drive, sectors);
    port.FinishProgress();
    if (r.outcome == VerifyOutcome::CannotOpen) {
        PrintMessage(std::string(kVerifyCannotReadPrefix) + r.error.message);
        return std::nullopt;
    }
    if (!r.Same()) {
        PrintMessage("Read back, " + std::to_string(r.Mismatches().size()) +
                     " sectors differ from the image (" + std::to_string(r.unreadable.size()) +
                     " of them unreadable).");
        for (const std::string& line : DescribeMismatches(sectors, r.Mismatches())) {
            PrintMessage(line);
        }
    }
    return r.Mismatches();
}

void AddVerifyCommand(CLI::App& app, int& exitCode) {
    auto a = std::make_shared<VerifyArgs>();
    CLI::App* cmd = app.add_subcommand(
        "verify", "Read the disk in DRIVE and compare it with IMAGE, writing nothing");
    cmd->add_option("IMAGE", a->image,
                    "The image to compare with: an image file (.pld), bare sectors, ImageDisk, "
                    "Teledisk or a zip of one image")
        ->required();
    cmd->add_option("DRIVE", a->drive, "A:, B:, a block device or a floppy image file")
        ->required();
    cmd->add_flag("--json", a->json, "One JSON document instead of the text");
    cmd->callback([a, &exitCode] { exitCode = RunVerify(*a); });
}

}  // namespace pelidor::cli
