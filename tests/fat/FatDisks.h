// FAT12 disks for the FAT reader's tests, made by mkfs.fat and mtools, and what mtools says
// about them (mdir, mattrib, mshowfat), parsed into plain values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image/ImageHeader.h"

namespace pelidor::test {

// Makes `image` for `media`: folders five deep with a file at the bottom, a folder of 300
// files (half of them empty), long and non-ASCII names, a fragmented file (BIG.BIN fills the
// hole of a deleted smaller file and goes on after the file behind it), files with their own
// dates and with the hidden, system and read-only attributes. `work` is a scratch folder.
bool MakeTreeDisk(const MediaEntry& media, const std::string& image, const std::string& work);
inline constexpr const char* kFragmentedFile = "/Fragmented/BIG.BIN";

// One file or folder as mdir and mattrib show it.
struct PeerEntry {
    bool folder = false;
    std::uint32_t size = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    std::string attributes;  // the letters mattrib shows, in the order "ASHR"
    bool operator==(const PeerEntry&) const = default;
};

// Every file and folder of `image` by path ("/A/B/name"), from `mdir -/ -a` and
// `mattrib -/`; empty when a tool fails or a line is not understood. `freeBytes` receives
// the free space mdir reports.
std::map<std::string, PeerEntry> PeerTree(const std::string& image, std::uint64_t* freeBytes);

// The clusters of each path, in order, from one `mshowfat` call; a path mshowfat does not
// answer for is missing.
std::map<std::string, std::vector<std::uint16_t>> PeerClusters(
    const std::string& image, const std::vector<std::string>& paths);

// Sets the 12-bit entry of `cluster` in the FAT that starts at byte `fatStart` of `disk`.
void SetFatEntry(std::vector<std::uint8_t>& disk, std::size_t fatStart, std::uint32_t cluster,
                 std::uint16_t value);

}  // namespace pelidor::test
