// The description trailer at the end of an image file:
//   L description bytes | L as 16-bit little-endian | DescriptionMarker (16 bytes)
// Descriptions are byte strings as the window holds them (Windows-1252, CR LF line breaks).
// An empty description is stored as no trailer at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Message.h"

namespace pelidor {

inline constexpr std::string_view DescriptionMarker{"DesCriptIonTexT ", 16};
inline constexpr std::size_t kMaxDescriptionLength = 65535;
inline constexpr std::size_t kDescriptionTrailerOverhead = 18;  // length field + marker

inline constexpr const char* kDescriptionTooLongMessage =
    EnglishOf(MessageId::DescriptionTooLong);

// Where a trailer lies in a file of `fileSize` bytes whose last bytes are `tail`.
struct DescriptionTrailerInfo {
    std::uint64_t Start = 0;         // S - (L + 18): the number of bytes before the trailer
    std::uint16_t StoredLength = 0;  // L
};

// The trailer of a file held in memory (`bytes` are its last bytes, `fileSize` its size; the
// whole file is fine). nullopt when the file does not end in DescriptionMarker, or when it does
// but L + 18 is larger than the file (not a trailer). `bytes` must hold the last
// min(fileSize, 65,553) bytes for the answer to be exact.
std::optional<DescriptionTrailerInfo> LocateDescription(std::span<const std::uint8_t> bytes,
                                                        std::uint64_t fileSize);
// The stored description of a located trailer, up to its first zero byte.
std::string DescriptionText(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                            const DescriptionTrailerInfo& trailer);

// The trailer for `text`: empty for an empty text; nullopt when `text` is longer than
// kMaxDescriptionLength.
std::optional<std::vector<std::uint8_t>> MakeDescriptionTrailer(std::string_view text);

// Writes the trailer for `text` at the current position of `file` (open for writing at its
// end). Writes nothing for an empty text, and nothing for a text longer than
// kMaxDescriptionLength (returns false). False also when a write fails.
bool AppendDescription(std::FILE* file, std::string_view text);

// The path functions read the file as an image (ImageFile.h) and find its trailer where
// CheckImage does: only exactly where the payload ends (raw: at 22 + SectorCount * 512;
// run table: where decoding stopped consuming). A last sector that happens to end in a length
// and the marker is sector data, never a trailer. LocateDescription above only says whether
// some bytes end like a trailer; it is the building block, not the rule.

// True when the image file has a description trailer; false for a file that cannot be read.
bool HasDescription(const std::filesystem::path& path);

// The whole stored description, up to its first zero byte; `length` is the length of the text
// returned. Empty and 0 when the file has no trailer (HasDescription false) or cannot be read.
std::string ReadDescription(const std::filesystem::path& path, std::uint16_t& length);

// The outcome of a change to an image file. When Ok is false the image is byte for byte as it
// was, no temporary file is left behind, and Message says what failed.
struct DescriptionResult {
    bool Ok = true;
    pelidor::Message Message;
};

// Removes the trailer: afterwards the file holds exactly its first S - (L + 18) bytes. Fails,
// changing nothing, when the file has no trailer or is not a valid image (CheckImage).
DescriptionResult StripDescription(const std::filesystem::path& imagePath);

// The description memo of the main window, as RewriteDescription uses it.
class DescriptionMemo {
  public:
    virtual ~DescriptionMemo() = default;
    virtual void Clear() = 0;
    virtual void AddLine(const std::string& text) = 0;
    virtual void ScrollUp(int lines) = 0;
};

// Replaces the image's trailer by one holding `descriptionText` (an empty text removes it),
// then shows the text in `memo`: Clear, AddLine(text) unless empty, ScrollUp(20).
// Does nothing at all, memo included, when no file exists at `imagePath`. On failure (a text
// longer than 65,535 bytes, a file that is not a valid image, a read-only file or one that is
// not a regular file, another writer at the same image, or any file step) the image is
// unchanged and the memo untouched. The image is locked from before it is read until the new
// contents, written to a temporary file beside it (FileReplace.h), have taken its name; the
// image keeps its permissions; a symbolic link stays a link to the rewritten file.
DescriptionResult RewriteDescription(const std::filesystem::path& imagePath,
                                     std::string_view descriptionText, DescriptionMemo* memo);

// The text with a run of three or more CR/LF characters at its end cut to the run's first and
// last character; a run of one or two is kept. A text made only of CR and LF gives "".
std::string TrimTrailingBreaks(std::string_view text);

}  // namespace pelidor
