// An IMAGE read to change the files inside it (new's siblings add, mkdir, delete, rename, label,
// attrib, and mount --read-write), with its lock held from the read to the replacement.
//
// Open refuses in this order:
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

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "fat/FatWriter.h"
#include "formats/DiskImage.h"
#include "formats/ImageFormat.h"
#include "sys/FileReplace.h"

namespace pelidor::cli {

class EditedImage {
  public:
    // The steps above; nullptr once the user has been told why not. `change`: false to only
    // read (no lock, no write check).
    static std::unique_ptr<EditedImage> Open(const std::string& path, bool change);

    fat::FatWriter& Writer() { return *writer_; }
    const std::string& Path() const { return path_; }

    // Says why the change failed and that the image is as it was; kExitFailed.
    int Refuse(const std::string& why) const;

    // Writer()'s sectors replace the image's; kExitDone, or kExitFailed once the user has been
    // told why (the image then is as it was). May be called again after further changes.
    int Save();
    // The same with `sectors` (the whole disk, as Writer() holds it) in place of Writer()'s.
    int SaveSectors(std::span<const std::uint8_t> sectors);

    // The format IMAGE was read in (Writes() false: it cannot be written back).
    const formats::ImageFormat& Format() const { return *format_; }

  private:
    EditedImage() = default;

    std::string path_;
    ReplaceLock lock_;
    std::optional<formats::DiskImage> disk_;
    std::optional<fat::FatWriter> writer_;
    const formats::ImageFormat* format_ = nullptr;
    bool compressed_ = false;
};

}  // namespace pelidor::cli
