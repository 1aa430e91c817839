// Which files the unreadable sectors of a disk belong to, read from the sectors a save or a
// rescue wrote (never from the drive again): the one files-hit report of the save, the
// rescue, pelidor-cli and the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Media.h"
#include "fat/FatVolume.h"
#include "fat/SectorSource.h"

namespace pelidor {

struct FilesHit {
    // One line per run of sectors that belong to the same thing (fat::DescribeSectors):
    // "sector 0: boot sector", "sectors 40-41: file /DOCS/A.TXT, bytes 4096-5119" ...
    std::vector<std::string> lines;
    // Why the files cannot be named (no FAT12 file system, the image cannot be read back);
    // empty when `lines` says it all.
    std::string note;
    // The runs of `lines` with what they are made of (lines[i] is runs[i].text).
    std::vector<fat::SectorRun> runs{};
};

// Reads the file system on `source`, in which the unreadable sectors are marked, and names
// what `unreadable` held. Nothing when `unreadable` is empty.
// When the boot sector does not read and `medium` (named or detected) is known, the file
// system is taken to have that medium's standard layout (its FAT defaults in the media
// table), provided the first FAT's media byte agrees (the second FAT's when the first does
// not read): the files are named and `note` says that the layout was assumed. A media byte
// that disagrees, or no FAT sector to check, names no files and says why.
FilesHit DescribeFilesHit(fat::SectorSource& source, const std::vector<std::uint32_t>& unreadable,
                          const MediaEntry* medium = nullptr);

// The same for an image file as a save wrote it: its sectors decoded through the image
// reader, `unreadable` marked as such, the medium the image's header names; for a name a save
// writes as bare sectors (SavesBareSectors), the file's sectors and the medium of its size.
FilesHit DescribeFilesHitInImage(const std::filesystem::path& image,
                                 const std::vector<std::uint32_t>& unreadable);

// The lines of a report as pelidor-cli and the window show them: `lines`, then `note`.
std::vector<std::string> FilesHitText(const FilesHit& hit);

}  // namespace pelidor
