// Small pieces the main window's commands rely on: file names as the user types them, and
// descriptions moved between the description memo (Qt text, LF line breaks) and an image file
// (Windows-1252 bytes, CR LF line breaks).
#pragma once

#include <QCoreApplication>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

#include "formats/ImageFormat.h"
#include "image/ImageHeader.h"

#include "core/Message.h"
#include "sys/Utf8Path.h"

namespace pelidor::app {

// Said when the image file named in the file-name box, or chosen from Open Recent, is gone.
inline constexpr const char* kNoImageFileMessage = EnglishOf(MessageId::NoImageFile);
// Asked when the window closes while the memo holds an edit that could not be stored.
inline constexpr const char* kCloseAnywayQuestion = EnglishOf(MessageId::CloseAnywayQuestion);

// The path for a file name held as UTF-8 (the text of the file-name box).
using sys::PathFromUtf8;

// A file "exists" at a name when the system finds an entry of that name that is not a folder.
bool FileExistsAt(const std::string& utf8);

// True for an existing file that nobody may write to (no write permission bit set): the
// save dialog refuses such a file.
bool IsReadOnlyFile(const std::string& utf8);

// The format of the existing file at `utf8` as the window reads it: the image file's (.pld)
// when it opens with a header naming one of the known media; otherwise the format whose probe
// takes its content (bare sectors of a medium's size, ImageDisk, Teledisk, zip:
// formats/Registry.h); nullptr for any other file and for one that cannot be read.
const formats::ImageFormat* ImageFormatOf(const std::string& utf8);

// True when ImageFormatOf finds a format: a file the window opens, lists and restores from.
bool IsImageFile(const std::string& utf8);

// The header of the medium the image at `utf8` holds, for the checks before a restore: an
// image file's own header when the image reader takes the whole file (CheckImage); for any
// other format, the header of the medium of the disk it reads to. nullopt, with the message
// that says why, for a file neither takes.
std::optional<TImageHeader> ImageMediumOf(const std::string& utf8, Message& message);

// The volume label of the disk in the image at `utf8`, in whatever format; "" when it has none
// or the file cannot be read as an image.
std::string ImageVolumeLabel(const std::string& utf8);

// The memo's text for a stored description: every byte as its Windows-1252 character, CR LF
// (and a CR or LF alone) as a line break.
QString DescriptionForMemo(const std::string& bytes);

// The bytes to store for the memo's raw text (QTextDocument::toRawText: paragraph and line
// separators, or LF, between lines): line breaks become CR LF, characters become
// Windows-1252; `lossy` tells whether some character had to become '?'.
std::string DescriptionFromMemo(const QString& rawText, bool* lossy);

}  // namespace pelidor::app
