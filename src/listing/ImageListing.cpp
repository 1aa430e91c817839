#include "ImageListing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/ImageFile.h"
#include "listing/NameText.h"

namespace pelidor {
namespace {

constexpr std::uint8_t kEndMarker = 0x00;
constexpr std::uint8_t kDeletedMarker = 0xE5;
constexpr std::uint8_t kDotMarker = 0x2E;
constexpr std::uint8_t kE5StandIn = 0x05;
constexpr std::uint8_t kLongNameAttribute = 0x0F;
constexpr std::uint8_t kVolumeLabelBit = 0x08;
constexpr std::uint8_t kFolderBit = 0x10;
constexpr std::size_t kAttributeOffset = 11;

// Offsets of the 13 UTF-16 code units of a long-name entry, in the name's order.
constexpr std::array<std::size_t, 13> kLongNameUnitOffsets{1,  3,  5,  7,  9,  14, 16,
                                                           18, 20, 22, 24, 28, 30};

// One walk over one root directory. Every read goes through Byte(), which is only ever asked
// for offsets below end_ (the root directory's end, or the block's end when that comes first).
class DirectoryWalker {
  public:
    DirectoryWalker(std::span<const std::uint8_t> sectors, const RootDirectoryPlace& place,
                    UserPort& port)
        : sectors_(sectors),
          start_(place.offset),
          end_(std::min(place.End(), sectors.size())),
          port_(port) {}

    int Walk() {
        int listedCount = 0;
        std::size_t position = start_;
        while (HasEntry(position)) {
            const std::uint8_t first = Byte(position);
            const std::uint8_t attribute = Byte(position + kAttributeOffset);
            if (first == kEndMarker) {
                break;
            }
            if (attribute == kLongNameAttribute) {
                position = ListLongNameEntry(position);
                ++listedCount;
            } else if (attribute & kVolumeLabelBit) {
                position += kDirectoryEntrySize;
            } else {
                position = ListShortEntry(position);
                ++listedCount;
            }
        }
        return listedCount;
    }

  private:
    // Whether a whole entry starts at `offset` inside the walked area.
    bool HasEntry(std::size_t offset) const {
        return offset >= start_ && offset < end_ && end_ - offset >= kDirectoryEntrySize;
    }
    std::uint8_t Byte(std::size_t offset) const { return sectors_[offset]; }

    std::size_t ListShortEntry(std::size_t offset) {
        const std::uint8_t first = Byte(offset);
        if (first == kDeletedMarker || first == kDotMarker) {
            return offset + kDirectoryEntrySize;
        }
        const bool folder = Byte(offset + kAttributeOffset) & kFolderBit;
        std::string line;
        AppendWindows1252(line, first == kE5StandIn ? kDeletedMarker : first);
        for (std::size_t i = 1; i < 8; ++i) {
            if (Byte(offset + i) != ' ') {
                AppendWindows1252(line, Byte(offset + i));
            }
        }
        if (Byte(offset + 8) != ' ') {
            line += '.';
            for (std::size_t i = 8; i < 11; ++i) {
                if (Byte(offset + i) != ' ') {
                    AppendWindows1252(line, Byte(offset + i));
                }
            }
        }
        if (folder) {
            line += kImageFolderSuffix;
        }
        port_.AddFileListLine(line);
        return offset + kDirectoryEntrySize;
    }

    // Always returns a position after `offset`, so the walk advances; a chain whose short
    // entry would lie past the root directory lists nothing and ends the walk.
    std::size_t ListLongNameEntry(std::size_t offset) {
        const std::size_t count = Byte(offset) & 0x1F;
        const std::size_t next = offset + kDirectoryEntrySize;
        if (count == 0) {
            return next;  // a sequence number of 0 names no chain
        }
        if (HasEntry(next) && Byte(next) == kDeletedMarker) {
            return next;  // part of a deleted chain
        }
        const std::size_t target = offset + kDirectoryEntrySize * count;
        if (!HasEntry(target)) {
            return end_;
        }
        const std::uint8_t attribute = Byte(target + kAttributeOffset);
        if (attribute == kLongNameAttribute) {
            return target;
        }
        if (attribute & kFolderBit) {
            AssembleLongName(target - kDirectoryEntrySize, count, true);
        } else if (!(attribute & kVolumeLabelBit)) {
            AssembleLongName(target - kDirectoryEntrySize, count, false);
        }
        return target + kDirectoryEntrySize;
    }

    // `last` is the chain's entry next to its short entry; the `count` entries from there
    // backwards all lie in the walked area (the caller checked both ends).
    void AssembleLongName(std::size_t last, std::size_t count, bool folder) {
        std::vector<char16_t> units;
        units.reserve(kMaxLongNameUnits);
        bool ended = false;
        for (std::size_t k = 0; k < count && !ended; ++k) {
            const std::size_t entry = last - k * kDirectoryEntrySize;
            for (const std::size_t at : kLongNameUnitOffsets) {
                const char16_t unit =
                    static_cast<char16_t>(Byte(entry + at) | (Byte(entry + at + 1) << 8));
                if (unit == 0 || units.size() == kMaxLongNameUnits) {
                    ended = true;
                    break;
                }
                units.push_back(unit);
            }
        }
        std::string line;
        AppendUtf16(line, units);
        if (folder) {
            line += kImageFolderSuffix;
        }
        port_.AddFileListLine(line);
    }

    std::span<const std::uint8_t> sectors_;
    std::size_t start_;
    std::size_t end_;  // end_ <= sectors_.size()
    UserPort& port_;
};

}  // namespace

std::optional<RootDirectoryPlace> RootDirectoryFor(int mediaCode) {
    const MediaEntry* media = MediaByCode(mediaCode);
    if (media == nullptr) {
        return std::nullopt;
    }
    return RootDirectoryPlace{std::size_t{media->Fat.RootDirectorySector()} * kSectorSize,
                              media->Fat.rootEntries};
}

int WalkRootDirectory(std::span<const std::uint8_t> sectors, const RootDirectoryPlace& place,
                      UserPort& port) {
    return DirectoryWalker(sectors, place, port).Walk();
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
