// An IMAGE read to change the files inside it, with its lock held from the read to the
// replacement: what pelidor-cli's edit commands, its read-write mount and the window's "Image
// Contents" share, so that every change to an image is made and written the same way.
//
// Open refuses in this order, each with the message the user is given:
//   1. IMAGE names a drive (A:, B:, a block device): the disk is edited through its image and
//      a restore;
//   2. (to change it) IMAGE cannot be written (WhyNotWritable: a read-only file, a missing
//      folder), or another run holds its lock (sys/FileReplace.h): nothing is read;
//   3. no format reads IMAGE, it holds sectors marked unreadable (writing it back could not
//      keep the mark), or its FAT12 file system is missing or damaged.
// Save encodes the changed copy in the format IMAGE was read in (an image file's description
// and compression kept) and replaces IMAGE in one step, so a failure or a kill at any moment
// leaves the old image or the new one, never a mixture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Media.h"
#include "core/Message.h"
#include "fat/FatWriter.h"
#include "formats/DiskImage.h"
#include "formats/ImageFormat.h"
#include "sys/FileReplace.h"

namespace pelidor {

class ImageEdit {
  public:
    // The steps above; nullptr with the messages for the user in `messages`: a format's read
    // messages as it said them (typed where they are the table's), the others untyped.
    // `change`: false to only read (no lock, no write check).
    static std::unique_ptr<ImageEdit> Open(const std::string& path, bool change,
                                           std::vector<Message>& messages);

    fat::FatWriter& Writer() { return *writer_; }
    const std::string& Path() const { return path_; }
    // The format IMAGE was read in (Writes() false: it cannot be written back).
    const formats::ImageFormat& Format() const { return *format_; }

    // Writer()'s sectors replace the image's. Empty when written; else the message for the
    // user (the image then is as it was). May be called again after further changes.
    std::string Save();
    // The same with `sectors` (the whole disk, as Writer() holds it) in place of Writer()'s.
    std::string SaveSectors(std::span<const std::uint8_t> sectors);

  private:
    ImageEdit() = default;

    std::string path_;
    ReplaceLock lock_;
    std::optional<formats::DiskImage> disk_;
    std::optional<fat::FatWriter> writer_;
    const formats::ImageFormat* format_ = nullptr;
    bool compressed_ = false;
};

// Copying files and folders of this computer into an image's file system.
struct HostAddOptions {
    // Replace files of the same name (folders are merged); without it an existing name is
    // refused and the room is checked before anything is written.
    bool replace = false;
    // Appended to "PATH is already in the image." when a name is refused for being there.
    std::string replaceHint;
};

// Adds each of `sources` (a file, or a folder with everything in it, its modification times
// kept) into the image folder `folder` ("/" the root). Empty when all were written; else the
// reason the first failed (the writer's own when it refused), the writer then holding a
// partial change the caller must not save. `written` receives each path made in the image, a
// folder with a '/' after it.
std::string AddHostFiles(fat::FatWriter& writer, const std::vector<std::filesystem::path>& sources,
                         const std::string& folder, const HostAddOptions& options,
                         std::vector<std::string>& written);

// Makes a blank formatted image of `media` at `path` in the format its extension names, with
// the volume label `label11` (as NormaliseVolumeLabel gives it; empty for none). Empty when
// made; else the message for the user. An existing file is replaced (ask before).
std::string MakeBlankImage(const std::filesystem::path& path, const MediaEntry& media,
                           const std::string& label11);

// The stamp of the current time, for a folder made now.
fat::FatStamp StampNow();

}  // namespace pelidor
