// The root directory as the two list views show it: the image listing ("Image Files...",
// From Image) and the drive listing ("Disk Files...", From Disk, through the system's file
// search). Both return the entries; the list line of an entry is ListLine's.
//
// The two views read the same bytes differently, each by its own rules:
//
// | what                | ListingPolicy::Image              | ListingPolicy::Drive              |
// |---------------------|-----------------------------------|-----------------------------------|
// | long-name slot      | attribute byte == 0x0F            | (attribute & 0x3F) == 0x0F        |
// | the short entry a   | the one `ordinal & 0x1F` entries  | the one right after a complete    |
// |   long name names   |   after the first slot met; no    |   run of slots (ordinals counting |
// |                     |   checksum, ordinals not checked  |   down, one checksum, the short   |
// |                     |   (a stale name can show for a    |   entry's)                        |
// |                     |   later file)                     |                                   |
// | long name           | up to 255 units                   | up to 20 slots (260 units)        |
// | 8.3 name            | Windows-1252; every blank dropped | code page 437; trailing blanks    |
// |                     |   but the first byte; extension   |   dropped; lower-case flags       |
// |                     |   only when its first byte is not |   honoured                        |
// |                     |   blank; no case flags            |                                   |
// | deleted, ".", ".."  | not listed                        | deleted not listed; "." and ".."  |
// |                     |                                   |   listed (a root holds none)      |
// | control characters, | U+FFFD (controls) and "\uXXXX"    | kept in the name (as a system's   |
// |   '/', '\', bidi    |   (the rest) in the decoded name  |   search gives it); the same in   |
// |   controls          |   (NameUse::Name)                 |   the list line (AppendUtf8Name)  |
// | folder suffix       | "   <DIR>" when bit 0x10 is set   | "   <Dir>" when the attributes    |
// |                     |                                   |   are exactly 0x10                |
//
// The tree reader (FatVolume) decodes as the drive listing does, with Windows-1252 names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fat/DirectoryEntry.h"

namespace pelidor::fat {

enum class ListingPolicy { Image, Drive };

inline constexpr const char* kImageFolderSuffix = "   <DIR>";
inline constexpr const char* kDriveFolderSuffix = "   <Dir>";
// The attribute word that alone earns the drive listing's folder suffix: the folder bit and
// no other.
inline constexpr unsigned kPlainFolderAttributes = kAttrFolder;
// The longest long name the image listing shows, in UTF-16 code units; a damaged chain of up
// to 31 entries (403 units) is cut here.
inline constexpr std::size_t kMaxImageLongNameUnits = 255;

// The 8.3 names of each view.
inline constexpr ShortNameStyle kImageShortNames{CodePage::Windows1252, NameUse::Name, false};
inline constexpr ShortNameStyle kDriveShortNames{CodePage::Cp437, NameUse::Unfiltered, true};

struct RootEntries {
    std::vector<DirEntry> entries;  // in directory order
    // Image: the entries handed to the short-entry and long-name steps (deleted and dot
    // entries and each step of a chain included, volume labels not); the list scrolls back
    // by it. Drive: entries.size().
    int handled = 0;
};

// Decodes the root directory `directory` (its entries from the first on; the walk never
// reads past its end and stops at an entry whose first byte is 0) by `policy`.
RootEntries ListRootEntries(std::span<const std::uint8_t> directory, ListingPolicy policy);

// The list line of an entry named `name` with `attributes` (a system's attribute word for the
// drive listing): the name as the policy shows it and its folder suffix. Pass the name by
// std::move where it is not needed afterwards: the image listing's line is the name itself.
std::string ListLine(std::string name, std::uint32_t attributes, ListingPolicy policy);

}  // namespace pelidor::fat
