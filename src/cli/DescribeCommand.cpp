// pelidor-cli describe IMAGE [--raw | --set TEXT | --set-file FILE | --clear]: reads or
// replaces the description trailer as the window's description memo does.
#include "cli/Cli.h"
#include "cli/ImageArgument.h"
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"

#include "image/Description.h"
#include "sys/FileReplace.h"
#include "image/ImageFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelidor::cli {

namespace {

struct DescribeOptions {
    std::string image;
    std::optional<std::string> setText;
    std::optional<std::string> setFile;
    bool clear = false;
    bool raw = false;
};

// The most UTF-8 a storable description can take: each of its 65,535 bytes comes from at
// most three bytes of UTF-8 (the euro sign and the other characters of 0x80-0x9F). Input
// beyond this is refused without being read further.
constexpr std::size_t kMaxDescriptionInput = 3 * kMaxDescriptionLength;

// Prints a stored description: its bytes with --raw, else as UTF-8 text and a line break.
int PrintStored(const std::string& stored, bool raw) {
    const std::string text =
        raw || stored.empty() ? stored : TerminalText(DescriptionToUtf8(stored)) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

// The disk of an image that is not an image file, for describe: one whose format holds a
// description (for a change: one the program rewrites keeping every sector, status and mark,
// which only ImageDisk does). nullopt once the user has been told why not.
std::optional<formats::DiskImage> DescribedDisk(const std::string& image, bool change) {
    const formats::ImageFormat* format = FormatOfFile(image);
    if (format == nullptr) {
        return std::nullopt;
    }
    if (!format->HoldsDescription()) {
        PrintMessage(image + " is " + std::string(format->Kind()) +
                     ", which hold no description.");
        return std::nullopt;
    }
    if (change && format != &formats::ImdFormat()) {
        PrintMessage(image + " is " + std::string(format->Kind()) +
                     ", whose description is not changed in place; convert it to an image "
                     "file (.pld) or an ImageDisk file (.imd) first. Nothing was changed.");
        return std::nullopt;
    }
    return ReadDiskOrSay(image);
}

int PrintDescription(const DescribeOptions& o) {
    if (KindOfImage(o.image) != ImageKind::ImageFile) {
        const auto disk = DescribedDisk(o.image, false);
        if (!disk) {
            return kExitFailed;
        }
        return PrintStored(disk->Description().value_or(std::string()), o.raw);
    }
    // A folder, FIFO or device is refused before it is opened: nothing blocks on it.
    std::string notRegular;
    std::FILE* probe = OpenRegularFile(o.image, notRegular);
    if (probe == nullptr) {
        PrintMessage(notRegular.empty() ? kOpenErrorPrefix + o.image
                                        : NotAFileMessage(o.image, notRegular));
        return kExitFailed;
    }
    std::fclose(probe);
    std::uint16_t length = 0;
    return PrintStored(ReadDescription(o.image, length), o.raw);
}

// Reads at most `limit` + 1 bytes of `file` into `text`; false on a read error.
bool ReadBounded(std::FILE* file, std::size_t limit, std::string& text) {
    char buffer[16384];
    while (text.size() <= limit) {
        const std::size_t want = std::min(sizeof buffer, limit + 1 - text.size());
        const std::size_t got = std::fread(buffer, 1, want, file);
        text.append(buffer, got);
        if (got < want) {
            return std::ferror(file) == 0;
        }
    }
    return true;
}

// Opens FILE of --set-file for reading: a regular file only, refused at once otherwise, and
// never waiting on a FIFO. nullptr once the user has been told why.
std::FILE* OpenTextFile(const std::string& path) {
    std::string notRegular;
    std::FILE* file = OpenRegularFile(path, notRegular);
    if (file == nullptr) {
        PrintMessage(notRegular.empty() ? kOpenErrorPrefix + path
                                        : NotAFileMessage(path, notRegular) +
                                              " Nothing was changed.");
    }
    return file;
}

// The UTF-8 text of --set-file FILE, or of standard input for "-". nullopt once the user
// has been told why not.
std::optional<std::string> ReadTextFile(const std::string& path) {
    const bool standardInput = path == "-";
    std::FILE* file = standardInput ? stdin : OpenTextFile(path);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string text;
    const bool read = ReadBounded(file, kMaxDescriptionInput, text);
    if (!standardInput) {
        std::fclose(file);
    }
    if (!read) {
        PrintMessage(kReadErrorPrefix + (standardInput ? std::string("(standard input)") : path));
        return std::nullopt;
    }
    if (text.size() > kMaxDescriptionInput) {
        PrintMessage(kDescriptionTooLongMessage);
        return std::nullopt;
    }
    return text;
}

int ChangeDescription(const DescribeOptions& o) {
    std::string text;
    if (o.setText) {
        text = *o.setText;
    } else if (o.setFile) {
        auto read = ReadTextFile(*o.setFile);
        if (!read) {
            return kExitFailed;
        }
        text = std::move(*read);
    }
    std::string message;
    const auto stored = DescriptionFromUtf8(text, message);
    if (!stored) {
        PrintMessage(message);
        return kExitFailed;
    }
    // An ImageDisk file is rewritten whole with its new comment, every sector and status kept.
    if (KindOfImage(o.image) != ImageKind::ImageFile) {
        auto disk = DescribedDisk(o.image, true);
        if (!disk) {
            return kExitFailed;
        }
        disk->SetDescription(stored->empty() ? std::nullopt : std::optional(*stored));
        const formats::WriteResult w = formats::ImdFormat().Write(*disk, o.image, {});
        if (!w.ok) {
            PrintMessage(w.message);
            return kExitFailed;
        }
        return kExitDone;
    }
    // Only a file that starts like an image gets a trailer: a mistyped path must not have text
    // appended to some other file.
    {
        // The reader is closed again before the rewrite: Windows cannot replace an open file.
        ImageFileReader reader;
        ImageFileContents contents;
        const ImageReadStatus status = reader.Open(o.image, contents);
        if (status != ImageReadStatus::Ok && status != ImageReadStatus::TooLarge) {
            PrintMessage(ImageReadMessage(status, o.image));
            return kExitFailed;
        }
        if (status == ImageReadStatus::TooLarge ||
            !MediaNameIsKnown(contents.Header.MediaNameText())) {
            PrintMessage(kNotAnImageMessage);
            return kExitFailed;
        }
    }
    const DescriptionResult r = RewriteDescription(o.image, *stored, /*memo=*/nullptr);
    if (!r.Ok) {
        PrintMessage(r.Message.text);
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace

void AddDescribeCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand("describe",
                                   "Print an image file's description, or replace or remove it");
    auto o = std::make_shared<DescribeOptions>();
    cmd->add_option("IMAGE", o->image,
                    "The image file, or an ImageDisk file (its comment); a Teledisk file's or a "
                    "zip's description is only printed")
        ->required();
    auto* raw =
        cmd->add_flag("--raw", o->raw, "Print the stored bytes exactly (Windows-1252, CR LF)");
    auto* set = cmd->add_option("--set", o->setText, "Store TEXT (UTF-8) as the description")
                    ->type_name("TEXT");
    auto* setFile =
        cmd->add_option("--set-file", o->setFile,
                        "Store the UTF-8 text of FILE (- for standard input) as the description")
            ->type_name("FILE");
    auto* clear = cmd->add_flag("--clear", o->clear, "Remove the description");
    set->excludes(setFile)->excludes(clear)->excludes(raw);
    setFile->excludes(clear)->excludes(raw);
    clear->excludes(raw);
    cmd->callback([o, &exitCode] {
        exitCode =
            (o->setText || o->setFile || o->clear) ? ChangeDescription(*o) : PrintDescription(*o);
    });
}

}  // namespace pelidor::cli
