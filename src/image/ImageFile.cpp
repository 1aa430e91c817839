#include "ImageFile.h"

#include "image/Description.h"
#include "image/FileReplace.h"
#include "image/Payload.h"

#include <algorithm>
#include <new>

namespace pelidor {

std::string ImageReadMessage(ImageReadStatus status, const std::string& path) {
    switch (status) {
        case ImageReadStatus::Ok:
            return {};
        case ImageReadStatus::CannotOpen:
            return kOpenErrorPrefix + path;
        case ImageReadStatus::NotAFile: {
            const std::string kind = NonRegularFileKind(path);
            return NotAFileMessage(path, kind.empty() ? "not a regular file" : kind);
        }
        case ImageReadStatus::TooShort:
        case ImageReadStatus::TooLarge:
            return kNotAnImageMessage;
        case ImageReadStatus::OutOfMemory:
            return kMemoryErrorMessage;
        case ImageReadStatus::ReadError:
            return kReadErrorPrefix + path;
    }
    return kNotAnImageMessage;
}

std::string SectorStatusMessage(SectorStatus status) {
    switch (status) {
        case SectorStatus::Ok:
            return {};
        case SectorStatus::NotAnImage:
            return kNotAnImageMessage;
        case SectorStatus::OutOfMemory:
            return kMemoryErrorMessage;
    }
    return kNotAnImageMessage;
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

// Where the payload ends and whether a trailer follows it; the sectors of a decoded run table
// are kept in `decoded`.
void LocatePayloadEnd(const ImageFileContents& contents, ImageCheck& check,
                      std::vector<std::uint8_t>& decoded, PayloadStatus& decodeStatus) {
    const TImageHeader& header = contents.Header;
    const std::span<const std::uint8_t> rest(contents.Rest);
    std::uint64_t payloadBytes = 0;
    if (header.CompressedFlag != 0) {
        std::size_t consumed = 0;
        decodeStatus = DecodePayload(rest, decoded, &consumed);
        if (decodeStatus != PayloadStatus::Ok) {
            return;
        }
        payloadBytes = consumed;
    } else {
        payloadBytes = std::uint64_t{header.SectorCount} * kSectorSize;
        if (rest.size() < payloadBytes) {
            return;
        }
    }
    check.PayloadEnd = kHeaderSize + payloadBytes;
    if (rest.size() > payloadBytes) {
        const auto trailer = LocateDescription(rest, rest.size());
        if (trailer && trailer->Start == payloadBytes) {
            check.Trailer = DescriptionTrailerInfo{kHeaderSize + trailer->Start,
                                                   trailer->StoredLength};
        }
    }
}

std::string WhyNotValid(const ImageFileContents& contents, const ImageCheck& check,
                        const std::vector<std::uint8_t>& decoded, PayloadStatus decodeStatus) {
    const TImageHeader& header = contents.Header;
    const std::string name = header.MediaNameText();
    if (!MediaNameIsKnown(name)) {
        return "the media name is not one of the four media";
    }
    const MediaEntry* media = MediaByCode(header.MediaCode);
    if (media == nullptr || name != media->MediaName) {
        return "media code " + Number(header.MediaCode) + " is not the code of " + name;
    }
    const std::uint64_t need = std::uint64_t{header.SectorCount} * kSectorSize;
    if (header.SectorCount != media->SectorCount) {
        return "it claims " + Number(header.SectorCount) + " sectors; a " + name + " has " +
               Number(media->SectorCount);
    }
    if (header.CompressedFlag != 0) {
        if (decodeStatus != PayloadStatus::Ok) {
            return "its compressed payload cannot be decoded";
        }
        if (decoded.size() < need) {
            return "its compressed payload holds " + Number(decoded.size() / kSectorSize) +
                   " of its " + Number(header.SectorCount) + " sectors";
        }
    } else if (!check.PayloadEnd) {
        return "it holds " + Number(contents.Rest.size() / kSectorSize) + " of its " +
               Number(header.SectorCount) + " sectors";
    }
    if (contents.FileSize != *check.PayloadEnd && !check.Trailer) {
        return Number(contents.FileSize - *check.PayloadEnd) +
               " bytes after its payload are not a description trailer";
    }
    return {};
}

}  // namespace

ImageCheck CheckImage(const ImageFileContents& contents, std::vector<std::uint8_t>* sectors) {
    ImageCheck check;
    if (sectors != nullptr) {
        sectors->clear();
    }
    if (contents.FileSize < kHeaderSize || contents.Rest.size() + kHeaderSize != contents.FileSize) {
        check.Reason = "it is shorter than an image header, or was not read whole";
        return check;
    }
    std::vector<std::uint8_t> decoded;
    PayloadStatus decodeStatus = PayloadStatus::Ok;
    try {
        LocatePayloadEnd(contents, check, decoded, decodeStatus);
        if (decodeStatus == PayloadStatus::OutOfMemory) {
            check.Status = SectorStatus::OutOfMemory;
            check.Reason = "not enough memory to decode it";
            return check;
        }
        check.Reason = WhyNotValid(contents, check, decoded, decodeStatus);
        if (!check.Reason.empty()) {
            return check;
        }
        check.Status = SectorStatus::Ok;
        if (sectors != nullptr) {
            const std::size_t need = std::size_t{contents.Header.SectorCount} * kSectorSize;
            if (contents.Header.CompressedFlag != 0) {
                decoded.resize(need);
                *sectors = std::move(decoded);
            } else {
                sectors->assign(contents.Rest.begin(),
                                contents.Rest.begin() + static_cast<std::ptrdiff_t>(need));
            }
        }
    } catch (const std::bad_alloc&) {
        if (sectors != nullptr) {
            sectors->clear();
        }
        check.Status = SectorStatus::OutOfMemory;
        check.Reason = "not enough memory to read it";
    }
    return check;
}

SectorStatus ExtractSectors(const ImageFileContents& contents, std::vector<std::uint8_t>& sectors) {
    return CheckImage(contents, &sectors).Status;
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
    std::string name;
    for (std::size_t i = 4; i < 4 + kMediaNameFieldSize && i < got && header[i] != 0; ++i) {
        name += static_cast<char>(header[i]);
    }
    return name;
}

}  // namespace pelidor
