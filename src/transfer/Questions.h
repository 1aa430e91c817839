// The questions the main window asks before a transfer, composed once for the window and
// pelidor-cli. Texts are built whole, however long the path: nothing is cut or overrun.
#pragma once

#include <string>

namespace pelidor {

// "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n<path>"
std::string SaveQuestionText(const std::string& driveText, const std::string& imagePath);
// The restore question, naming the medium the image's header names (`mediaName`).
std::string RestoreQuestionText(const std::string& imagePath, const std::string& driveText,
                                const std::string& mediaName);
// "A file with this name already exists\nDo you wish to over write it ?\n"
std::string OverwriteQuestionText();
// "THIS WILL FORMAT THE DISK IN DRIVE A: AS A 1.44MB 3.5 Disk.\nWARNING: ANY EXISTING DATA ON
// THIS DISK WILL BE LOST." for the drive `driveText` names and the medium `mediaName`.
std::string FormatQuestionText(const std::string& driveText, const std::string& mediaName);

}  // namespace pelidor
