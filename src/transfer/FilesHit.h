// Which files the unreadable sectors of a disk belong to, read from the sectors a save or a
// rescue wrote (never from the drive again): the one files-hit report of the save, the
// rescue, pelidor-cli and the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fat/SectorSource.h"

namespace pelidor {

struct FilesHit {
    // One line per run of sectors that belong to the same thing (fat::DescribeSectors):
    // "sector 0: boot sector", "sectors 40-41: file /DOCS/A.TXT, bytes 4096-5119" ...
    std::vector<std::string> lines;
    // Why the files cannot be named (no FAT12 file system, the image cannot be read back);
    // empty when `lines` says it all.
    std::string note;
};

// Reads the file system on `source`, in which the unreadable sectors are marked, and names
// what `unreadable` held. Nothing when `unreadable` is empty.
FilesHit DescribeFilesHit(fat::SectorSource& source, const std::vector<std::uint32_t>& unreadable);

// The same for an image file as a save wrote it: its sectors decoded through the image
// reader, `unreadable` marked as such.
FilesHit DescribeFilesHitInImage(const std::filesystem::path& image,
                                 const std::vector<std::uint32_t>& unreadable);

// The lines of a report as pelidor-cli and the window show them: `lines`, then `note`.
std::vector<std::string> FilesHitText(const FilesHit& hit);

}  // namespace pelidor
