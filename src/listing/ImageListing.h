// The listing of the root directory of the floppy disk held in an image file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/Message.h"
#include "fat/RootListing.h"
#include "formats/Registry.h"
#include "image/ImageFile.h"
#include "image/ImageHeader.h"
#include "engine/UserPort.h"

namespace pelidor {

inline constexpr std::size_t kDirectoryEntrySize = fat::kEntryBytes;
inline constexpr const char* kImageFilesLabel = EnglishOf(MessageId::ImageFilesLabel);
using fat::kImageFolderSuffix;

// Where the root directory lies in the disk's sectors, chosen by the media code alone (the
// boot sector is not consulted): 1 reserved sector and two FAT copies, then the directory.
struct RootDirectoryPlace {
    std::size_t offset;   // bytes from the start of sector 0 (RootDirectoryOffset)
    std::size_t entries;  // the walk never goes past the last of them
    std::size_t End() const { return offset + entries * kDirectoryEntrySize; }
};
// Where a DOS format of the medium `mediaCode` puts its root directory (the media table's FAT
// defaults); nullopt for a code no medium has.
std::optional<RootDirectoryPlace> RootDirectoryFor(int mediaCode);

// The entries of the root directory at `place` in `sectors` (offset 0 is sector 0), read by
// fat::ListingPolicy::Image. Never reads outside `sectors` nor past the last entry of the
// root directory; always ends.
fat::RootEntries ImageRootEntries(std::span<const std::uint8_t> sectors,
                                  const RootDirectoryPlace& place);

// Adds to the list memo the line of each entry ImageRootEntries gives, in order. Returns
// ListedCount: the entries handed to the short-entry and long-name steps (deleted and dot
// entries included, volume labels not).
int WalkRootDirectory(std::span<const std::uint8_t> sectors, const RootDirectoryPlace& place,
                      UserPort& port);

// The root directory entries (fat::ListingPolicy::Image) of the image file read into
// `contents`: its sectors (decoded when the header says the payload is compressed) must reach
// past the root directory of a known medium. Otherwise nullopt, and `message` says why.
std::optional<fat::RootEntries> ImageContentsRootEntries(const ImageFileContents& contents,
                                                         Message& message);
// The same for a whole image file already in memory (header, payload, trailer).
std::optional<fat::RootEntries> ImageBytesRootEntries(std::span<const std::uint8_t> fileBytes,
                                                      Message& message);
// The same for the image file at `path`; a file that cannot be read gets its message
// ("ERROR opening file  " + path, ...). A file another format takes by its content (bare
// sectors, ImageDisk, Teledisk, zip: formats/Registry.h) is read whole through that format,
// and gets its reader's first message. Never writes to the file.
std::optional<fat::RootEntries> ImageFileRootEntries(const std::string& path,
                                                     Message& message);
// The same for the file at `path` already opened and probed (formats::ProbeFile).
std::optional<fat::RootEntries> ImageFileRootEntries(formats::ProbedFile probed,
                                                     const std::string& path,
                                                     Message& message);

// Lists the image file read into `contents` (ImageContentsRootEntries): on success adds the
// lines, labels the list "Image Files...", scrolls it back by ListedCount and returns true.
// Otherwise shows the message that says why, adds nothing and returns false.
bool ListImageContents(const ImageFileContents& contents, UserPort& port);

// Lists a whole image file already in memory as ListImageContents does.
bool ListImageBytes(std::span<const std::uint8_t> fileBytes, UserPort& port);

// Lists the root directory of a disk's sectors (offset 0 is sector 0) of the medium
// `mediaCode`, read from any image format, as ListImageContents does. Refused, with the
// message a run-table image gets for too few sectors, when the sectors do not reach past the
// root directory or the code is no medium's.
bool ListDiskSectors(std::span<const std::uint8_t> sectors, int mediaCode, UserPort& port);

// Lists the image file at `path` as ListImageContents does. Does not clear the list first
// (callers do). Never writes to the file.
bool ListImageDirectory(const std::string& path, UserPort& port);
// The same for the file at `path` already opened and probed (formats::ProbeFile).
bool ListImageDirectory(formats::ProbedFile probed, const std::string& path, UserPort& port);

}  // namespace pelidor
