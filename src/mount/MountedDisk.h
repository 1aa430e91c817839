// A FAT12 disk held in memory as a mounted file system sees it: paths, what stat and readdir
// give for them, reads that fail where the disk could not be read, and (when writable) the
// changes a file system makes, each through the FAT writer (fat/FatWriter.h) and answered
// with an errno. It knows nothing of FUSE (FuseMount.h serves it) and never touches a file:
// the caller writes Bytes() back when Changed() says there is something to write.
//
// What it promises:
// - Paths are "/" or "/A/B/name", as the kernel gives them; a name matches an entry's long or
//   8.3 name without regard to case (ASCII letters), as DOS matches them.
// - A file's size and time are its entry's; the time is read as local time, as DOS stored
//   it. The read-only attribute takes the write bits away from the mode.
// - Read fails with EIO when the bytes asked for lie in a sector marked unreadable, or past
//   the end of a chain that was cut; any other read of the same file succeeds.
// - A read-only disk answers every change with EROFS and never changes a byte.
// - A change is all or nothing: when it fails, the disk is as it was before it. A name FAT
//   cannot hold gives EINVAL, a full disk or root directory ENOSPC, an existing name EEXIST,
//   a missing one ENOENT.
// - Every size is checked before use: no file grows past the disk's data area (ENOSPC).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fat/FatVolume.h"
#include "fat/FatWriter.h"

namespace pelidor::mount {

// What stat gives for a path.
struct NodeInfo {
    bool folder = false;
    bool readOnly = false;     // the read-only attribute
    std::uint64_t size = 0;    // a file's size; 0 for a folder
    std::int64_t modified = 0; // seconds since 1970 (the entry's local time); 0 for the root
};

class MountedDisk {
  public:
    // A read-only disk of `sectors` (512-byte sectors), of which `unreadable` could not be
    // read. nullopt, with `why`, when its FAT12 file system cannot be read.
    static std::optional<MountedDisk> OpenReadOnly(std::vector<std::uint8_t> sectors,
                                                   std::vector<std::uint32_t> unreadable,
                                                   std::string* why);
    // A writable disk over `writer`'s sectors (every sector good: the writer refuses others).
    static std::optional<MountedDisk> OpenWritable(fat::FatWriter writer, std::string* why);

    bool Writable() const { return writer_.has_value(); }
    // Whether any sector is marked unreadable.
    bool HasUnreadable() const { return !unreadable_.empty(); }
    // The root directory's volume label; empty when it has none.
    const std::string& Label() const { return volume_->VolumeLabel(); }
    std::uint64_t TotalBytes() const;
    std::uint64_t FreeBytes() const;
    std::uint32_t ClusterBytes() const { return volume_->Layout().ClusterBytes(); }

    // 0, or -ENOENT.
    int Stat(std::string_view path, NodeInfo& info) const;
    // The names in the folder `path` ("." and ".." not included), with what stat gives.
    int List(std::string_view path, std::vector<std::pair<std::string, NodeInfo>>& out) const;
    // Up to `size` bytes of the file at `path` from `offset` (fewer at its end); -EIO as above.
    int Read(std::string_view path, std::uint64_t offset, std::size_t size,
             std::vector<std::uint8_t>& out) const;

    // Changes; each returns 0 or a negative errno. `now` stamps what it changes (seconds
    // since 1970).
    int Create(std::string_view path, std::int64_t now);
    int Write(std::string_view path, std::uint64_t offset, std::span<const std::uint8_t> data,
              std::int64_t now);
    int Truncate(std::string_view path, std::uint64_t size, std::int64_t now);
    int MakeFolder(std::string_view path, std::int64_t now);
    int Unlink(std::string_view path);
    int RemoveFolder(std::string_view path);
    // POSIX rename: an existing file at `to` is replaced, an empty folder at `to` too.
    int Rename(std::string_view from, std::string_view to);
    // A file's modification time; a folder's is kept as it is (0 all the same).
    int SetModified(std::string_view path, std::int64_t modified);
    int SetReadOnly(std::string_view path, bool readOnly);

    // The disk's sectors as they are now.
    std::span<const std::uint8_t> Bytes() const;
    // A count that grows with every change that succeeded: a caller writes Bytes() back when
    // it differs from the count it last wrote.
    std::uint64_t Changes() const { return changes_; }

  private:
    MountedDisk() = default;
    // Reads the tree again from the sectors; false (with `why`) when it cannot be read.
    bool Reload(std::string* why);
    // The index in volume_->Entries() of `path`; -1 for the root; nullopt when missing
    // (`err` -ENOENT or -ENOTDIR).
    std::optional<int> Find(std::string_view path, int& err) const;
    NodeInfo InfoOf(int index) const;
    // Runs `change` on the writer; on failure (an errno from `change`, or the writer's
    // refusal) the sectors are put back as they were. The tree is read again after a success.
    template <typename F>
    int Change(F&& change);
    // 0 with `index` set (-1 the root) when the disk is writable and `path` is there; else
    // -EROFS or -ENOENT.
    int Changeable(std::string_view path, int& index) const;
    // 0 when a file or folder can be made at `path`: the disk is writable, nothing is there,
    // its folder is, and FAT can hold its name; else -EROFS, -EEXIST, -ENOENT, -ENOTDIR or
    // -EINVAL, in that order.
    int NewName(std::string_view path) const;
    // The whole contents of the file at `index`: -EISDIR for a folder, -EIO when its chain
    // was cut short of its size.
    int FileContents(int index, std::vector<std::uint8_t>& contents) const;
    // The whole contents of the file at index (every sector good on a writable disk).
    std::vector<std::uint8_t> Contents(int index) const;
    // Writes `data` as the whole file at `path` (which exists), keeping its name and its
    // read-only, hidden and system bits.
    int Rewrite(std::string_view path, int index, std::span<const std::uint8_t> data,
                std::int64_t stamp);

    std::vector<std::uint8_t> bytes_;           // a read-only disk's sectors
    std::optional<fat::FatWriter> writer_;      // a writable disk's
    std::set<std::uint32_t> unreadable_;
    std::optional<fat::FatVolume> volume_;
    std::unordered_map<std::string, int> index_;  // folded path -> entry
    std::vector<std::vector<int>> children_;      // per entry + 1 (0: the root)
    std::uint64_t changes_ = 0;
    std::uint64_t free_ = 0;  // a read-only disk's free clusters, in bytes
};

}  // namespace pelidor::mount
