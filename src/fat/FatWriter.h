// Changing the files of a FAT12 file system held in memory: adding files and folders, deleting,
// renaming and moving them, setting attributes and the volume label. It works on its own copy
// of the disk's sectors; the caller takes Bytes() when every change it wanted has succeeded and
// writes them back.
//
// What every change promises:
// - All or nothing: a change that cannot finish leaves the disk exactly as it was before that
//   change (the writer keeps the bytes it started from and puts them back), and says why in a
//   sentence that names the path and, for a lack of room, how many bytes were missing.
// - Both FAT copies are written alike; a freed cluster is 0 in both.
// - Names are checked before anything is written (CheckLongName). A new name gets a long name
//   (UTF-16 slots, each carrying the checksum of its 8.3 alias) unless it fits 8.3 exactly,
//   with one case per part (the case flags of byte 12 then keep a lower-case part). The alias
//   is made as Windows makes it: upper case, code page 437, characters an 8.3 name cannot hold
//   as '_', blanks and leading dots dropped, the base cut to make room for a "~N" tail that no
//   other entry of the folder has.
// - Every walk is bounded: a chain by the cluster count, a path by kMaxDepth, a folder by the
//   clusters it holds.
//
// Paths are "/A/B/name" or "A/B/name" ('\' also separates), matched without case against the
// long name or the 8.3 name of each entry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fat/BootSector.h"
#include "fat/DirectoryEntry.h"

namespace pelidor::fat {

// The result of a change: ok, or why not (a sentence for the user).
struct EditResult {
    bool ok = true;
    std::string why;
    static EditResult Fail(std::string text) { return {false, std::move(text)}; }
};

// Empty when `name` (UTF-8) can be a long name, else why not: empty, "." or "..", not UTF-8,
// a control character or one of : * ? " < > | / \, a trailing dot or blank, more than 255
// UTF-16 units.
std::string CheckLongName(std::string_view name);

// The 8.3 alias bytes (11, blank padded) for `name` (checked by CheckLongName) among
// `taken` (the 11 name bytes of every entry already in the folder). `needsLongName` is set
// when the name must also be stored as a long name; `caseFlags` receives byte 12's flags when
// it need not.
std::array<std::uint8_t, 11> MakeShortAlias(std::string_view name,
                                            const std::vector<std::array<std::uint8_t, 11>>& taken,
                                            bool& needsLongName, std::uint8_t& caseFlags);

// A date and time as FAT stores them (seconds rounded down to an even number).
struct FatStamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};
// `unixSeconds` in local time; dates before 1980 are 1980-01-01, after 2107 the last day.
FatStamp StampOf(std::int64_t unixSeconds);

// What Find gives for a path.
struct FoundEntry {
    DirEntry entry;            // names, attributes, size, first cluster, stamps
    std::uint16_t folder = 0;  // the first cluster of the folder holding it; 0: the root
};

class FatWriter {
  public:
    // A writer over a copy of `sectors` (a whole disk of 512-byte sectors). nullopt, with
    // `why`, when FatVolume refuses the file system or finds it damaged (its notes), since
    // changing a damaged file system could lose more of it.
    static std::optional<FatWriter> Open(std::vector<std::uint8_t> sectors, std::string* why);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    const FatLayout& Layout() const { return layout_; }
    // Free bytes in whole clusters.
    std::uint64_t FreeBytes() const;
    // The bytes of whole clusters `size` bytes take.
    std::uint64_t ClusterBytesFor(std::uint64_t size) const;

    // The entry at `path`; nullopt when there is none ("/" is not an entry).
    std::optional<FoundEntry> Find(std::string_view path) const;
    // Whether `path` is the root or a folder.
    bool IsFolder(std::string_view path) const;

    // Makes the folder `path`, and its parents that are missing. An existing folder is not an
    // error; an existing file in the way is.
    EditResult MakeFolder(std::string_view path, FatStamp stamp);
    // Writes a file named `name` into the folder `folder` holding `data`, stamped `stamp`,
    // with the archive bit set. An existing file of that name is replaced only when
    // `replace` (its clusters freed first); an existing folder of that name is never replaced.
    EditResult AddFile(std::string_view folder, std::string_view name,
                       std::span<const std::uint8_t> data, FatStamp stamp, bool replace);
    // Removes a file, or a folder with everything it holds when `recursive`.
    EditResult Delete(std::string_view path, bool recursive);
    // Gives the entry at `from` the path `to`; when `to` is an existing folder, the entry
    // moves into it under its own name. A folder moved gets its ".." pointed at its new parent;
    // moving a folder into itself is refused.
    EditResult Rename(std::string_view from, std::string_view to);
    // Sets the bits `set` and clears `clear` (of read-only, hidden, system, archive).
    EditResult ChangeAttributes(std::string_view path, std::uint8_t set, std::uint8_t clear);
    // Sets the volume label to `label11` (11 bytes as stored: upper case, blank padded) in the
    // root directory and the boot sector; an empty `label11` removes the root's label entry and
    // stores "NO NAME" in the boot sector.
    EditResult SetLabel(const std::string& label11);

  private:
    struct Slot;    // one 32-byte entry of a folder, and where it lies
    struct Folder;  // a folder's entries, read from its sectors
    FatWriter() = default;

    std::uint16_t FatValue(std::uint32_t cluster) const;
    void SetFat(std::uint32_t cluster, std::uint16_t value);
    // The clusters of the chain from `first`, bounded by the cluster count; empty for 0.
    std::vector<std::uint16_t> Chain(std::uint16_t first) const;
    // `count` free clusters, lowest first, marked as one chain ending in end-of-chain and
    // zeroed; nullopt when fewer are free.
    std::optional<std::vector<std::uint16_t>> Allocate(std::uint32_t count);
    void FreeChain(std::uint16_t first);
    std::span<std::uint8_t> ClusterBytes(std::uint16_t cluster);

    Folder ReadFolder(std::uint16_t firstCluster) const;
    // The folder cluster `path` names (0 the root); nullopt when it is missing or a file.
    std::optional<std::uint16_t> FolderCluster(std::string_view path) const;
    // The folder holding the entry at `path` and the entry's index in its items; nullopt when
    // there is none.
    std::optional<std::pair<Folder, std::size_t>> Locate(std::string_view path) const;
    // Writes `shortEntry` (32 bytes, name bytes filled) under `name` into the folder: its
    // alias made and stored in the entry when `makeAlias`, slots for the long name, the
    // folder grown by a cluster when no run of free entries is long enough.
    EditResult Insert(std::uint16_t folder, std::string_view name,
                      std::array<std::uint8_t, 32> shortEntry, bool makeAlias);
    // Marks the entry at `index` of the folder and its long-name slots deleted.
    void Erase(const Folder& folder, std::size_t index);
    EditResult DeleteEntry(const Folder& folder, std::size_t index, bool recursive, int depth);
    // Runs `change`; when it fails the bytes are put back as they were.
    template <typename F>
    EditResult Atomically(F&& change);

    std::vector<std::uint8_t> bytes_;
    FatLayout layout_;
};

}  // namespace pelidor::fat
