// Reading a FAT12 file system through a SectorSource: the boot sector, both FAT copies, the
// cluster chains, the whole folder tree with long names, and which file or area each sector
// belongs to: what a files-hit report, a tree listing or an extraction needs from a disk.
//
// FatVolume::Open refuses a disk in this order, each step with its own reason (`why`):
//   1. the boot sector (sector 0) is not Good  -> "the boot sector cannot be read" (or "has
//      not been read yet")
//   2. ParseBootSector under BootSectorRule::Volume (BootSector.h lists its checks in order):
//      a FAT12 file system of 512-byte sectors with 1 or 2 FAT copies that the source holds.
// Everything after the boot sector is read, never refused: damage is cut around and said in
// Notes(), in the order found:
//   3. both FAT copies. An entry lying in an unreadable FAT sector is taken from the other
//      copy; one unreadable in both is unknown (a chain reaching it ends there).
//   4. the folder tree from the root, depth first, in directory order. A chain is followed in
//      copy 1; when it is broken there (a loop, a cluster outside the data area, a free, bad
//      or unknown entry, or a length that does not fit the file's size) and copy 2 gives a
//      good one, copy 2's is used. A chain that stays broken is cut at the break. A cluster
//      already claimed by another entry cuts the chain before it (so a folder that contains
//      itself is not entered twice). The walk stops below depth kMaxDepth and after
//      kMaxEntries entries. Unreadable folder sectors lose their entries.
// No read goes past a buffer; every walk is bounded by the cluster count or the limits.
// What the volume holds is bounded too: an entry keeps its own name and its parent's index,
// never its path (PathOf builds one when asked), a cluster is claimed by one entry at most,
// and the notes stop at kMaxNoteBytes (one last note counts the rest), so a crafted disk of
// deep long-named folders holds a few megabytes, not the gigabyte its paths would take.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fat/BootSector.h"
#include "fat/DirectoryEntry.h"
#include "fat/FatDefinitions.h"
#include "fat/SectorSource.h"

namespace pelidor::fat {

inline constexpr int kMaxDepth = 32;           // folders below the root: a DOS path's limit
inline constexpr std::size_t kMaxEntries = 65536;  // files and folders in the whole tree
inline constexpr std::size_t kMaxNoteBytes = 64 * 1024;  // the notes' text, before the last

// One file or folder of the tree: its entry (name: the last part of its path) and where it
// lies. FatVolume::PathOf gives its path.
struct FatEntry : DirEntry {
    // The clusters that hold the entry, in order, after any cut: a folder's whole chain; a
    // file's chain as the FAT gives it (it may hold clusters past the end of the file).
    std::vector<std::uint16_t> clusters;
    int parent = -1;  // index in FatVolume::Entries() of its folder; -1 in the root
    int depth = 1;    // 1 in the root
};

enum class OwnerKind {
    BootSector,    // sector 0
    Reserved,      // other reserved sectors
    FatCopy,       // fatCopy says which (1 or 2)
    RootDirectory,
    Folder,        // a folder's own sectors; path names it
    File,          // bytes [firstByte, endByte) of the file at path
    FileSlack,     // a cluster of the file's chain past its last byte
    Free,          // an unallocated cluster
    BadCluster,    // marked bad in the FAT
    Lost,          // allocated in the FAT, but no entry's chain reaches it
    Unknown,       // a cluster whose FAT entry is unreadable in both copies
    Beyond,        // past the last cluster, or past the file system's sectors
};

struct SectorOwner {
    OwnerKind kind = OwnerKind::Beyond;
    int fatCopy = 0;           // 1 or 2 for FatCopy
    int entry = -1;            // Folder, File, FileSlack: the index in Entries()
    std::string path;          // Folder, File, FileSlack
    std::uint32_t cluster = 0;  // any kind in the data area
    std::uint64_t firstByte = 0, endByte = 0;  // File: endByte > firstByte

    bool operator==(const SectorOwner&) const = default;
};

class FatVolume {
  public:
    // Reads the file system on `source` (see the order above). nullopt when the boot sector
    // refuses it; `why` says why. Reads every sector it needs once and keeps no reference
    // to `source`.
    static std::optional<FatVolume> Open(SectorSource& source, std::string* why = nullptr);

    const FatLayout& Layout() const { return layout_; }
    // Files and folders, depth first: each folder is followed by what it holds.
    const std::vector<FatEntry>& Entries() const { return entries_; }
    // What was damaged and how the reader went around it, one sentence each.
    const std::vector<std::string>& Notes() const { return notes_; }
    // The root directory's volume label (blanks at its end removed); empty when it has none.
    const std::string& VolumeLabel() const { return label_; }
    // "/A/B/name" of Entries()[index]: built from the names up its parents (at most kMaxDepth
    // of them). "/" for -1, the root.
    std::string PathOf(int index) const;
    // The bytes the volume holds on the heap, counted: entries with their names and chains,
    // notes, and the per-cluster tables. Bounded by the limits above and the disk's size.
    std::size_t HeldBytes() const;

    // What `sector` holds. Any sector number may be asked; past the file system it is Beyond.
    SectorOwner OwnerOf(std::uint32_t sector) const;

  private:
    friend class VolumeReader;
    FatVolume() = default;

    // Per cluster (index cluster - 2): the entry whose chain claims it (-1 none), and its
    // position in that chain.
    struct ClusterClaim {
        std::int32_t entry = -1;
        std::uint32_t position = 0;
    };
    FatLayout layout_;
    std::vector<FatEntry> entries_;
    std::vector<std::string> notes_;
    std::string label_;
    std::vector<ClusterClaim> claims_;      // clusterCount long
    std::vector<std::uint16_t> fatValues_;  // clusterCount + 2 entries: copy 1, else copy 2
    std::vector<bool> fatKnown_;            // whether either copy gave the entry
};

// The volume label of the root directory on `source` (as FatVolume::VolumeLabel gives it),
// read from the boot sector and the root directory's sectors alone: what a caller that wants
// only the label reads, however large the tree. Empty when there is none, the boot sector is
// refused or the label's sector cannot be read.
std::string ReadVolumeLabel(SectorSource& source);

// One line per run of consecutive sectors that belong to the same thing, in sector order:
//   "sector 0: boot sector"
//   "sectors 40-41: file /DOCS/Report for 1993.txt, bytes 4096-5119"
//   "sector 77: free space (cluster 70)"
// `sectors` need not be sorted; repeats are shown once.
std::vector<std::string> DescribeSectors(const FatVolume& volume,
                                         std::vector<std::uint32_t> sectors);

// The same runs as DescribeSectors, each with what it is made of, for a JSON report.
struct SectorRun {
    std::uint32_t firstSector = 0;
    std::uint32_t lastSector = 0;
    SectorOwner first;  // the owner of firstSector
    SectorOwner last;   // the owner of lastSector: a file's run ends at last.endByte
    std::string text;   // DescribeSectors' line
};
std::vector<SectorRun> DescribeSectorRuns(const FatVolume& volume,
                                          std::vector<std::uint32_t> sectors);

// "boot-sector", "reserved", "fat", "root-directory", "folder", "file", "file-slack", "free",
// "bad-cluster", "lost", "unknown", "beyond": a kind's name in JSON.
const char* OwnerKindName(OwnerKind kind);

}  // namespace pelidor::fat
