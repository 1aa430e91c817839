// Reading an image file: header, payload (raw or run-table) and the sectors it holds. The
// restore engine, the image listing and pelidor-cli all read image files through this.
//
// A reader validates in this order, each step with its own message:
//   1. ImageFileReader::Open        cannot open -> kOpenErrorPrefix + path;
//                                   fewer than 22 bytes -> kNotAnImageMessage
//   2. (restore only) header MediaCode against the disk in the drive -> kWrongFormatMessage
//   3. ImageFileReader::ReadRest    the S - 22 bytes after the header, into memory
//   4. ExtractSectors               CheckImage: the one rule of what a valid image is
// ReadImageFile runs steps 1 and 3 for readers that have no step 2. Only regular files are
// opened; a folder, FIFO or device is refused (NotAFile) without blocking.
// ImageSectorReader runs the same steps with the same messages on a file it opens once, but
// reads of a raw payload only the bytes after it in step 3 (the trailer, if any): its sectors
// are read from the file when asked for. A run-table payload is still read and decoded whole,
// since only decoding says where it ends.
//
// Where the payload ends, and with it whether a description trailer exists, is decided here
// too (CheckImage): a trailer lies exactly where the payload ends, never anywhere else.
#pragma once

#include "core/Message.h"
#include "image/Description.h"
#include "image/ImageHeader.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelidor {

// The English texts of their messages (core/Message.h), for code that prints or compares them.
inline constexpr const char* kNotAnImageMessage = EnglishOf(MessageId::NotAnImage);
inline constexpr const char* kMemoryErrorMessage = EnglishOf(MessageId::MemoryError);
inline constexpr const char* kOpenErrorPrefix = EnglishOf(MessageId::OpenError);  // then the path
inline constexpr const char* kReadErrorPrefix = EnglishOf(MessageId::ReadError);  // then the path
inline constexpr const char* kWrongFormatMessage = EnglishOf(MessageId::WrongFormat);

// No image file is larger than this: 65,535 sectors in the largest payload the decoder
// accepts, with room for a run table and the longest description. A larger file is refused
// as not an image before anything is allocated for it.
inline constexpr std::uint64_t kMaxImageFileSize = 256ull * 1024 * 1024;

enum class ImageReadStatus {
    Ok,
    CannotOpen,   // the file could not be opened for reading
    NotAFile,     // the path names a folder, a FIFO, a device ...: never opened as an image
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
// The same as a typed message (core/Message.h).
Message SayImageRead(ImageReadStatus status, const std::string& path);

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
    NotAnImage,  // CheckImage found the file not valid
    OutOfMemory,
};

// What CheckImage found out about an image file read into memory.
struct ImageCheck {
    SectorStatus Status = SectorStatus::NotAnImage;
    bool Valid() const { return Status == SectorStatus::Ok; }
    std::string Reason;  // why the image is not valid, in words; empty when it is
    // The file offset where the payload ends: 22 + SectorCount * 512 for a raw payload, 22 +
    // the bytes decoding consumed for a run-table payload; nullopt when the file does not reach
    // the end of its raw payload or its run table cannot be decoded.
    std::optional<std::uint64_t> PayloadEnd;
    // The description trailer: only one that starts exactly at PayloadEnd and fills the file
    // to its end. Start is a file offset. Marker bytes anywhere else are data, not a trailer.
    std::optional<DescriptionTrailerInfo> Trailer;
};

// The one rule every reader applies. An image is valid when: its media name is one of the
// four; its media code is that medium's code; its SectorCount is that medium's sector count;
// its payload holds every sector (raw: SectorCount * 512 bytes; run table: decodes to at least
// that many); and after the payload comes nothing or exactly one well-formed trailer.
// SectorsPerCluster is not compared. When `sectors` is given and the image is valid, it
// receives the first SectorCount * 512 bytes of the payload.
ImageCheck CheckImage(const ImageFileContents& contents,
                      std::vector<std::uint8_t>* sectors = nullptr);

// The image's sectors: exactly Header.SectorCount * 512 bytes, taken from the raw payload or
// from the decoded run-table payload (CompressedFlag not 0), for an image CheckImage finds
// valid. `sectors` is empty unless the result is Ok.
SectorStatus ExtractSectors(const ImageFileContents& contents, std::vector<std::uint8_t>& sectors);

