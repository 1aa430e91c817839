#include "cli/EditedImage.h"

#include "cli/Cli.h"

#include <sstream>
#include <vector>

namespace pelidor::cli {

namespace {

// Each line of `text` as a message of its own.
void PrintLines(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        PrintMessage(line);
    }
}

}  // namespace

std::unique_ptr<EditedImage> EditedImage::Open(const std::string& path, bool change) {
    std::vector<Message> messages;
    std::unique_ptr<ImageEdit> edit = ImageEdit::Open(path, change, messages);
    if (!edit) {
        PrintMessages(messages);
        return nullptr;
    }
    return std::unique_ptr<EditedImage>(new EditedImage(std::move(edit)));
}

int EditedImage::Refuse(const std::string& why) const {
    PrintMessage(why);
    PrintMessage(Path() + " was not changed.");
    return kExitFailed;
}

int EditedImage::Save() {
    return SaveSectors(Writer().Bytes());
}

int EditedImage::SaveSectors(std::span<const std::uint8_t> sectors) {
    const std::string why = edit_->SaveSectors(sectors);
    if (why.empty()) {
        return kExitDone;
    }
    PrintLines(why);
    return kExitFailed;
}

}  // namespace pelidor::cli
