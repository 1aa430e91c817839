// Reading an image file: header, payload (raw or run-table) and the sectors it holds. The
// restore engine, the image listing and pelidor-cli all read image files through this.
//
// A reader validates in this order, each step with its own message:
//   1. ImageFileReader::Open        cannot open -> kOpenErrorPrefix + path;
//                                   fewer than 22 bytes -> kNotAnImageMessage
//   2. (restore only) header MediaCode against the disk in the drive -> kWrongFormatMessage
//   3. ImageFileReader::ReadRest    the S - 22 bytes after the header, into memory
//   4. ExtractSectors               name check, decode, exactly SectorCount * 512 bytes
// ReadImageFile runs steps 1 and 3 for readers that have no step 2.
#pragma once

#include "image/ImageHeader.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelidor {

inline constexpr const char* kNotAnImageMessage =
    "This file does not appear to be a correct image file.";
inline constexpr const char* kMemoryErrorMessage = "Memory allocation error.";
inline constexpr const char* kOpenErrorPrefix = "ERROR opening file  ";  // then the path
inline constexpr const char* kReadErrorPrefix = "ERROR reading file  ";  // then the path
inline constexpr const char* kWrongFormatMessage =
    "Target disk is not the same format as image file.";

// No image file is larger than this: 65,535 sectors in the largest payload the decoder
// accepts, with room for a run table and the longest description. A larger file is refused
// as not an image before anything is allocated for it.
inline constexpr std::uint64_t kMaxImageFileSize = 256ull * 1024 * 1024;

enum class ImageReadStatus {
    Ok,
    CannotOpen,   // the file could not be opened for reading
    TooShort,     // fewer than 22 bytes: no header
    TooLarge,     // larger than kMaxImageFileSize
    OutOfMemory,  // the bytes after the header could not be held in memory
    ReadError,    // opened, but reading failed
};

struct ImageFileContents {
    TImageHeader Header;             // valid unless the status was CannotOpen or TooShort
    std::uint64_t FileSize = 0;      // S; valid unless the status was CannotOpen
    std::vector<std::uint8_t> Rest;  // the S - 22 bytes after the header: payload and trailer
};

// The message the window shows for a failed read of `path`; empty for Ok.
std::string ImageReadMessage(ImageReadStatus status, const std::string& path);

// Reads an image file in two steps so that a caller can check the header in between.
class ImageFileReader {
  public:
    ImageFileReader() = default;
    ~ImageFileReader();
    ImageFileReader(const ImageFileReader&) = delete;
    ImageFileReader& operator=(const ImageFileReader&) = delete;

    // Opens the file, finds its size and reads the 22-byte header into `out.Header`.
    // On any status but Ok the file is closed again.
    ImageReadStatus Open(const std::filesystem::path& path, ImageFileContents& out);
    // Reads the S - 22 bytes after the header into `out.Rest` and closes the file.
    ImageReadStatus ReadRest(ImageFileContents& out);

  private:
    void Close();
    std::FILE* file_ = nullptr;
};

// Open and ReadRest in one call.
ImageReadStatus ReadImageFile(const std::filesystem::path& path, ImageFileContents& out);
// The same over a file already in memory (`bytes` is the whole file). Never fails to "open".
ImageReadStatus ParseImageBytes(std::span<const std::uint8_t> bytes, ImageFileContents& out);

enum class SectorStatus {
    Ok,
    NotAnImage,  // unknown media name, payload too short, or run table not decodable
    OutOfMemory,
};

// The image's sectors: exactly Header.SectorCount * 512 bytes, taken from the raw payload or
// from the decoded run-table payload (CompressedFlag not 0). Never uses an undecoded payload as
// sector data and never takes description trailer bytes as sectors: a raw payload cut short
// before a trailer is refused. `sectors` is empty unless the result is Ok.
SectorStatus ExtractSectors(const ImageFileContents& contents, std::vector<std::uint8_t>& sectors);

// The message the window shows for a failed ExtractSectors; empty for Ok.
std::string SectorStatusMessage(SectorStatus status);

// For the restore question: the media name in the first bytes of the file, as far as the file
// has them (the characters before the first zero byte of bytes 4..20; empty when the file
// holds no more than 4 bytes). nullopt when the file cannot be opened. Validates nothing.
std::optional<std::string> ReadQuestionMediaName(const std::filesystem::path& path);

}  // namespace pelidor
