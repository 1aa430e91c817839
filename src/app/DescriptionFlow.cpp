#include "app/DescriptionFlow.h"

#include <QtGlobal>

#include <filesystem>
#include <optional>

#include "app/CommandSupport.h"
#include "app/DescriptionEdit.h"
#include "formats/imd/ImdFormat.h"
#include "formats/pld/PldFormat.h"

namespace pelidor::app {

namespace {


}  // namespace

std::string DescriptionFlow::Show(const std::string& imagePath) {
    std::string text;
    const formats::ImageFormat* format = ImageFormatOf(imagePath);
    if (format == nullptr || format == &formats::PldFormat()) {
        std::uint16_t length = 0;
        text = ReadDescription(PathFromUtf8(imagePath), length);
    } else if (format->HoldsDescription()) {
        formats::ReadResult read = format->Read(PathFromUtf8(imagePath));
        if (read.disk && read.disk->Description())
            text = *read.disk->Description();
    }
    ShowText(text);
    return text;
}

void DescriptionFlow::ShowText(const std::string& text) {
    memo_.Clear();
    if (!text.empty()) {
        memo_.AddLine(text);
        memo_.ScrollUp(20);
    }
}

DescriptionFlow::Commit DescriptionFlow::CommitEdit(const QString& rawText,
                                                    const std::string& imagePath,
                                                    std::string& description) {
    if (const QString refused = CharactersOutsideCodePage(rawText); !refused.isEmpty()) {
        // Kept in the memo, not committed: nothing is stored as "?" in its place.
        port_.ShowMessage("A description cannot hold " + refused.toStdString() +
                          ": the description was not stored. Change them and leave the "
                          "memo again.");
        return Commit::Failed;
    }
    bool lossy = false;
    std::string text = TrimTrailingBreaks(DescriptionFromMemo(rawText, &lossy));
    if (text.size() > kMaxDescriptionLength) {
        // Kept in the memo, not committed: the user may shorten it.
        port_.ShowMessage(Say(MessageId::DescriptionTooLong));
        return Commit::Failed;
    }
    description = std::move(text);
    if (!FileExistsAt(imagePath))
        return Store(imagePath, description) ? Commit::Committed : Commit::Failed;
    const formats::ImageFormat* format = ImageFormatOf(imagePath);
    if (format == nullptr) {
        port_.ShowMessage(imagePath +
                          " is not an image file: its description was not changed. The "
                          "description will be stored with the next save.");
        return Commit::Committed;
    }
    if (format != &formats::PldFormat() && format != &formats::ImdFormat()) {
        port_.ShowMessage(imagePath + " is " + std::string(format->Kind()) + ", which " +
                          (format->HoldsDescription() ? "cannot have its description changed"
                                                      : "keep no description") +
                          ": the description typed was not stored in it. It will be stored "
                          "with the next save to an image file (.pld) or ImageDisk file (.imd).");
        return Commit::Committed;
    }
    return Store(imagePath, description) ? Commit::Committed : Commit::Failed;
}

bool DescriptionFlow::Store(const std::string& imagePath, const std::string& description) {
    if (FileExistsAt(imagePath) && ImageFormatOf(imagePath) == &formats::ImdFormat())
        return StoreComment(imagePath, description);
    const DescriptionResult result =
        RewriteDescription(PathFromUtf8(imagePath), description, &memo_);
    if (!result.Ok)
        port_.ShowMessage(result.Message);
    return result.Ok;
}

bool DescriptionFlow::StoreComment(const std::string& imagePath, const std::string& description) {
    const std::filesystem::path path = PathFromUtf8(imagePath);
    formats::ReadResult read = formats::ImdFormat().Read(path);
    if (!read.disk) {
        for (const Message& message : read.messages)
            port_.ShowMessage(message);
        return false;
    }
    if (read.disk->Description().value_or(std::string()) != description) {
        read.disk->SetDescription(description.empty() ? std::nullopt
                                                      : std::optional<std::string>(description));
        const formats::WriteResult written = formats::ImdFormat().Write(*read.disk, path, {});
        if (!written.ok) {
            port_.ShowMessage(written.message);
            return false;
        }
    }
    ShowText(description);
    return true;
}

}  // namespace pelidor::app
