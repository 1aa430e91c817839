#include "ImageFile.h"

#include "image/Description.h"
#include "sys/FileRead.h"
#include "sys/FileReplace.h"
#include "image/Payload.h"

#include <algorithm>
#include <cstring>
#include <new>


namespace pelidor {

std::string ImageReadMessage(ImageReadStatus status, const std::string& path) {
    return SayImageRead(status, path).text;
}

Message SayImageRead(ImageReadStatus status, const std::string& path) {
    switch (status) {
        case ImageReadStatus::Ok:
            return {};
        case ImageReadStatus::CannotOpen:
            return Say(MessageId::OpenError, {path});
        case ImageReadStatus::NotAFile: {
            const std::string kind = NonRegularFileKind(path);
            return NotAFileMessage(path, kind.empty() ? "not a regular file" : kind);
        }
        case ImageReadStatus::TooShort:
        case ImageReadStatus::TooLarge:
            return Say(MessageId::NotAnImage);
        case ImageReadStatus::OutOfMemory:
            return Say(MessageId::MemoryError);
        case ImageReadStatus::ReadError:
            return Say(MessageId::ReadError, {path});
    }
    return Say(MessageId::NotAnImage);
}

std::string SectorStatusMessage(SectorStatus status) {
    return SaySectorStatus(status).text;
}

Message SaySectorStatus(SectorStatus status) {
    switch (status) {
        case SectorStatus::Ok:
            return {};
        case SectorStatus::NotAnImage:
            return Say(MessageId::NotAnImage);
        case SectorStatus::OutOfMemory:
            return Say(MessageId::MemoryError);
    }
    return Say(MessageId::NotAnImage);
}

ImageFileReader::~ImageFileReader() {
    Close();
}

void ImageFileReader::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

ImageReadStatus ImageFileReader::Open(const std::filesystem::path& path, ImageFileContents& out) {
    Close();
    out = ImageFileContents{};
    std::string notRegular;
    file_ = OpenRegularFile(path, notRegular);
    if (file_ == nullptr) {
        return notRegular.empty() ? ImageReadStatus::CannotOpen : ImageReadStatus::NotAFile;
    }
    if (fseeko(file_, 0, SEEK_END) != 0) {
        Close();
        return ImageReadStatus::ReadError;
    }
    const long long size = ftello(file_);
    if (size < 0 || fseeko(file_, 0, SEEK_SET) != 0) {
        Close();
        return ImageReadStatus::ReadError;
    }
    out.FileSize = static_cast<std::uint64_t>(size);
    if (out.FileSize < kHeaderSize) {
        Close();
        return ImageReadStatus::TooShort;
    }
    std::uint8_t header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, file_) != kHeaderSize) {
        Close();
        return ImageReadStatus::ReadError;
    }
    out.Header = *ParseHeader(header);
    if (out.FileSize > kMaxImageFileSize) {
        Close();
        return ImageReadStatus::TooLarge;
    }
    return ImageReadStatus::Ok;
}

ImageReadStatus ImageFileReader::ReadRest(ImageFileContents& out) {
    if (file_ == nullptr) {
        return ImageReadStatus::ReadError;
    }
    const std::size_t restSize = static_cast<std::size_t>(out.FileSize - kHeaderSize);
    try {
        out.Rest.resize(restSize);
    } catch (const std::bad_alloc&) {
        Close();
        return ImageReadStatus::OutOfMemory;
    }
    const std::size_t got = std::fread(out.Rest.data(), 1, restSize, file_);
    Close();
    if (got != restSize) {
        out.Rest.clear();
        return ImageReadStatus::ReadError;
    }
    return ImageReadStatus::Ok;
}

ImageReadStatus ReadImageFile(const std::filesystem::path& path, ImageFileContents& out) {
    ImageFileReader reader;
    const ImageReadStatus status = reader.Open(path, out);
    if (status != ImageReadStatus::Ok) {
        return status;
    }
    return reader.ReadRest(out);
}

