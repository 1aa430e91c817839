#include "Description.h"

#include "image/FileReplace.h"

#include <algorithm>
#include <memory>
#include <new>

namespace pelidor {

namespace {

inline constexpr std::size_t kMaxTrailerSize = kMaxDescriptionLength + kDescriptionTrailerOverhead;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The size of an open file, or nullopt when it cannot be found.
std::optional<std::uint64_t> FileSize(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const long long size = ftello(f);
    if (size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size);
}

// The last min(S, 65,553) bytes of a file: enough to find and read any trailer.
struct FileTail {
    std::uint64_t Size = 0;
    std::vector<std::uint8_t> Bytes;
};

std::optional<FileTail> ReadTail(const std::filesystem::path& path) {
    FilePtr f(std::fopen(path.string().c_str(), "rb"));
    if (!f) {
        return std::nullopt;
    }
    const auto size = FileSize(f.get());
    if (!size) {
        return std::nullopt;
    }
    FileTail tail;
    tail.Size = *size;
    const std::uint64_t count = std::min<std::uint64_t>(*size, kMaxTrailerSize);
    tail.Bytes.resize(static_cast<std::size_t>(count));
    if (fseeko(f.get(), static_cast<off_t>(*size - count), SEEK_SET) != 0 ||
        std::fread(tail.Bytes.data(), 1, tail.Bytes.size(), f.get()) != tail.Bytes.size()) {
        return std::nullopt;
    }
    return tail;
}

std::string FailureMessage(const std::filesystem::path& imagePath, const std::string& error) {
    return "The description of " + imagePath.string() + " could not be changed (" + error +
           "). The image file was not changed.";
}

}  // namespace

std::optional<DescriptionTrailerInfo> LocateDescription(std::span<const std::uint8_t> bytes,
                                                        std::uint64_t fileSize) {
    const std::size_t n = bytes.size();
    if (n < DescriptionMarker.size() || fileSize < n) {
        return std::nullopt;
    }
    if (!std::equal(DescriptionMarker.begin(), DescriptionMarker.end(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(n - DescriptionMarker.size()),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; })) {
        return std::nullopt;
    }
    if (n < kDescriptionTrailerOverhead) {
        return std::nullopt;  // 16 or 17 bytes ending in the marker: no room for a length
    }
    const std::uint16_t length = static_cast<std::uint16_t>(bytes[n - 18] | (bytes[n - 17] << 8));
    const std::size_t trailerSize = std::size_t{length} + kDescriptionTrailerOverhead;
    if (trailerSize > n) {
        return std::nullopt;
    }
    return DescriptionTrailerInfo{fileSize - trailerSize, length};
}

std::string DescriptionText(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                            const DescriptionTrailerInfo& trailer) {
    // The trailer's first byte lies at Start in the file, that is at Start - (S - n) in `bytes`.
    const std::uint64_t firstInBytes = trailer.Start - (fileSize - bytes.size());
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(firstInBytes);
    const auto end = begin + trailer.StoredLength;
    return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

std::optional<std::vector<std::uint8_t>> MakeDescriptionTrailer(std::string_view text) {
    if (text.size() > kMaxDescriptionLength) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> trailer;
    if (text.empty()) {
        return trailer;
    }
    trailer.reserve(text.size() + kDescriptionTrailerOverhead);
    trailer.insert(trailer.end(), text.begin(), text.end());
    trailer.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
    trailer.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    trailer.insert(trailer.end(), DescriptionMarker.begin(), DescriptionMarker.end());
    return trailer;
}

bool AppendDescription(std::FILE* file, std::string_view text) {
    const auto trailer = MakeDescriptionTrailer(text);
    if (!trailer) {
        return false;
    }
    return trailer->empty() ||
           std::fwrite(trailer->data(), 1, trailer->size(), file) == trailer->size();
}

bool HasDescription(const std::filesystem::path& path) {
    FilePtr f(std::fopen(path.string().c_str(), "rb"));
    if (!f) {
        return false;
    }
    const auto size = FileSize(f.get());
    if (!size || *size < DescriptionMarker.size()) {
        return false;
    }
    std::uint8_t last[16];
    if (fseeko(f.get(), static_cast<off_t>(*size - 16), SEEK_SET) != 0 ||
        std::fread(last, 1, 16, f.get()) != 16) {
        return false;
    }
    return std::equal(DescriptionMarker.begin(), DescriptionMarker.end(), last,
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::string ReadDescription(const std::filesystem::path& path, std::uint16_t& length) {
    length = 0;
    const auto tail = ReadTail(path);
    if (!tail) {
        return {};
    }
    const auto trailer = LocateDescription(tail->Bytes, tail->Size);
    if (!trailer) {
        return {};
    }
    std::string text = DescriptionText(tail->Bytes, tail->Size, *trailer);
    length = static_cast<std::uint16_t>(text.size());
    return text;
}

namespace {

// Writes the image's first `keep` bytes followed by `trailer` to the temporary file beside the
// image, then renames it over the image.
DescriptionResult ReplaceImage(const std::filesystem::path& imagePath, std::uint64_t keep,
                               std::span<const std::uint8_t> trailer) {
    std::error_code ec;
    // Replace the file a symbolic link points to, not the link.
    std::filesystem::path target = std::filesystem::canonical(imagePath, ec);
    if (ec) {
        return {false, FailureMessage(imagePath, ec.message())};
    }
    std::vector<std::uint8_t> kept;
    try {
        kept.resize(static_cast<std::size_t>(keep));
    } catch (const std::bad_alloc&) {
        return {false, FailureMessage(imagePath, "not enough memory")};
    }
    {
        FilePtr f(std::fopen(target.string().c_str(), "rb"));
        if (!f || std::fread(kept.data(), 1, kept.size(), f.get()) != kept.size()) {
            return {false, FailureMessage(imagePath, "cannot read the image file")};
        }
    }
    const auto temp = target.parent_path() / kDescriptionTempName;
    const ReplaceResult r = ReplaceFileContents(target, temp, {kept, trailer});
    if (!r.Ok) {
        return {false, FailureMessage(imagePath, r.Error)};
    }
    return {};
}

}  // namespace

DescriptionResult StripDescription(const std::filesystem::path& imagePath) {
    const auto tail = ReadTail(imagePath);
    if (!tail) {
        return {false, FailureMessage(imagePath, "cannot read the image file")};
    }
    const auto trailer = LocateDescription(tail->Bytes, tail->Size);
    if (!trailer) {
        return {false, FailureMessage(imagePath, "it has no description trailer")};
    }
    return ReplaceImage(imagePath, trailer->Start, {});
}

DescriptionResult RewriteDescription(const std::filesystem::path& imagePath,
                                     std::string_view descriptionText, DescriptionMemo* memo) {
    std::error_code ec;
    if (!std::filesystem::exists(imagePath, ec)) {
        return {};
    }
    const auto newTrailer = MakeDescriptionTrailer(descriptionText);
    if (!newTrailer) {
        return {false, kDescriptionTooLongMessage};
    }
    const auto tail = ReadTail(imagePath);
    if (!tail) {
        return {false, FailureMessage(imagePath, "cannot read the image file")};
    }
    // A marker without room for its trailer is kept as data: nothing is removed that cannot be
    // accounted for.
    const auto oldTrailer = LocateDescription(tail->Bytes, tail->Size);
    if (oldTrailer || !newTrailer->empty()) {
        const std::uint64_t keep = oldTrailer ? oldTrailer->Start : tail->Size;
        const DescriptionResult r = ReplaceImage(imagePath, keep, *newTrailer);
        if (!r.Ok) {
            return r;
        }
    }
    if (memo != nullptr) {
        memo->Clear();
        if (!descriptionText.empty()) {
            memo->AddLine(std::string(descriptionText));
            memo->ScrollUp(20);
        }
    }
    return {};
}

std::string TrimTrailingBreaks(std::string_view text) {
    std::size_t runStart = text.size();
    while (runStart > 0 && (text[runStart - 1] == '\r' || text[runStart - 1] == '\n')) {
        --runStart;
    }
    if (runStart == 0) {
        return {};  // empty, or nothing but line breaks
    }
    const std::size_t k = text.size() - runStart;
    if (k <= 2) {
        return std::string(text);
    }
    std::string out(text.substr(0, runStart));
    out += text[runStart];
    out += text.back();
    return out;
}

}  // namespace pelidor
