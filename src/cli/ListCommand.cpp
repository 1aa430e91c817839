// pelidor-cli list IMAGE|DRIVE: the lines the window's list memo shows for an image file or
// for Display Files > From Disk.
#include "cli/Cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/CliPort.h"
#include "cli/DriveArgument.h"
#include "image/ImageHeader.h"
#include "listing/DriveListing.h"
#include "listing/ImageListing.h"
#include "transfer/MediaDetection.h"

namespace pelidor::cli {
namespace {

// Whether the file begins with the header of an image file (a known media name).
bool StartsWithImageHeader(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t bytes[kHeaderSize];
    const bool whole = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    std::fclose(file);
    const auto header = whole ? ParseHeader(bytes) : std::nullopt;
    return header && MediaNameIsKnown(header->MediaNameText());
}

// A DRIVE is A:, B:, a block device, or a file of one of the four media sizes that does not
// begin with an image header (a bare sector image used as a virtual drive). Anything else,
// a missing file included, is listed as an image file, which names the problem.
bool NamesADrive(const std::string& target) {
    if (target == "A:" || target == "a:" || target == "B:" || target == "b:") {
        return true;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(target, ec);
    if (ec) {
        return false;
    }
    if (std::filesystem::is_block_file(status)) {
        return true;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return false;
    }
    const auto size = std::filesystem::file_size(target, ec);
    return !ec && MediaByByteSize(size) != nullptr && !StartsWithImageHeader(target);
}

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
    const DriveProbe probe = ProbeDrive(selection->drive() + 1);
    if (probe.media != nullptr) {
        return kExitDone;
    }
    PrintMessage("Cannot list " + selection->label() + " (" + probe.reason + ")");
    return kExitFailed;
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
    cmd->callback([&exitCode, target] {
        if (NamesADrive(*target)) {
            exitCode = ListDrive(*target);
            return;
        }
        CliPort port;
        exitCode = ListImageDirectory(*target, port) ? kExitDone : kExitFailed;
    });
}

}  // namespace pelidor::cli
