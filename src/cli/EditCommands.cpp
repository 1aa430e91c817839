// pelidor-cli new, add, mkdir, delete, rename, label and attrib: making a blank image and
// changing the files inside one.
//
// Every change follows the same steps, and refuses in this order:
//   1. IMAGE names a drive (A:, B:, a block device): refused, the disk is edited through its
//      image and a restore;
//   2. IMAGE cannot be written (WhyNotWritable: a read-only file, a missing folder), or another
//      run holds it: refused, nothing read;
//   3. IMAGE is read through the formats' registry while its lock is held; a file no format
//      reads, one with sectors marked unreadable (writing it back could not keep the mark),
//      and one whose FAT12 file system is missing or damaged are refused;
//   4. the changes are made on the copy in memory (fat/FatWriter.h); the first that fails ends
//      the command with its reason and "IMAGE was not changed.";
//   5. the copy is encoded in the format IMAGE was read in (an image file's description and
//      compression kept) and replaces IMAGE in one step (sys/FileReplace.h), so a failure or
//      a kill at any moment leaves the old image.
#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/EditedImage.h"

#include "fat/FatVolume.h"
#include "fat/FatWriter.h"
#include "fat/SectorSource.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "image/ImageHeader.h"
#include "drive/FatFormat.h"
#include "sys/FileReplace.h"
#include "engine/Questions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelidor::cli {

