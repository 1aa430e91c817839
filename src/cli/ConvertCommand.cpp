// pelidor-cli convert IN OUT [--compress] [--force]: between image files (.pld, raw or
// run-table payload) and bare sector images (.img, .ima).
#include "cli/Cli.h"
#include "cli/CliPort.h"

#include "image/Description.h"
#include "sys/FileReplace.h"
#include "image/ImageFile.h"
#include "image/Payload.h"
#include "transfer/Questions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace pelidor::cli {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

enum class Kind { ImageFile, BareSectors, Unknown };

Kind KindOf(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".img" || ext == ".ima") {
        return Kind::BareSectors;
    }
    if (ext == ".pld") {
        return Kind::ImageFile;
    }
    return Kind::Unknown;
}

struct Disk {
    TImageHeader Header;  // as read; for bare sectors, the medium's header
    Bytes Sectors;
    std::string Description;
};

// Reads IN: an image file, or for .img/.ima the bare sectors of one of the four media.
// Prints the message and returns false when IN cannot be used.
bool ReadInput(const std::string& in, Disk& disk) {
    ImageFileContents contents;
    ImageFileReader reader;
    ImageReadStatus status = reader.Open(in, contents);
    if (KindOf(in) == Kind::BareSectors) {
        if (status == ImageReadStatus::CannotOpen || status == ImageReadStatus::ReadError ||
            status == ImageReadStatus::NotAFile) {
            PrintMessage(ImageReadMessage(status, in));
            return false;
        }
        const MediaEntry* media = MediaByByteSize(contents.FileSize);
        if (media == nullptr) {
            PrintMessage(in + " is not a sector image of a " + MediaOptionNamesText() +
                         " disk (" + std::to_string(contents.FileSize) + " bytes).");
            return false;
        }
        // Every medium is larger than a header, so the reader has opened the file and read its
        // first 22 bytes as one; they are sector bytes here and go back unchanged.
        status = reader.ReadRest(contents);
        if (status != ImageReadStatus::Ok) {
            PrintMessage(ImageReadMessage(status, in));
            return false;
        }
        const auto first = SerializeHeader(contents.Header);
        try {
            disk.Sectors.assign(first.begin(), first.end());
            disk.Sectors.insert(disk.Sectors.end(), contents.Rest.begin(), contents.Rest.end());
        } catch (const std::bad_alloc&) {
            PrintMessage(kMemoryErrorMessage);
            return false;
        }
        disk.Header = HeaderForMedia(*media);
        return true;
    }
    if (status == ImageReadStatus::Ok) {
        status = reader.ReadRest(contents);
    }
    if (status != ImageReadStatus::Ok) {
        PrintMessage(ImageReadMessage(status, in));
        return false;
    }
    const ImageCheck check = CheckImage(contents, &disk.Sectors);
    if (!check.Valid()) {
        PrintMessage(SectorStatusMessage(check.Status));
        PrintMessage(in + ": " + check.Reason + ".");
        return false;
    }
    disk.Header = contents.Header;
    if (check.Trailer) {
        disk.Description = DescriptionText(contents.Rest, contents.FileSize, *check.Trailer);
    }
    return true;
}

// The header an image file of these sectors gets: the medium's own header, as a save writes it,
// when the sectors fill one of the four media; the input's header otherwise.
TImageHeader OutputHeader(const Disk& disk, bool compress) {
    const MediaEntry* media = MediaByByteSize(disk.Sectors.size());
    TImageHeader h = media != nullptr ? HeaderForMedia(*media) : disk.Header;
    h.CompressedFlag = compress ? 1 : 0;
    return h;
}

int RunConvert(const std::string& in, const std::string& out, bool compress, bool force) {
    const Kind outKind = KindOf(out);
    if (outKind == Kind::Unknown) {
        PrintMessage("OUT must end in .pld (an image file), .img or .ima (bare sectors): " + out);
        return kExitUsage;
    }
    if (compress && outKind != Kind::ImageFile) {
        PrintMessage("--compress needs an image file (.pld) as OUT: " + out);
        return kExitUsage;
    }
    Disk disk;
    if (!ReadInput(in, disk)) {
        return kExitFailed;
    }
    // OUT is checked, and an existing one confirmed, before it is locked and written.
    if (const std::string why = WhyNotWritable(out); !why.empty()) {
        PrintMessage(out + " was not written: " + why);
        return kExitFailed;
    }
    std::error_code ec;
    if (fs::exists(fs::status(out, ec))) {
        CliPort port(force);
        if (!port.AskYesNo(OverwriteQuestionText())) {
            PrintMessage(out + " exists and was not replaced (--force replaces it).");
            return kExitFailed;
        }
    }
    ReplaceLock lock;
    if (const std::string why = lock.Acquire(out); !why.empty()) {
        PrintMessage(out + " was not written: " + why);
        return kExitFailed;
    }

    std::array<std::uint8_t, kHeaderSize> header{};
    Bytes payload;
    Bytes trailer;
    std::vector<std::span<const std::uint8_t>> parts;
    if (outKind == Kind::BareSectors) {
        parts.push_back(disk.Sectors);
    } else {
        header = SerializeHeader(OutputHeader(disk, compress));
        parts.push_back(header);
        if (compress) {
            payload = EncodePayload(disk.Sectors);
            parts.push_back(payload);
        } else {
            parts.push_back(disk.Sectors);
        }
        trailer = *MakeDescriptionTrailer(disk.Description);  // read from a trailer: fits
        parts.push_back(trailer);
    }

    const ReplaceResult r = ReplaceFileContents(lock, parts);
    if (!r.Ok) {
        PrintMessage(out + " was not written (" + r.Error + "); an existing " + out +
                     " was not changed.");
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand(
        "convert", "Convert between image files (.pld) and bare sector images (.img, .ima)");
    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto compress = std::make_shared<bool>(false);
    auto force = std::make_shared<bool>(false);
    cmd->add_option("IN", *in,
                    "An image file, or the bare sectors of a " + MediaOptionNamesText() +
                        " disk (.img, .ima)")
        ->required();
    cmd->add_option("OUT", *out, "The file to write; .pld: an image file, .img/.ima: bare sectors")
        ->required();
    cmd->add_flag("--compress", *compress, "Write the image file's payload as a run table");
    cmd->add_flag("--force", *force, "Replace an existing OUT without asking");
    cmd->callback([in, out, compress, force, &exitCode] {
        exitCode = RunConvert(*in, *out, *compress, *force);
    });
}

}  // namespace pelidor::cli