ImageReadStatus ParseImageBytes(std::span<const std::uint8_t> bytes, ImageFileContents& out) {
    out = ImageFileContents{};
    out.FileSize = bytes.size();
    if (bytes.size() < kHeaderSize) {
        return ImageReadStatus::TooShort;
    }
    out.Header = *ParseHeader(bytes);
    if (bytes.size() > kMaxImageFileSize) {
        return ImageReadStatus::TooLarge;
    }
    try {
        out.Rest.assign(bytes.begin() + kHeaderSize, bytes.end());
    } catch (const std::bad_alloc&) {
        return ImageReadStatus::OutOfMemory;
    }
    return ImageReadStatus::Ok;
}

namespace {

std::string Number(std::uint64_t n) {
    return std::to_string(n);
}

// The bytes after the header that a check has: `bytes` are the file's bytes from offset
// 22 + `at` to its end. `at` is 0 (the whole payload and trailer) or, for a raw payload only,
// the payload's length (the bytes after it).
struct RestBytes {
    std::span<const std::uint8_t> bytes;
    std::uint64_t at = 0;
};

// Where the payload ends and whether a trailer follows it; the sectors of a decoded run table
// are kept in `decoded`.
void LocatePayloadEnd(const TImageHeader& header, std::uint64_t restSize, RestBytes rest,
                      ImageCheck& check, std::vector<std::uint8_t>& decoded,
                      PayloadStatus& decodeStatus) {
    std::uint64_t payloadBytes = 0;
    if (header.CompressedFlag != 0) {
        std::size_t consumed = 0;
        decodeStatus = DecodePayload(rest.bytes, decoded, &consumed);
        if (decodeStatus != PayloadStatus::Ok) {
            return;
        }
        payloadBytes = consumed;
    } else {
        payloadBytes = std::uint64_t{header.SectorCount} * kSectorSize;
        if (restSize < payloadBytes) {
            return;
        }
    }
    check.PayloadEnd = kHeaderSize + payloadBytes;
    if (restSize > payloadBytes) {
        // Only bytes that end in a trailer exactly as long as themselves are one.
        const auto after = rest.bytes.subspan(static_cast<std::size_t>(payloadBytes - rest.at));
        const auto trailer = LocateDescription(after, after.size());
        if (trailer && trailer->Start == 0) {
            check.Trailer = DescriptionTrailerInfo{kHeaderSize + payloadBytes,
                                                   trailer->StoredLength};
        }
    }
}

// Why the header itself does not describe one of the media (its name, code and sector count);
// empty when it does. Checked before the payload is decoded.
std::string WhyHeaderNotValid(const TImageHeader& header) {
    const std::string name = header.MediaNameText();
    if (!MediaNameIsKnown(name)) {
        return "the media name is not one of the four media";
    }
    const MediaEntry* media = MediaByCode(header.MediaCode);
    if (media == nullptr || name != media->MediaName) {
        return "media code " + Number(header.MediaCode) + " is not the code of " + name;
    }
    if (header.SectorCount != media->SectorCount) {
        return "it claims " + Number(header.SectorCount) + " sectors; a " + name + " has " +
               Number(media->SectorCount);
    }
    return {};
}

// Why a file whose header is valid (WhyHeaderNotValid) is not; empty when it is.
std::string WhyNotValid(const TImageHeader& header, std::uint64_t fileSize,
                        const ImageCheck& check, const std::vector<std::uint8_t>& decoded,
                        PayloadStatus decodeStatus) {
    const std::uint64_t need = std::uint64_t{header.SectorCount} * kSectorSize;
    if (header.CompressedFlag != 0) {
        if (decodeStatus != PayloadStatus::Ok) {
            return "its compressed payload cannot be decoded";
        }
        if (decoded.size() < need) {
            return "its compressed payload holds " + Number(decoded.size() / kSectorSize) +
                   " of its " + Number(header.SectorCount) + " sectors";
        }
    } else if (!check.PayloadEnd) {
        return "it holds " + Number((fileSize - kHeaderSize) / kSectorSize) + " of its " +
               Number(header.SectorCount) + " sectors";
    }
    if (fileSize != *check.PayloadEnd && !check.Trailer) {
        return Number(fileSize - *check.PayloadEnd) +
               " bytes after its payload are not a description trailer";
    }
    return {};
}

// The one rule (see CheckImage) over the bytes a reader has. A valid run-table payload's
// sectors are moved to `decodedSectors` (exactly SectorCount * 512 bytes) when it is given.
ImageCheck CheckRest(const TImageHeader& header, std::uint64_t fileSize, RestBytes rest,
                     std::vector<std::uint8_t>* decodedSectors) {
    ImageCheck check;
    if (fileSize < kHeaderSize || rest.at + rest.bytes.size() + kHeaderSize != fileSize ||
        (rest.at != 0 && (header.CompressedFlag != 0 ||
                          rest.at != std::uint64_t{header.SectorCount} * kSectorSize))) {
        check.Reason = "it is shorter than an image header, or was not read whole";
        return check;
    }
    // A header that names no medium is refused before its payload is decoded.
    check.Reason = WhyHeaderNotValid(header);
    if (!check.Reason.empty()) {
        return check;
    }
    std::vector<std::uint8_t> decoded;
    PayloadStatus decodeStatus = PayloadStatus::Ok;
    try {
        LocatePayloadEnd(header, fileSize - kHeaderSize, rest, check, decoded, decodeStatus);
        if (decodeStatus == PayloadStatus::OutOfMemory) {
            check.Status = SectorStatus::OutOfMemory;
            check.Reason = "not enough memory to decode it";
            return check;
        }
        check.Reason = WhyNotValid(header, fileSize, check, decoded, decodeStatus);
        if (!check.Reason.empty()) {
            return check;
        }
        check.Status = SectorStatus::Ok;
        if (decodedSectors != nullptr && header.CompressedFlag != 0) {
            decoded.resize(std::size_t{header.SectorCount} * kSectorSize);
            *decodedSectors = std::move(decoded);
        }
    } catch (const std::bad_alloc&) {
        check.Status = SectorStatus::OutOfMemory;
        check.Reason = "not enough memory to read it";
    }
    return check;
}

}  // namespace

