#include "Description.h"

#include "sys/FileReplace.h"
#include "image/ImageFile.h"
#include "image/TrailerReplacement.h"

#include <algorithm>
#include <memory>
#include <new>

namespace pelidor {

namespace {

Message FailureMessage(const std::filesystem::path& imagePath, std::string error) {
    while (!error.empty() && error.back() == '.') {
        error.pop_back();  // the reasons are sentences of their own
    }
    return Say(MessageId::DescriptionNotChanged, {imagePath.string(), error});
}

// The image file at `path` read whole, and where CheckImage finds its trailer.
struct LoadedImage {
    ImageReadStatus Read = ImageReadStatus::CannotOpen;
    ImageFileContents Contents;
    ImageCheck Check;
};

LoadedImage LoadImage(const std::filesystem::path& path) {
    LoadedImage image;
    image.Read = ReadImageFile(path, image.Contents);
    if (image.Read == ImageReadStatus::Ok) {
        image.Check = CheckImage(image.Contents);
    }
    return image;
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

namespace {

// The image at `path` checked by a reader that holds no raw payload in memory.
bool LoadChecked(const std::filesystem::path& path, ImageSectorReader& image) {
    return image.Open(path) == ImageReadStatus::Ok && image.Load() == ImageReadStatus::Ok;
}

}  // namespace

bool HasDescription(const std::filesystem::path& path) {
    ImageSectorReader image;
    return LoadChecked(path, image) && image.Check().Trailer.has_value();
}

std::string ReadDescription(const std::filesystem::path& path, std::uint16_t& length) {
    length = 0;
    ImageSectorReader image;
    if (!LoadChecked(path, image)) {
        return {};
    }
    std::string text = image.DescriptionText();
    length = static_cast<std::uint16_t>(text.size());
    return text;
}

TrailerReplacement ReplaceTrailerOf(const ImageFileContents& contents, const ImageCheck& check,
                                    std::span<const std::uint8_t> newTrailer,
                                    bool mustHaveTrailer,
                                    const std::filesystem::path& imagePath) {
    TrailerReplacement r;
    if (!check.Valid()) {
        // Only an image's own trailer is ever replaced: bytes after a payload that cannot be
        // accounted for are never cut off or appended to.
        r.Result = {false, SaySectorStatus(check.Status)};
        return r;
    }
    if (mustHaveTrailer && !check.Trailer) {
        r.Result = {false, FailureMessage(imagePath, "it has no description trailer")};
        return r;
    }
    if (!check.Trailer && newTrailer.empty()) {
        return r;
    }
    // The header and payload go back byte for byte: the header's fields are bytes, so parsing
    // and serializing it gives the same 22 bytes.
    r.Changed = true;
    r.Header = SerializeHeader(contents.Header);
    r.Payload = std::span<const std::uint8_t>(contents.Rest)
                    .first(static_cast<std::size_t>(*check.PayloadEnd - kHeaderSize));
    r.Trailer = newTrailer;
    return r;
}

namespace {

// Replaces what follows the payload of the image at `imagePath` by the trailer for `text`.
// The image is locked from before it is read until its new contents have its name, so no
// other writer's change can come in between and be lost. `changed` tells whether a file was
// written.
DescriptionResult ReplaceTrailer(const std::filesystem::path& imagePath, std::string_view text,
                                 bool mustHaveTrailer, bool& changed) {
    changed = false;
    const auto newTrailer = MakeDescriptionTrailer(text);
    if (!newTrailer) {
        return {false, Say(MessageId::DescriptionTooLong)};
    }
    ReplaceLock lock;
    if (const std::string why = lock.Acquire(imagePath); !why.empty()) {
        return {false, FailureMessage(imagePath, why)};
    }
    const LoadedImage image = LoadImage(lock.Target());
    if (image.Read != ImageReadStatus::Ok) {
        const Message message = SayImageRead(image.Read, imagePath.string());
        return {false, image.Read == ImageReadStatus::CannotOpen ||
                               image.Read == ImageReadStatus::ReadError
                           ? FailureMessage(imagePath, message.text)
                           : message};
    }
    const TrailerReplacement replacement =
        ReplaceTrailerOf(image.Contents, image.Check, *newTrailer, mustHaveTrailer, imagePath);
    if (!replacement.Result.Ok || !replacement.Changed) {
        return replacement.Result;
    }
    const ReplaceResult r = ReplaceFileContents(lock, replacement.Parts());
    if (!r.Ok) {
        return {false, FailureMessage(imagePath, r.Error)};
    }
    changed = true;
    return {};
}

}  // namespace

DescriptionResult StripDescription(const std::filesystem::path& imagePath) {
    bool changed = false;
    return ReplaceTrailer(imagePath, {}, /*mustHaveTrailer=*/true, changed);
}

DescriptionResult RewriteDescription(const std::filesystem::path& imagePath,
                                     std::string_view descriptionText, DescriptionMemo* memo) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(imagePath, ec))) {
        return {};
    }
    bool changed = false;
    const DescriptionResult r =
        ReplaceTrailer(imagePath, descriptionText, /*mustHaveTrailer=*/false, changed);
    if (!r.Ok) {
        return r;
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
