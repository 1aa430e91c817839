// The image formats the program reads and writes, and how a file's format is found.
//
// A file is read in this order (ReadImageFile), each step with its own message:
//   1. The file is opened as every image reader opens it (image/FileReplace's OpenRegularFile:
//      never a folder, FIFO or device) and its size and first kProbeBytes bytes are read.
//      Refusals: SayImageRead's OpenError "ERROR opening file  PATH", "PATH is a folder, not
//      a file." and its like (untyped), ReadError "ERROR reading file  PATH".
//   2. Every format probes those bytes and that size; the strongest match reads the file, an
//      earlier format of ImageFormats() winning a tie. The name plays no part.
//   3. When no format matches, the format whose extension the name has reads it, or else the
//      caller's fallback, and says what is wrong with it in its own words; with neither, the
//      message is NoFormatMessage's.
// Writing picks the format by the name's extension (FormatForPath).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "formats/ImageFormat.h"
#include "image/ImageFile.h"

namespace pelidor::formats {

// Every format, in the order that settles a tie of probes: pld, raw, imd, td0, zip.
std::span<const ImageFormat* const> ImageFormats();

// The format with this Name(); nullptr when none has it.
const ImageFormat* FormatByName(std::string_view name);
// The format one of whose Extensions() `path` ends in, compared without case; nullptr when
// none.
const ImageFormat* FormatForPath(const std::filesystem::path& path);
// The format whose probe matches most strongly; nullptr when none matches.
const ImageFormat* ProbeFormat(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// The extensions of each format the program writes, for a message: ".pld (an image file),
// .img or .ima (bare sectors), ...".
std::string WrittenExtensionsText();

// For a file of `fileSize` bytes that no format takes: "NAME is none of the image formats
// (N bytes): an image file (.pld) begins with ...; bare sectors (.img, .ima, ... or .raw) are exactly
// ... bytes long.", each format's Kind, extensions and ProbeRule.
std::string NoFormatMessage(const std::string& name, std::uint64_t fileSize);

// The file at `path` opened (step 1 above) and probed (step 2), left open so that the reader
// it goes to reads it without opening the path again.
struct ProbedFile {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    ImageReadStatus status = ImageReadStatus::CannotOpen;  // Ok, CannotOpen, NotAFile, ReadError
    std::unique_ptr<std::FILE, Closer> file;  // open when status is Ok
    std::uint64_t size = 0;                   // the file's size when status is Ok
    std::vector<std::uint8_t> head;           // its first min(size, kProbeBytes) bytes
    const ImageFormat* format = nullptr;      // the strongest probe's format; nullptr: none
};
ProbedFile ProbeFile(const std::filesystem::path& path);

// The format whose probe takes the file at `path` (steps 1 and 2 above); nullptr when none
// does or the file cannot be opened or read. `size`, when given, receives the file's size.
const ImageFormat* ProbeFileFormat(const std::filesystem::path& path,
                                   std::uint64_t* size = nullptr);

// The disk in the file at `path`, read by the steps above. `fallback` (maybe nullptr) reads a
// file that no probe and no extension claims.
ReadResult ReadImageFile(const std::filesystem::path& path, const ImageFormat* fallback);
// The same for a file already probed (`probed`, of `path`).
ReadResult ReadImageFile(ProbedFile probed, const std::filesystem::path& path,
                         const ImageFormat* fallback);

}  // namespace pelidor::formats
