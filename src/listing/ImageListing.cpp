#include "ImageListing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "image/ImageFile.h"

namespace pelidor {

std::optional<RootDirectoryPlace> RootDirectoryFor(int mediaCode) {
    const MediaEntry* media = MediaByCode(mediaCode);
    if (media == nullptr) {
        return std::nullopt;
    }
    return RootDirectoryPlace{std::size_t{media->Fat.RootDirectorySector()} * kSectorSize,
                              media->Fat.rootEntries};
}

fat::RootEntries ImageRootEntries(std::span<const std::uint8_t> sectors,
                                  const RootDirectoryPlace& place) {
    const std::size_t start = std::min(place.offset, sectors.size());
    const std::size_t end = std::max(start, std::min(place.End(), sectors.size()));
    return fat::ListRootEntries(sectors.subspan(start, end - start), fat::ListingPolicy::Image);
}

namespace {

// Adds each entry's list line to the list memo; returns ListedCount.
int AddImageLines(fat::RootEntries root, UserPort& port) {
    for (fat::DirEntry& entry : root.entries) {
        port.AddFileListLine(
            fat::ListLine(std::move(entry.name), entry.attributes, fat::ListingPolicy::Image));
    }
    return root.handled;
}

}  // namespace

int WalkRootDirectory(std::span<const std::uint8_t> sectors, const RootDirectoryPlace& place,
                      UserPort& port) {
    return AddImageLines(ImageRootEntries(sectors, place), port);
}

namespace {

// The root directory's entries of a valid image, its sectors read by
// `readSectors(first, count, out)` (which sets `message` when it fails). A media code outside
// the table has no root directory; sectors that end before the root directory does cannot be
// walked. Both are refused like an unknown media name.
template <typename ReadSectors>
std::optional<fat::RootEntries> RootDirectoryEntries(const TImageHeader& header,
                                                     Message& message,
                                                     ReadSectors readSectors) {
    const auto place = RootDirectoryFor(header.MediaCode);
    if (!place || std::size_t{header.SectorCount} * kSectorSize < place->End()) {
        message = Say(MessageId::NotAnImage);
        return std::nullopt;
    }
    const std::size_t first = place->offset / kSectorSize;
    const std::size_t count = (place->End() + kSectorSize - 1) / kSectorSize - first;
    std::vector<std::uint8_t> root(count * kSectorSize);
    if (!readSectors(first, count, root.data())) {
        return std::nullopt;
    }
    const RootDirectoryPlace inRoot{place->offset - first * kSectorSize, place->entries};
    return ImageRootEntries(root, inRoot);
}

// Shows `root`'s lines, the label and the scroll, or `message` when there is no `root`.
bool ShowImageRoot(std::optional<fat::RootEntries> root, const Message& message,
                   UserPort& port) {
    if (!root) {
        port.ShowMessage(message);
        return false;
    }
    const int listedCount = AddImageLines(std::move(*root), port);
    port.ShowFileListLabel(Say(MessageId::ImageFilesLabel));
    port.ScrollFileListUp(listedCount);
    return true;
}

// The root directory's entries of a disk's sectors of the medium `mediaCode`.
std::optional<fat::RootEntries> SectorsRootEntries(std::span<const std::uint8_t> sectors,
                                                   int mediaCode, Message& message) {
    TImageHeader header{};
    header.MediaCode = static_cast<std::uint8_t>(mediaCode);
    header.SectorCount = static_cast<std::uint16_t>(sectors.size() / kSectorSize);
    return RootDirectoryEntries(header, message,
                                [&](std::size_t first, std::size_t count, std::uint8_t* out) {
                                    std::memcpy(out, sectors.data() + first * kSectorSize,
                                                count * kSectorSize);
                                    return true;
                                });
}

}  // namespace

std::optional<fat::RootEntries> ImageContentsRootEntries(const ImageFileContents& contents,
                                                         Message& message) {
    std::vector<std::uint8_t> sectors;
    const SectorStatus status = ExtractSectors(contents, sectors);
    if (status != SectorStatus::Ok) {
        message = SaySectorStatus(status);
        return std::nullopt;
    }
    return RootDirectoryEntries(contents.Header, message,
                                [&](std::size_t first, std::size_t count, std::uint8_t* out) {
                                    std::memcpy(out, sectors.data() + first * kSectorSize,
                                                count * kSectorSize);
                                    return true;
                                });
}

std::optional<fat::RootEntries> ImageBytesRootEntries(std::span<const std::uint8_t> fileBytes,
                                                      Message& message) {
    ImageFileContents contents;
    const ImageReadStatus status = ParseImageBytes(fileBytes, contents);
    if (status != ImageReadStatus::Ok) {
        message = SayImageRead(status, std::string());
        return std::nullopt;
    }
    return ImageContentsRootEntries(contents, message);
}

std::optional<fat::RootEntries> ImageFileRootEntries(const std::string& path,
                                                     Message& message) {
    return ImageFileRootEntries(formats::ProbeFile(path), path, message);
}

std::optional<fat::RootEntries> ImageFileRootEntries(formats::ProbedFile probed,
                                                     const std::string& path,
                                                     Message& message) {
    // A disk of another format (bare sectors, ImageDisk, Teledisk, zip) is read whole.
    const formats::ImageFormat* format = probed.format;
    if (format != nullptr && format != &formats::PldFormat()) {
        probed.file.reset();
        formats::ReadResult read = format->Read(path);
        if (!read.disk || read.disk->Medium() == nullptr) {
            message = read.messages.empty() ? Say(MessageId::NotAnImage) : read.messages.front();
            return std::nullopt;
        }
        const auto sectors = read.disk->Bytes();
        return SectorsRootEntries(sectors, read.disk->Medium()->MediaCode, message);
    }
    // Only the header, the bytes after a raw payload and the root directory's sectors are
    // read; a run-table payload is read and decoded whole.
    ImageSectorReader image;
    ImageReadStatus status = probed.status;
    if (status == ImageReadStatus::Ok) {
        status = image.Open(probed.file.release(), probed.size, probed.head);
    }
    if (status == ImageReadStatus::Ok) {
        status = image.Load();
    }
    if (status != ImageReadStatus::Ok) {
        message = SayImageRead(status, path);
        return std::nullopt;
    }
    if (!image.Check().Valid()) {
        message = SaySectorStatus(image.Check().Status);
        return std::nullopt;
    }
    return RootDirectoryEntries(image.Header(), message,
                                [&](std::size_t first, std::size_t count, std::uint8_t* out) {
                                    if (image.ReadSectors(static_cast<std::uint32_t>(first),
                                                          static_cast<std::uint32_t>(count),
                                                          out)) {
                                        return true;
                                    }
                                    message = SayImageRead(ImageReadStatus::ReadError, path);
                                    return false;
                                });
}

bool ListImageContents(const ImageFileContents& contents, UserPort& port) {
    Message message;
    auto root = ImageContentsRootEntries(contents, message);
    return ShowImageRoot(std::move(root), message, port);
}

bool ListImageBytes(std::span<const std::uint8_t> fileBytes, UserPort& port) {
    Message message;
    auto root = ImageBytesRootEntries(fileBytes, message);
    return ShowImageRoot(std::move(root), message, port);
}

bool ListDiskSectors(std::span<const std::uint8_t> sectors, int mediaCode, UserPort& port) {
    Message message;
    auto root = SectorsRootEntries(sectors, mediaCode, message);
    return ShowImageRoot(std::move(root), message, port);
}

bool ListImageDirectory(const std::string& path, UserPort& port) {
    return ListImageDirectory(formats::ProbeFile(path), path, port);
}

bool ListImageDirectory(formats::ProbedFile probed, const std::string& path, UserPort& port) {
    Message message;
    auto root = ImageFileRootEntries(std::move(probed), path, message);
    return ShowImageRoot(std::move(root), message, port);
}

}  // namespace pelidor
