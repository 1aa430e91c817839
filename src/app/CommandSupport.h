// Small pieces the main window's commands rely on: file names as the user types them, and
// descriptions moved between the description memo (Qt text, LF line breaks) and an image file
// (Windows-1252 bytes, CR LF line breaks).
#pragma once

#include <QCoreApplication>
#include <QString>
#include <filesystem>
#include <string>

#include "sys/Utf8Path.h"

namespace pelidor::app {

// Said when the image file named in the file-name box, or chosen from Open Recent, is gone.
// Shown through the user port, which translates it (context "pelidor").
inline constexpr const char* kNoImageFileMessage =
    QT_TRANSLATE_NOOP("pelidor", "Image file does not exist.");
// Asked when the window closes while the memo holds an edit that could not be stored.
inline constexpr const char* kCloseAnywayQuestion = QT_TRANSLATE_NOOP(
    "pelidor", "The description typed in the memo has not been stored.\nClose anyway and lose it ?");

// The path for a file name held as UTF-8 (the text of the file-name box).
using sys::PathFromUtf8;

// A file "exists" at a name when the system finds an entry of that name that is not a folder.
bool FileExistsAt(const std::string& utf8);

// True for an existing file that nobody may write to (no write permission bit set): the
// save dialog refuses such a file.
bool IsReadOnlyFile(const std::string& utf8);

// True when the file opens with a header naming one of the known media: a file whose
// description may be rewritten. Any other file is never touched by a description change.
bool IsImageFile(const std::string& utf8);

// The memo's text for a stored description: every byte as its Windows-1252 character, CR LF
// (and a CR or LF alone) as a line break.
QString DescriptionForMemo(const std::string& bytes);

// The bytes to store for the memo's raw text (QTextDocument::toRawText: paragraph and line
// separators, or LF, between lines): line breaks become CR LF, characters become
// Windows-1252; `lossy` tells whether some character had to become '?'.
std::string DescriptionFromMemo(const QString& rawText, bool* lossy);

}  // namespace pelidor::app
