// pelidor-cli describe IMAGE [--set TEXT | --set-file FILE | --clear]: reads or replaces the
// description trailer as the window's description memo does.
#include "cli/Cli.h"

#include "image/Description.h"
#include "image/FileReplace.h"
#include "image/ImageFile.h"

#include <CLI/CLI.hpp>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace pelidor::cli {

namespace {

struct DescribeOptions {
    std::string image;
    std::optional<std::string> setText;
    std::optional<std::string> setFile;
    bool clear = false;
};

int PrintDescription(const std::string& image) {
    // A folder, FIFO or device is refused before it is opened: nothing blocks on it.
    std::string notRegular;
    std::FILE* probe = OpenRegularFile(image, notRegular);
    if (probe == nullptr) {
        PrintMessage(notRegular.empty() ? kOpenErrorPrefix + image
                                        : NotAFileMessage(image, notRegular));
        return kExitFailed;
    }
    std::fclose(probe);
    std::uint16_t length = 0;
    const std::string text = ReadDescription(image, length);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (isatty(STDOUT_FILENO)) {
        std::fputc('\n', stdout);
    }
    if (std::fflush(stdout) != 0) {
        return kExitFailed;
    }
    return kExitDone;
}

int ChangeDescription(const DescribeOptions& o) {
    std::string text;
    if (o.setText) {
        text = *o.setText;
    } else if (o.setFile) {
        std::ifstream in(*o.setFile, std::ios::binary);
        if (!in) {
            PrintMessage(kOpenErrorPrefix + *o.setFile);
            return kExitFailed;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            PrintMessage(kReadErrorPrefix + *o.setFile);
            return kExitFailed;
        }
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
    const DescriptionResult r =
        RewriteDescription(o.image, TrimTrailingBreaks(text), /*memo=*/nullptr);
    if (!r.Ok) {
        PrintMessage(r.Message);
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace

void AddDescribeCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand("describe",
                                   "Print an image file's description, or replace or remove it");
    auto o = std::make_shared<DescribeOptions>();
    cmd->add_option("IMAGE", o->image, "The image file")->required();
    auto* set =
        cmd->add_option("--set", o->setText, "Store TEXT as the description")->type_name("TEXT");
    auto* setFile =
        cmd->add_option("--set-file", o->setFile, "Store the bytes of FILE as the description")
            ->type_name("FILE");
    auto* clear = cmd->add_flag("--clear", o->clear, "Remove the description");
    set->excludes(setFile)->excludes(clear);
    setFile->excludes(clear);
    cmd->callback([o, &exitCode] {
        exitCode = (o->setText || o->setFile || o->clear) ? ChangeDescription(*o)
                                                          : PrintDescription(o->image);
    });
}

}  // namespace pelidor::cli