namespace {

namespace fs = std::filesystem;

fat::FatStamp Now() {
    return StampNow();
}

// ---- new -----------------------------------------------------------------------------------

int RunNew(const std::string& path, const std::string& mediaName, const std::string& label,
           bool force) {
    const formats::ImageFormat* writer = formats::FormatForPath(path);
    if (writer == nullptr) {
        PrintMessage("IMAGE must end in " + formats::WrittenExtensionsText() + ": " + path);
        return kExitUsage;
    }
    const MediaEntry* media = MediaByOptionName(mediaName);
    if (media == nullptr) {
        PrintMessage("--media must be " + MediaOptionNamesText() + ".");
        return kExitUsage;
    }
    std::string labelError;
    const std::optional<std::string> label11 = NormaliseVolumeLabel(label, &labelError);
    if (!labelError.empty()) {
        PrintMessage(labelError);
        return kExitFailed;
    }
    if (const std::string why = WhyNotWritable(path); !why.empty()) {
        PrintMessage(path + " was not written: " + why);
        return kExitFailed;
    }
    std::error_code ec;
    if (fs::exists(fs::status(path, ec))) {
        CliPort port(force);
        if (!port.AskYesNo(OverwriteQuestion())) {
            PrintMessage(path + " exists and was not replaced (--force replaces it).");
            return kExitFailed;
        }
    }
    if (const std::string why = MakeBlankImage(path, *media, label11.value_or("")); !why.empty()) {
        PrintMessage(why);
        return kExitFailed;
    }
    return kExitDone;
}

// ---- add -----------------------------------------------------------------------------------

int RunAdd(const std::string& image, const std::vector<std::string>& sources, const std::string& to,
           bool force) {
    auto edited = EditedImage::Open(image, true);
    if (!edited) {
        return kExitFailed;
    }
    fat::FatWriter& writer = edited->Writer();
    if (!writer.IsFolder(to)) {
        return edited->Refuse("The folder " + to + " is not in " + image + " (mkdir makes it).");
    }
    std::vector<std::string> written;
    const std::vector<fs::path> paths(sources.begin(), sources.end());
    if (const std::string why = AddHostFiles(writer, paths, to.empty() ? "/" : to,
                                             HostAddOptions{force, " (--force replaces it)"},
                                             written);
        !why.empty()) {
        return edited->Refuse(why);
    }
    const int status = edited->Save();
    if (status == kExitDone) {
        for (const std::string& path : written) {
            std::cout << TerminalText(path) << '\n';
        }
        std::cout << std::flush;
    }
    return status;
}

// ---- mkdir, delete, rename, label, attrib --------------------------------------------------

// Opens IMAGE, runs `change` on its writer and saves it when every change succeeds.
template <typename Change>
int Edit(const std::string& image, Change&& change) {
    auto edited = EditedImage::Open(image, true);
    if (!edited) {
        return kExitFailed;
    }
    if (const std::string why = change(edited->Writer()); !why.empty()) {
        return edited->Refuse(why);
    }
    return edited->Save();
}

int RunDelete(const std::string& image, const std::vector<std::string>& paths, bool recursive) {
    return Edit(image, [&](fat::FatWriter& w) -> std::string {
        for (const std::string& p : paths) {
            if (!recursive && w.Find(p) && w.IsFolder(p)) {
                return p + " is a folder (--recursive deletes it and everything in it).";
            }
            if (const fat::EditResult r = w.Delete(p, recursive); !r.ok) {
                return r.why;
            }
        }
        return {};
    });
}

int RunLabel(const std::string& image, const std::optional<std::string>& text, bool clear) {
    if (!text && !clear) {
        auto edited = EditedImage::Open(image, false);
        if (!edited) {
            return kExitFailed;
        }
        fat::MemorySectorSource source(edited->Writer().Bytes());
        const std::string label = fat::ReadVolumeLabel(source);
        if (!label.empty()) {
            std::cout << TerminalText(label) << std::endl;
        }
        return kExitDone;
    }
    std::string label11;
    if (text) {
        std::string error;
        label11 = NormaliseVolumeLabel(*text, &error).value_or("");
        if (!error.empty()) {
            PrintMessage(error);
            return kExitFailed;
        }
    }
    return Edit(image, [&](fat::FatWriter& w) { return w.SetLabel(label11).why; });
}

// "RHSA" with '-' for each bit that is not set.
std::string AttributeLetters(std::uint8_t a) {
    std::string s = "----";
    const std::uint8_t bits[] = {fat::kAttrReadOnly, fat::kAttrHidden, fat::kAttrSystem,
                                 fat::kAttrArchive};
    for (std::size_t i = 0; i < 4; ++i) {
        if ((a & bits[i]) != 0) {
            s[i] = "RHSA"[i];
        }
    }
    return s;
}

int RunAttrib(const std::string& image, const std::string& path,
              const std::vector<std::string>& changes) {
    std::uint8_t set = 0, clear = 0;
    for (const std::string& c : changes) {
        static constexpr std::pair<char, std::uint8_t> kLetters[] = {{'r', fat::kAttrReadOnly},
                                                                     {'h', fat::kAttrHidden},
                                                                     {'s', fat::kAttrSystem},
                                                                     {'a', fat::kAttrArchive}};
        const auto* letter = c.size() == 2
                                 ? std::find_if(std::begin(kLetters), std::end(kLetters),
                                                [&](const auto& l) { return l.first == c[1]; })
                                 : std::end(kLetters);
        if ((c[0] != '+' && c[0] != '-') || letter == std::end(kLetters)) {
            PrintMessage("A change of attributes is +r, -r, +h, -h, +s, -s, +a or -a: " + c);
            return kExitUsage;
        }
        (c[0] == '+' ? set : clear) |= letter->second;
    }
    if (changes.empty()) {
        auto edited = EditedImage::Open(image, false);
        if (!edited) {
            return kExitFailed;
        }
        const auto found = edited->Writer().Find(path);
        if (!found) {
            PrintMessage(path + " is not in " + image + ".");
            return kExitFailed;
        }
        std::cout << AttributeLetters(found->entry.attributes) << std::endl;
        return kExitDone;
    }
    return Edit(image, [&](fat::FatWriter& w) { return w.ChangeAttributes(path, set, clear).why; });
}

}  // namespace

void AddNewCommand(CLI::App& app, int& exitCode) {
    {
        auto* cmd = app.add_subcommand("new", "Make a blank formatted image of a medium");
        auto image = std::make_shared<std::string>();
        auto media = std::make_shared<std::string>();
        auto label = std::make_shared<std::string>();
        auto force = std::make_shared<bool>(false);
        cmd->add_option("IMAGE", *image,
                        "The image to make; its extension chooses the format: " +
                            formats::WrittenExtensionsText())
            ->required();
        AddMediaOption(*cmd, *media, "The medium: " + MediaOptionNamesText())->required();
        cmd->add_option("--label", *label, "The volume label (11 characters at most)");
        cmd->add_flag("--force", *force, "Replace an existing IMAGE without asking");
        cmd->callback([=, &exitCode] { exitCode = RunNew(*image, *media, *label, *force); });
    }
}