ImageCheck CheckImage(const ImageFileContents& contents, std::vector<std::uint8_t>* sectors) {
    if (sectors != nullptr) {
        sectors->clear();
    }
    if (contents.FileSize < kHeaderSize || contents.Rest.size() + kHeaderSize != contents.FileSize) {
        ImageCheck check;
        check.Reason = "it is shorter than an image header, or was not read whole";
        return check;
    }
    ImageCheck check = CheckRest(contents.Header, contents.FileSize, RestBytes{contents.Rest, 0},
                                 sectors);
    if (check.Valid() && sectors != nullptr && contents.Header.CompressedFlag == 0) {
        try {
            const std::size_t need = std::size_t{contents.Header.SectorCount} * kSectorSize;
            sectors->assign(contents.Rest.begin(),
                            contents.Rest.begin() + static_cast<std::ptrdiff_t>(need));
        } catch (const std::bad_alloc&) {
            sectors->clear();
            check.Status = SectorStatus::OutOfMemory;
            check.Reason = "not enough memory to read it";
        }
    }
    return check;
}

SectorStatus ExtractSectors(const ImageFileContents& contents, std::vector<std::uint8_t>& sectors) {
    return CheckImage(contents, &sectors).Status;
}

ImageSectorReader::~ImageSectorReader() {
    Close();
}

void ImageSectorReader::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}


ImageReadStatus ImageSectorReader::Open(const std::filesystem::path& path) {
    std::string notRegular;
    std::FILE* file = OpenRegularFile(path, notRegular);
    if (file == nullptr) {
        Open(nullptr, 0, {});
        return notRegular.empty() ? ImageReadStatus::CannotOpen : ImageReadStatus::NotAFile;
    }
    const auto size = sys::OpenFileSize(file);
    if (!size) {
        Open(nullptr, 0, {});
        std::fclose(file);
        return ImageReadStatus::ReadError;
    }
    return Open(file, *size, {});
}

