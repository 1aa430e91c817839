#include "ImageListing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/ImageFile.h"

namespace pelidor {

std::optional<RootDirectoryPlace> RootDirectoryFor(int mediaCode) {
    switch (mediaCode) {
        case 1:
            return RootDirectoryPlace{19 * kSectorSize, 224};
        case 2:
            return RootDirectoryPlace{15 * kSectorSize, 224};
        case 3:
            return RootDirectoryPlace{7 * kSectorSize, 112};
        case 4:
            return RootDirectoryPlace{5 * kSectorSize, 112};
        default:
            return std::nullopt;
    }
}

fat::RootEntries ImageRootEntries(std::span<const std::uint8_t> sectors,
                                  const RootDirectoryPlace& place) {
    const std::size_t start = std::min(place.offset, sectors.size());
    const std::size_t end = std::max(start, std::min(place.End(), sectors.size()));
    return fat::ListRootEntries(sectors.subspan(start, end - start), fat::ListingPolicy::Image);
}

int WalkRootDirectory(std::span<const std::uint8_t> sectors, const RootDirectoryPlace& place,
                      UserPort& port) {
    const fat::RootEntries root = ImageRootEntries(sectors, place);
    for (const fat::DirEntry& entry : root.entries) {
        port.AddFileListLine(fat::ListLine(entry.name, entry.attributes, fat::ListingPolicy::Image));
    }
    return root.handled;
}

namespace {

// The root directory's sectors of a valid image, read by `readSectors(first, count, out)`,
// walked and listed. A media code outside the table has no root directory; sectors that end
// before the root directory does cannot be walked. Both are refused like an unknown media name.
template <typename ReadSectors>
bool ListRootDirectory(const TImageHeader& header, UserPort& port, ReadSectors readSectors) {
    const auto place = RootDirectoryFor(header.MediaCode);
    if (!place || std::size_t{header.SectorCount} * kSectorSize < place->End()) {
        port.ShowMessage(kNotAnImageMessage);
        return false;
    }
    const std::size_t first = place->offset / kSectorSize;
    const std::size_t count = (place->End() + kSectorSize - 1) / kSectorSize - first;
    std::vector<std::uint8_t> root(count * kSectorSize);
    if (!readSectors(first, count, root.data())) {
        return false;
    }
    const RootDirectoryPlace inRoot{place->offset - first * kSectorSize, place->entries};
    const int listedCount = WalkRootDirectory(root, inRoot, port);
    port.ShowFileListLabel(kImageFilesLabel);
    port.ScrollFileListUp(listedCount);
    return true;
}

}  // namespace

bool ListImageContents(const ImageFileContents& contents, UserPort& port) {
    std::vector<std::uint8_t> sectors;
    const SectorStatus status = ExtractSectors(contents, sectors);
    if (status != SectorStatus::Ok) {
        port.ShowMessage(SectorStatusMessage(status));
        return false;
    }
    return ListRootDirectory(contents.Header, port,
                             [&](std::size_t first, std::size_t count, std::uint8_t* out) {
                                 std::memcpy(out, sectors.data() + first * kSectorSize,
                                             count * kSectorSize);
                                 return true;
                             });
}

bool ListImageBytes(std::span<const std::uint8_t> fileBytes, UserPort& port) {
    ImageFileContents contents;
    const ImageReadStatus status = ParseImageBytes(fileBytes, contents);
    if (status != ImageReadStatus::Ok) {
        port.ShowMessage(ImageReadMessage(status, std::string()));
        return false;
    }
    return ListImageContents(contents, port);
}

bool ListImageDirectory(const std::string& path, UserPort& port) {
    // Only the header, the bytes after a raw payload and the root directory's sectors are
    // read; a run-table payload is read and decoded whole.
    ImageSectorReader image;
    ImageReadStatus status = image.Open(path);
    if (status == ImageReadStatus::Ok) {
        status = image.Load();
    }
    if (status != ImageReadStatus::Ok) {
        port.ShowMessage(ImageReadMessage(status, path));
        return false;
    }
    if (!image.Check().Valid()) {
        port.ShowMessage(SectorStatusMessage(image.Check().Status));
        return false;
    }
    return ListRootDirectory(image.Header(), port,
                             [&](std::size_t first, std::size_t count, std::uint8_t* out) {
                                 if (image.ReadSectors(static_cast<std::uint32_t>(first),
                                                       static_cast<std::uint32_t>(count), out)) {
                                     return true;
                                 }
                                 port.ShowMessage(
                                     ImageReadMessage(ImageReadStatus::ReadError, path));
                                 return false;
                             });
}

}  // namespace pelidor
