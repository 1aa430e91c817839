#include "ImageFile.h"

#include "image/Description.h"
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
    file_ = std::fopen(path.string().c_str(), "rb");
    if (file_ == nullptr) {
        return ImageReadStatus::CannotOpen;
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

SectorStatus ExtractSectors(const ImageFileContents& contents, std::vector<std::uint8_t>& sectors) {
    sectors.clear();
    const TImageHeader& header = contents.Header;
    if (!MediaNameIsKnown(header.MediaNameText())) {
        return SectorStatus::NotAnImage;
    }
    const std::size_t need = std::size_t{header.SectorCount} * kSectorSize;
    try {
        if (header.CompressedFlag != 0) {
            std::vector<std::uint8_t> decoded;
            switch (DecodePayload(contents.Rest, decoded)) {
                case PayloadStatus::Ok:
                    break;
                case PayloadStatus::OutOfMemory:
                    return SectorStatus::OutOfMemory;
                case PayloadStatus::Malformed:
                case PayloadStatus::TooLarge:
                    return SectorStatus::NotAnImage;
            }
            if (decoded.size() < need) {
                return SectorStatus::NotAnImage;
            }
            decoded.resize(need);
            sectors = std::move(decoded);
            return SectorStatus::Ok;
        }
        const std::span<const std::uint8_t> rest(contents.Rest);
        if (rest.size() < need) {
            return SectorStatus::NotAnImage;
        }
        // A payload cut short and followed by a trailer would hand description bytes out as
        // sectors. When the rest is exactly the payload, its last bytes are sector data even if
        // they look like a marker.
        if (rest.size() > need) {
            if (const auto trailer = LocateDescription(rest, rest.size());
                trailer && trailer->Start < need) {
                return SectorStatus::NotAnImage;
            }
        }
        sectors.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(need));
    } catch (const std::bad_alloc&) {
        sectors.clear();
        return SectorStatus::OutOfMemory;
    }
    return SectorStatus::Ok;
}

std::optional<std::string> ReadQuestionMediaName(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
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
