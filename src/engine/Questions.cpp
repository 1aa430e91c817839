/*
 * Builds each question as a typed message from its id and arguments; the text form takes its words
 * from that same message, so the two cannot differ. Nothing is asked here: showing the question
 * and acting on the answer is left to the caller.
 */
#include "engine/Questions.h"

namespace pelidor {

Message SaveQuestion(const std::string& driveText, const std::string& imagePath) {
    return Say(MessageId::SaveQuestion, {driveText, imagePath});
}
std::string SaveQuestionText(const std::string& driveText, const std::string& imagePath) {
    return SaveQuestion(driveText, imagePath).text;
}

Message RestoreQuestion(const std::string& imagePath, const std::string& driveText,
                        const std::string& mediaName) {
    // Here the image path comes before the drive, the reverse of SaveQuestion. Both are strings,
    // so a swap would still compile.
    return Say(MessageId::RestoreQuestion, {imagePath, driveText, mediaName});
}
std::string RestoreQuestionText(const std::string& imagePath, const std::string& driveText,
                                const std::string& mediaName) {
    return RestoreQuestion(imagePath, driveText, mediaName).text;
}

Message OverwriteQuestion() {
    return Say(MessageId::OverwriteQuestion);
}
std::string OverwriteQuestionText() {
    return OverwriteQuestion().text;
}

Message FormatQuestion(const std::string& driveText, const std::string& mediaName) {
    return Say(MessageId::FormatQuestion, {driveText, mediaName});
}
std::string FormatQuestionText(const std::string& driveText, const std::string& mediaName) {
    return FormatQuestion(driveText, mediaName).text;
}

}  // namespace pelidor
