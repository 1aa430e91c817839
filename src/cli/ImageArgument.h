// An IMAGE argument in whatever format it is. The image file (.pld) keeps the reader every
// command has always used for it (src/image: its messages and outputs), and so does a file no
// format takes (that reader's messages, then what was looked for when its name claims no
// format); bare sectors keep the path
// each command gives them (a floppy-sized file is a virtual drive to list and extract). Every
// other format (ImageDisk, Teledisk, zip) is read whole into a disk through the registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/DiskImage.h"
#include "formats/ImageFormat.h"
#include "formats/Registry.h"

namespace pelidor::cli {

enum class ImageKind {
    ImageFile,  // .pld, or a file that is no format at all: the image file's reader
    Bare,       // bare sectors of a known medium's size
    Other,      // any other format: read through the registry
};

// The format whose probe takes the file at `path`; nullptr when none does or it cannot be
// read.
const formats::ImageFormat* FormatOfFile(const std::string& path);

// Which reader `path` goes to, by its content (formats::ProbeFormat). A file that cannot be
// opened is an ImageFile: its reader says why.
ImageKind KindOfImage(const std::string& path);

// The file at `path` opened and probed once (formats::ProbeFile), and which reader it goes to
// (KindOfImage's rule): the reader takes the open file instead of opening the path again.
struct OpenedImage {
    ImageKind kind = ImageKind::ImageFile;
    formats::ProbedFile file;
};
OpenedImage OpenImage(const std::string& path);

// The disk in `path` read through the registry; nullopt once its messages are printed.
std::optional<formats::DiskImage> ReadDiskOrSay(const std::string& path);
// The same for the file at `path` already opened and probed.
std::optional<formats::DiskImage> ReadDiskOrSay(formats::ProbedFile probed,
                                                const std::string& path);

// After the image file's reader refused `path`: what the formats looked for, when no format
// takes it and its name claims none (formats::NoFormatMessage: the registry's rule), printed
// on standard error.
void SayWhatWasLookedFor(const std::string& path);

// Prints each sector of `disk` that is not Good or Deleted on standard error, one "sector N
// (cylinder C, head H, sector S): unreadable" (or ": data error") line each; whether there
// was any: the command then ends with status 3, as for a disk's unreadable sectors.
bool ReportBadSectors(const formats::DiskImage& disk);

// The media code of the disk's medium (every disk the formats read has one).
int MediaCodeOf(const formats::DiskImage& disk);

}  // namespace pelidor::cli
