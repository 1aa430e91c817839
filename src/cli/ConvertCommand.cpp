// pelidor-cli convert IN OUT [--compress] [--force]: between the image formats of
// formats/Registry.h (image files, .pld, with a raw or run-table payload; bare sector images,
// .img and .ima; ImageDisk, .imd; zips of one image, .imz and .zip; Teledisk, .td0, read
// only).
#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/ImageArgument.h"

#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "sys/FileReplace.h"
#include "engine/Questions.h"
#include "engine/TransferEngines.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

namespace pelidor::cli {

namespace {

namespace fs = std::filesystem;

// IN is read by the format its content shows (formats/Registry.h); a file no format takes is
// judged by the format its name claims, and any other name as an image file, as it always was.
// OUT's format is the one its extension names.
//
// A description IN holds and OUT's format cannot keep is not lost unannounced: the user is
// warned (BareSectorsDropDescriptionText), or with `descriptionFile` it is written as UTF-8
// text with LF line breaks to OUT's name with .txt for its extension, checked (and an
// existing one confirmed) before OUT is written and written after it.
int RunConvert(const std::string& in, const std::string& out, bool compress, bool force,
               bool descriptionFile) {
    const formats::ImageFormat* writer = formats::FormatForPath(out);
    if (writer == nullptr) {
        PrintMessage("OUT must end in " + formats::WrittenExtensionsText() + ": " + out);
        return kExitUsage;
    }
    if (compress && !writer->Compresses()) {
        PrintMessage("--compress needs an image file (.pld) as OUT: " + out);
        return kExitUsage;
    }
    const formats::ReadResult read = formats::ReadImageFile(in, &formats::PldFormat());
    if (!read.disk) {
        PrintMessages(read.messages);
        return kExitFailed;
    }
    // OUT is checked, and an existing one confirmed, before it is locked and written.
    if (const std::string why = WhyNotWritable(out); !why.empty()) {
        PrintMessage(out + " was not written: " + why);
        return kExitFailed;
    }
    const std::string description = read.disk->Description().value_or("");
    const bool dropped = !description.empty() && !writer->HoldsDescription();
    const std::string text = fs::path(out).replace_extension(".txt").string();
    if (dropped && descriptionFile) {
        if (const std::string why = WhyNotWritable(text); !why.empty()) {
            PrintMessage(text + " was not written: " + why);
            return kExitFailed;
        }
    }
    std::error_code ec;
    for (const std::string& path : {out, dropped && descriptionFile ? text : std::string()}) {
        if (!path.empty() && fs::exists(fs::status(path, ec))) {
            CliPort port(force);
            if (!port.AskYesNo(OverwriteQuestion())) {
                PrintMessage(path + " exists and was not replaced (--force replaces it).");
                return kExitFailed;
            }
        }
    }
    if (dropped && !descriptionFile) {
        PrintMessage(BareSectorsDropDescriptionText(out) + " --description-file writes it to " +
                     text + ".");
    }
    const formats::WriteResult written =
        writer->Write(*read.disk, out, formats::WriteOptions{compress});
    if (!written.ok) {
        PrintMessage(written.message);
        return kExitFailed;
    }
    if (dropped && descriptionFile) {
        const std::string utf8 = DescriptionToUtf8(description) + "\n";
        const ReplaceResult saved = ReplaceFileContents(
            text, {std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size())});
        if (!saved.Ok) {
            PrintMessage(text + " was not written (" + saved.Error + "); " + out +
                         " holds the sectors without the description.");
            return kExitFailed;
        }
    }
    // Sectors IN does not hold are named: OUT has zeros or salvaged bytes in their place
    // (an ImageDisk OUT also keeps their marks).
    return ReportBadSectors(*read.disk) ? kExitBadSectors : kExitDone;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand(
        "convert",
        "Convert between image files (.pld), bare sector images (.img, .ima), ImageDisk files "
        "(.imd) and zips of one image (.imz, .zip); Teledisk files (.td0) are read only");
    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto compress = std::make_shared<bool>(false);
    auto force = std::make_shared<bool>(false);
    auto descriptionFile = std::make_shared<bool>(false);
    cmd->add_option("IN", *in,
                    "An image file, the bare sectors of a " + MediaOptionNamesText() +
                        " disk (.img, .ima), an ImageDisk or Teledisk file, or a zip of one "
                        "image: told by its content")
        ->required();
    cmd->add_option("OUT", *out,
                    "The file to write; .pld: an image file, .img/.ima: bare sectors, .imd: "
                    "ImageDisk (each sector's status kept), .imz/.zip: a zip of bare sectors")
        ->required();
    cmd->add_flag("--compress", *compress, "Write the image file's payload as a run table");
    cmd->add_flag("--force", *force, "Replace an existing OUT without asking");
    cmd->add_flag("--description-file", *descriptionFile,
                  "When OUT keeps no description (bare sectors), write IN's to OUT's name with "
                  ".txt as UTF-8 text");
    cmd->callback([in, out, compress, force, descriptionFile, &exitCode] {
        exitCode = RunConvert(*in, *out, *compress, *force, *descriptionFile);
    });
}

}  // namespace pelidor::cli
