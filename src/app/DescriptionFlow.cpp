#include "app/DescriptionFlow.h"

#include <QtGlobal>

#include "app/CommandSupport.h"

namespace pelidor::app {

namespace {

constexpr const char* kLossyDescriptionMessage = QT_TRANSLATE_NOOP(
    "pelidor", "Some characters cannot be stored in a description and were replaced by \"?\".");

}  // namespace

std::string DescriptionFlow::Show(const std::string& imagePath) {
    std::uint16_t length = 0;
    std::string text = ReadDescription(PathFromUtf8(imagePath), length);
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
    bool lossy = false;
    std::string text = TrimTrailingBreaks(DescriptionFromMemo(rawText, &lossy));
    if (text.size() > kMaxDescriptionLength) {
        // Kept in the memo, not committed: the user may shorten it.
        port_.ShowMessage(kDescriptionTooLongMessage);
        return Commit::Failed;
    }
    description = std::move(text);
    if (lossy)
        port_.ShowMessage(kLossyDescriptionMessage);
    if (FileExistsAt(imagePath) && !IsImageFile(imagePath)) {
        port_.ShowMessage(imagePath +
                          " is not an image file: its description was not changed. The "
                          "description will be stored with the next save.");
        return Commit::Committed;
    }
    return Store(imagePath, description) ? Commit::Committed : Commit::Failed;
}

bool DescriptionFlow::Store(const std::string& imagePath, const std::string& description) {
    const DescriptionResult result =
        RewriteDescription(PathFromUtf8(imagePath), description, &memo_);
    if (!result.Ok)
        port_.ShowMessage(result.Message);
    return result.Ok;
}

}  // namespace pelidor::app
