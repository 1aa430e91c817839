// The questions the main window asks before a transfer, composed once for the window and
// pelidor-cli. Texts are built whole, however long the path: nothing is cut or overrun. Each
// question is a typed message (core/Message.h); the ...Text functions give its English text.
#pragma once

#include <string>

#include "core/Message.h"

namespace pelidor {

// "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n<path>"
Message SaveQuestion(const std::string& driveText, const std::string& imagePath);
std::string SaveQuestionText(const std::string& driveText, const std::string& imagePath);
// The restore question, naming the medium the image's header names (`mediaName`).
Message RestoreQuestion(const std::string& imagePath, const std::string& driveText,
                        const std::string& mediaName);
std::string RestoreQuestionText(const std::string& imagePath, const std::string& driveText,
                                const std::string& mediaName);
// "A file with this name already exists\nDo you wish to over write it ?\n"
Message OverwriteQuestion();
std::string OverwriteQuestionText();
// "THIS WILL FORMAT THE DISK IN DRIVE A: AS A 1.44MB 3.5 Disk.\nWARNING: ANY EXISTING DATA ON
// THIS DISK WILL BE LOST." for the drive `driveText` names and the medium `mediaName`.
Message FormatQuestion(const std::string& driveText, const std::string& mediaName);
std::string FormatQuestionText(const std::string& driveText, const std::string& mediaName);

}  // namespace pelidor