void AddAddCommand(CLI::App& app, int& exitCode) {
    {
        auto* cmd = app.add_subcommand("add", "Copy files and folders into an image");
        auto image = std::make_shared<std::string>();
        auto sources = std::make_shared<std::vector<std::string>>();
        auto to = std::make_shared<std::string>("/");
        auto force = std::make_shared<bool>(false);
        cmd->add_option("IMAGE", *image, "The image to change")->required();
        cmd->add_option("SOURCE", *sources, "Files and folders to copy in")->required();
        cmd->add_option("--to", *to, "The folder of the image they go into (default: the root)");
        cmd->add_flag("--force", *force, "Replace files of the same name");
        cmd->callback([=, &exitCode] { exitCode = RunAdd(*image, *sources, *to, *force); });
    }
}

void AddMkdirCommand(CLI::App& app, int& exitCode) {
    {
        auto* cmd = app.add_subcommand("mkdir", "Make a folder (and its parents) in an image");
        auto image = std::make_shared<std::string>();
        auto path = std::make_shared<std::string>();
        cmd->add_option("IMAGE", *image, "The image to change")->required();
        cmd->add_option("PATH", *path, "The folder to make")->required();
        cmd->callback([=, &exitCode] {
            exitCode =
                Edit(*image, [&](fat::FatWriter& w) { return w.MakeFolder(*path, Now()).why; });
        });
    }
}

void AddDeleteCommand(CLI::App& app, int& exitCode) {
    {
        auto* cmd = app.add_subcommand("delete", "Remove files (and folders) from an image");
        auto image = std::make_shared<std::string>();
        auto paths = std::make_shared<std::vector<std::string>>();
        auto recursive = std::make_shared<bool>(false);
        cmd->add_option("IMAGE", *image, "The image to change")->required();
        cmd->add_option("PATH", *paths, "What to remove")->required();
        cmd->add_flag("--recursive", *recursive, "Remove folders with everything in them");
        cmd->callback([=, &exitCode] { exitCode = RunDelete(*image, *paths, *recursive); });
    }
}

void AddRenameCommand(CLI::App& app, int& exitCode) {
    {
        auto* cmd = app.add_subcommand("rename", "Rename or move a file or folder in an image");
        auto image = std::make_shared<std::string>();
        auto from = std::make_shared<std::string>();
        auto to = std::make_shared<std::string>();
        cmd->add_option("IMAGE", *image, "The image to change")->required();
        cmd->add_option("FROM", *from, "The file or folder")->required();
        cmd->add_option("TO", *to, "Its new path, or a folder to move it into")->required();
        cmd->callback([=, &exitCode] {
            exitCode = Edit(*image, [&](fat::FatWriter& w) { return w.Rename(*from, *to).why; });
        });
    }
}

void AddLabelCommand(CLI::App& app, int& exitCode) {
    {
        auto* cmd = app.add_subcommand("label", "Print, set or clear an image's volume label");
        auto image = std::make_shared<std::string>();
        auto text = std::make_shared<std::string>();
        auto clear = std::make_shared<bool>(false);
        cmd->add_option("IMAGE", *image, "The image")->required();
        auto* textOption = cmd->add_option("TEXT", *text, "The new label");
        cmd->add_flag("--clear", *clear, "Remove the label")->excludes(textOption);
        cmd->callback([=, &exitCode] {
            exitCode = RunLabel(
                *image, textOption->count() > 0 ? std::optional(*text) : std::nullopt, *clear);
        });
    }
}

void AddAttribCommand(CLI::App& app, int& exitCode) {
    {
        auto* cmd = app.add_subcommand(
            "attrib", "Print or change a file's attributes: +r -r +h -h +s -s +a -a");
        // -h and -s are changes here, not options: help is --help alone, and the changes are
        // taken from what the parser leaves.
        cmd->set_help_flag("--help", "Print this help message and exit");
        cmd->allow_extras();
        auto image = std::make_shared<std::string>();
        auto path = std::make_shared<std::string>();
        cmd->add_option("IMAGE", *image, "The image")->required();
        cmd->add_option("PATH", *path, "The file or folder")->required();
        cmd->callback([=, &exitCode] { exitCode = RunAttrib(*image, *path, cmd->remaining()); });
    }
}

}  // namespace pelidor::cli