// What a restore writes from: the header of a medium and its sectors, a chunk at a time.
class SectorReader {
  public:
    virtual ~SectorReader() = default;
    virtual const TImageHeader& Header() const = 0;
    // Copies sectors first .. first + count - 1 to `out` (count * 512 bytes); false when they
    // lie past Header().SectorCount or cannot be read.
    virtual bool ReadSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* out) = 0;
};

// Sectors already in memory (a disk another image format read) under their medium's header;
// `sectors` must hold header.SectorCount * 512 bytes (fewer make every read past them fail).
class MemorySectorReader final : public SectorReader {
  public:
    MemorySectorReader(const TImageHeader& header, std::vector<std::uint8_t> sectors)
        : header_(header), sectors_(std::move(sectors)) {}
    const TImageHeader& Header() const override { return header_; }
    bool ReadSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* out) override;

  private:
    TImageHeader header_;
    std::vector<std::uint8_t> sectors_;
};

// An image file opened once and read by offset, checked by CheckImage's rule. For readers that
// need some of the sectors (a listing needs the root directory) or want them a chunk at a time
// (a restore): the payload of a raw image is never held in memory.
class ImageSectorReader final : public SectorReader {
  public:
    ImageSectorReader() = default;
    ~ImageSectorReader();
    ImageSectorReader(const ImageSectorReader&) = delete;
    ImageSectorReader& operator=(const ImageSectorReader&) = delete;

    // Step 1: as ImageFileReader::Open. On any status but Ok the file is closed again.
    ImageReadStatus Open(const std::filesystem::path& path);
    // Step 1 on a file the caller opened as OpenRegularFile does (nullptr: CannotOpen), of
    // `size` bytes, whose first bytes `head` it may already have read (the header is read
    // from the file when `head` holds fewer than 22 bytes). The reader takes `file` over: it
    // is closed on any status but Ok, else with the reader.
    ImageReadStatus Open(std::FILE* file, std::uint64_t size, std::span<const std::uint8_t> head);
    const TImageHeader& Header() const override { return header_; }
    std::uint64_t FileSize() const { return fileSize_; }

    // Steps 3 and 4: reads what the check needs (a raw payload: the bytes after it; a run
    // table: the whole rest, decoded and kept) and applies CheckImage's rule. OutOfMemory or
    // ReadError when the bytes could not be had (Check() then says NotAnImage); otherwise Ok,
    // and Check() says whether the image is valid.
    ImageReadStatus Load();
    const ImageCheck& Check() const { return check_; }

    // Copies sectors first .. first + count - 1 of a valid image (Check().Valid()) to `out`,
    // which holds count * 512 bytes. false when they lie past SectorCount or the file cannot
    // be read; `out` is then unspecified. Never writes more than count * 512 bytes.
    bool ReadSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* out) override;
    // The stored description (up to its first zero byte) of a loaded image; empty when it has
    // no trailer.
    std::string DescriptionText() const;

  private:
    void Close();
    std::FILE* file_ = nullptr;
    TImageHeader header_{};
    std::uint64_t fileSize_ = 0;
    ImageCheck check_;
    std::vector<std::uint8_t> after_;    // the file from 22 + afterAt_ to its end
    std::uint64_t afterAt_ = 0;
    std::vector<std::uint8_t> decoded_;  // a valid run-table payload's sectors
};

// The message the window shows for a failed ExtractSectors; empty for Ok.
std::string SectorStatusMessage(SectorStatus status);
// The same as a typed message (core/Message.h).
Message SaySectorStatus(SectorStatus status);

// For the restore question: the media name in the first bytes of the file, as far as the file
// has them (the characters before the first zero byte of bytes 4..20; empty when the file
// holds no more than 4 bytes). nullopt when the file cannot be opened or is not a regular file.
// Validates nothing.
std::optional<std::string> ReadQuestionMediaName(const std::filesystem::path& path);
// The same of `head`, the first bytes of a file (all of them when it holds fewer than 22).
std::string QuestionMediaName(std::span<const std::uint8_t> head);

}  // namespace pelidor
