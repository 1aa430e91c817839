// The FAT12 file system of an IMAGE or DRIVE argument, for list --recursive and extract: an
// image file's sectors (read from the file as they are needed, or decoded), a disk another
// image format holds (ImageArgument.h; its unreadable and data-error sectors are unreadable),
// or the disk in a drive read sector by sector as the save reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fat/FatVolume.h"
#include "fat/SectorSource.h"

namespace pelidor::cli {

class DriveSelection;

// Whether `target` names a drive (A:, B:, a block device, a file of one of the media's sizes
// that no format but bare sectors takes by its content) rather than an image file. A missing file
// is an image file, whose reader names the problem.
bool NamesADrive(const std::string& target);

// What is said when the drive reports that its disk is gone (ENOMEDIUM) part way.
inline constexpr const char* kDiskRemovedText = "The disk was removed from the drive";

class FatTarget {
  public:
    // Opens `target` and reads its file system; the damage the reader went around is printed
    // on standard error, one message each. nullptr once the user has been told why not (a
    // disk removed while its file system is read is one reason: kDiskRemovedText).
    // `damaged` (maybe nullptr): sectors a rescue map holds as not read, which are read as
    // unreadable (zeros), as a drive's bad sectors are.
    static std::unique_ptr<FatTarget> Open(const std::string& target,
                                           const std::vector<std::uint32_t>* damaged = nullptr);
    ~FatTarget();

    const fat::FatVolume& Volume() const { return *volume_; }
    int MediaCode() const { return mediaCode_; }

    // The bytes of the file `entry`, from its clusters up to its size. Sectors that could
    // not be read are zero in it and listed in `unreadable`; the result is shorter than the
    // file's size when its chain was cut. After DiskRemoved() the bytes are not the file's.
    std::vector<std::uint8_t> ReadFile(const fat::FatEntry& entry,
                                       std::vector<std::uint32_t>& unreadable);

    // The sectors behind the volume, for a reader of its own (the DFXML document); reads
    // through it are counted as ReadFile's are.
    fat::SectorSource& Source() { return *source_; }

    // Lists every sector that could not be read so far (boot sector, FATs, folders, files)
    // on standard error, one "sector N (cylinder C, head H, sector S)" line each; whether
    // there was any (the command then ends with status 3).
    bool ReportUnreadable() const;

    // Whether the drive has said that its disk is gone; nothing is read from then on.
    bool DiskRemoved() const { return removed_; }

  private:
    FatTarget() = default;
    struct Drive;
    std::unique_ptr<Drive> drive_;       // a DRIVE: the selection, the device, its state
    std::unique_ptr<fat::SectorSource> source_;
    std::optional<fat::FatVolume> volume_;
    int mediaCode_ = 0;
    std::set<std::uint32_t> unreadable_;  // filled by a drive's reads
    bool removed_ = false;                // set by a drive's reads
};

}  // namespace pelidor::cli
