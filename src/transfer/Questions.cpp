#include "transfer/Questions.h"

namespace pelidor {

std::string SaveQuestionText(const std::string& driveText, const std::string& imagePath) {
    return "THIS WILL SAVE AN IMAGE OF DRIVE " + driveText + " to the file \n\n" + imagePath;
}

std::string RestoreQuestionText(const std::string& imagePath, const std::string& driveText,
                                const std::string& mediaName) {
    return "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n" + imagePath + "   TO DRIVE " +
           driveText + "\n\nDisk drive should contain a " + mediaName +
           "\n\nWARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST.";
}

std::string OverwriteQuestionText() {
    return "A file with this name already exists\nDo you wish to over write it ?\n";
}

std::string FormatQuestionText(const std::string& driveText, const std::string& mediaName) {
    return "THIS WILL FORMAT THE DISK IN DRIVE " + driveText + " AS A " + mediaName +
           ".\nWARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST.";
}

}  // namespace pelidor
