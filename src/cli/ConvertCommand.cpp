// pelidor-cli convert IN OUT [--compress]: between image files (.pld, raw or run-table payload)
// and bare sector images (.img, .ima).
#include "cli/Cli.h"

#include "image/Description.h"
#include "image/FileReplace.h"
#include "image/ImageFile.h"
#include "image/Payload.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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
        if (status == ImageReadStatus::CannotOpen || status == ImageReadStatus::ReadError) {
            PrintMessage(ImageReadMessage(status, in));
            return false;
        }
        const MediaEntry* media = MediaByByteSize(contents.FileSize);
        if (media == nullptr) {
            PrintMessage(in + " is not a sector image of a 1.44M, 1.2M, 720K or 360K disk (" +
                         std::to_string(contents.FileSize) + " bytes).");
            return false;
        }
        std::ifstream file(in, std::ios::binary);
        try {
            disk.Sectors.resize(media->Bytes());
        } catch (const std::bad_alloc&) {
            PrintMessage(kMemoryErrorMessage);
            return false;
        }
        if (!file.read(reinterpret_cast<char*>(disk.Sectors.data()),
                       static_cast<std::streamsize>(disk.Sectors.size()))) {
            PrintMessage(kReadErrorPrefix + in);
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
    const SectorStatus sectors = ExtractSectors(contents, disk.Sectors);
    if (sectors != SectorStatus::Ok) {
        PrintMessage(SectorStatusMessage(sectors));
        return false;
    }
    disk.Header = contents.Header;
    // The trailer lies after the payload. A raw payload that fills the file has none, even when
    // its last sector happens to end like a marker.
    const bool roomForTrailer =
        contents.Header.CompressedFlag != 0 || contents.Rest.size() > disk.Sectors.size();
    if (roomForTrailer) {
        if (const auto t = LocateDescription(contents.Rest, contents.Rest.size())) {
            disk.Description = DescriptionText(contents.Rest, contents.Rest.size(), *t);
        }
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

// A fresh, unused name beside `out` for the new contents; its mode is that of a newly created
// file. Empty when none could be made.
fs::path ReserveTemporary(const fs::path& out, std::string& error) {
    fs::path folder = out.parent_path();
    std::string pattern = (folder / ("." + out.filename().string() + ".pelidor-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return {};
    }
#ifndef _WIN32
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
#endif
    close(fd);
    return pattern;
}

int RunConvert(const std::string& in, const std::string& out, bool compress) {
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

    std::string error;
    const fs::path temp = ReserveTemporary(out, error);
    if (temp.empty()) {
        PrintMessage("cannot write " + out + ": " + error);
        return kExitFailed;
    }
    const ReplaceResult r = ReplaceFileContents(out, temp, parts);
    if (!r.Ok) {
        PrintMessage("cannot write " + out + " (" + r.Error + "); it was not changed.");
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
    cmd->add_option("IN", *in,
                    "An image file, or the bare sectors of a 1.44M, 1.2M, 720K or "
                    "360K disk (.img, .ima)")
        ->required();
    cmd->add_option("OUT", *out, "The file to write; .pld: an image file, .img/.ima: bare sectors")
        ->required();
    cmd->add_flag("--compress", *compress, "Write the image file's payload as a run table");
    cmd->callback([in, out, compress, &exitCode] { exitCode = RunConvert(*in, *out, *compress); });
}

}  // namespace pelidor::cli
