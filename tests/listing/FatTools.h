// FAT12 disks made by an independent peer (mkfs.fat and mtools) and listed by it (mdir).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "image/ImageHeader.h"

namespace pelidor::test {

// Whether mkfs.fat, mcopy, mmd, mdel and mdir are installed.
bool HaveFatTools();
// `s` quoted for the shell.
std::string Quote(const std::string& s);
// Runs `command` with the tools' environment (UTF-8 locale, fixed time); false when it
// fails. `out` receives its standard output.
bool RunTool(const std::string& command, std::string* out = nullptr);

// An odd second (2009-02-13 23:31:31 UTC), so that FAT's 2-second rounding of a file's time
// shows.
inline const std::filesystem::file_time_type kOddSecondStamp =
    std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1234567891}});
// Writes `text` to `file` (its folders made) and gives it the time kOddSecondStamp.
void WriteStampedFile(const std::filesystem::path& file, const std::string& text);

// The names `mdir -a -b` shows for the root directory of the bare sector image `image`, in
// its order; a folder's name gets `folderSuffix`.
std::vector<std::string> MdirLines(const std::string& image, const std::string& folderSuffix);

// Makes the bare sector image `image` of `media` with a volume label, short and long names
// (Latin, Greek, Cyrillic), two folders (one holding a file), a deleted long-named file and a
// file written after the deletion. Returns false when a tool fails.
bool MakePeerDisk(const MediaEntry& media, const std::string& image);
// The number of root entries mdir lists on a MakePeerDisk disk.
inline constexpr std::size_t kPeerDiskEntries = 11;

}  // namespace pelidor::test