ImageReadStatus ImageSectorReader::Open(std::FILE* file, std::uint64_t size,
                                        std::span<const std::uint8_t> head) {
    Close();
    header_ = TImageHeader{};
    fileSize_ = 0;
    check_ = ImageCheck{};
    after_.clear();
    decoded_.clear();
    file_ = file;
    if (file_ == nullptr) {
        return ImageReadStatus::CannotOpen;
    }
    fileSize_ = size;
    if (fileSize_ < kHeaderSize) {
        Close();
        return ImageReadStatus::TooShort;
    }
    std::uint8_t header[kHeaderSize];
    if (head.size() >= kHeaderSize) {
        std::copy(head.begin(), head.begin() + kHeaderSize, header);
    } else if (!sys::ReadFileAt(file_, 0, header, kHeaderSize)) {
        Close();
        return ImageReadStatus::ReadError;
    }
    header_ = *ParseHeader(header);
    if (fileSize_ > kMaxImageFileSize) {
        Close();
        return ImageReadStatus::TooLarge;
    }
    return ImageReadStatus::Ok;
}

ImageReadStatus ImageSectorReader::Load() {
    check_ = ImageCheck{};
    if (file_ == nullptr) {
        return ImageReadStatus::ReadError;
    }
    const std::uint64_t restSize = fileSize_ - kHeaderSize;
    const std::uint64_t payloadBytes = std::uint64_t{header_.SectorCount} * kSectorSize;
    afterAt_ = header_.CompressedFlag == 0 && restSize >= payloadBytes ? payloadBytes : 0;
    try {
        after_.resize(static_cast<std::size_t>(restSize - afterAt_));
    } catch (const std::bad_alloc&) {
        return ImageReadStatus::OutOfMemory;
    }
    if (!sys::ReadFileAt(file_, kHeaderSize + afterAt_, after_.data(), after_.size())) {
        after_.clear();
        return ImageReadStatus::ReadError;
    }
    check_ = CheckRest(header_, fileSize_, RestBytes{after_, afterAt_}, &decoded_);
    if (header_.CompressedFlag != 0 && check_.Valid()) {
        // Only the trailer is needed from the rest now.
        const std::uint64_t end = *check_.PayloadEnd - kHeaderSize;
        after_.erase(after_.begin(), after_.begin() + static_cast<std::ptrdiff_t>(end));
        after_.shrink_to_fit();
        afterAt_ = end;
    }
    return ImageReadStatus::Ok;
}

bool MemorySectorReader::ReadSectors(std::uint32_t first, std::uint32_t count,
                                     std::uint8_t* out) {
    const std::size_t held = sectors_.size() / kSectorSize;
    if (first > header_.SectorCount || count > header_.SectorCount - first ||
        std::size_t{first} + count > held) {
        return false;
    }
    std::memcpy(out, sectors_.data() + std::size_t{first} * kSectorSize,
                std::size_t{count} * kSectorSize);
    return true;
}

bool ImageSectorReader::ReadSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
    if (!check_.Valid() || first > header_.SectorCount || count > header_.SectorCount - first) {
        return false;
    }
    const std::size_t offset = std::size_t{first} * kSectorSize;
    const std::size_t bytes = std::size_t{count} * kSectorSize;
    if (header_.CompressedFlag != 0) {
        std::memcpy(out, decoded_.data() + offset, bytes);
        return true;
    }
    return file_ != nullptr && sys::ReadFileAt(file_, kHeaderSize + offset, out, bytes);
}

std::string ImageSectorReader::DescriptionText() const {
    if (!check_.Trailer) {
        return {};
    }
    return pelidor::DescriptionText(after_, fileSize_, *check_.Trailer);
}

std::optional<std::string> ReadQuestionMediaName(const std::filesystem::path& path) {
    std::string notRegular;
    std::FILE* f = OpenRegularFile(path, notRegular);
    if (f == nullptr) {
        return std::nullopt;
    }
    std::uint8_t header[kHeaderSize] = {};
    const std::size_t got = std::fread(header, 1, kHeaderSize, f);
    std::fclose(f);
    return QuestionMediaName({header, got});
}

std::string QuestionMediaName(std::span<const std::uint8_t> head) {
    std::string name;
    for (std::size_t i = 4; i < 4 + kMediaNameFieldSize && i < head.size() && head[i] != 0; ++i) {
        name += static_cast<char>(head[i]);
    }
    return name;
}

}  // namespace pelidor
