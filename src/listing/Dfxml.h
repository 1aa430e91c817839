// A Digital Forensics XML (DFXML) document of a disk's FAT12 file system, as The Sleuth Kit's
// fiwalk writes one: the volume, then one fileobject per file and folder with its whole path,
// size, type, modification time, the places of its clusters on the disk (byte_runs) and its
// MD5, SHA-1 and SHA-256. The sectors that could not be read are listed with what they held,
// and a file they hit says so in place of hashes that would not be its own. A save or a rescue
// adds what was done (an acquisition record: times, drive, medium, the sectors' hashes, the
// operator's note) and keeps the document beside the image.
//
// What fiwalk writes and this document keeps: the root element `dfxml` (version 1.0, fiwalk's
// namespaces), `creator` (program, version), `volume` (partition_offset, sector_size,
// block_size, ftype_str fat12, block_count, first_block, last_block) holding the fileobjects
// in the folder tree's order (a folder before what it holds), each with filename (the path
// without its leading '/'), filesize (a folder: its clusters' bytes), name_type (r or d),
// alloc 1, mtime (the date and time as DOS stored them, local time, no zone), byte_runs
// (file_offset, fs_offset, img_offset, len; consecutive clusters in one run; a file's last
// run ends at its size) and hashdigest md5, sha1 and sha256 (none for an empty file, as
// fiwalk). fiwalk's "." and "..", its volume label entry and its virtual files ($MBR, $FAT1,
// ...) are not written; attributes and first_cluster are this program's additions.
// Every text is escaped for XML; a character XML cannot hold (a control, broken UTF-8)
// becomes U+FFFD.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "formats/DiskImage.h"

namespace pelidor {

struct ContentDigests {
    std::string md5, sha1, sha256;  // lower-case hex digits
};

// Computes the three digests of some bytes; nullopt when the system's hash functions failed
// (the document then carries no hashdigest, and says why once).
using ContentDigester = std::function<std::optional<ContentDigests>(std::span<const std::uint8_t>)>;

// What a save or a rescue adds to the document of the image it wrote.
struct AcquisitionRecord {
    std::string command{};    // "save", "rescue", "batch save"
    std::string image{};      // the image file's path
    std::string startTime{};  // ISO 8601 UTC, "2026-12-18T03:41:18Z"
    std::string endTime{};
    std::string drive{};   // as the user named it: "A:", "/dev/fd0", a virtual drive's path
    std::string device{};  // the device the drive was read through
    std::string medium{};  // "1.44MB"; empty when not known
    std::optional<ContentDigests> sectorDigests{};  // of every sector, as info --hash sums them
    std::uint32_t sectorCount = 0;
    std::string outcome{};              // "done", "unreadable sectors", ...
    std::optional<std::string> note{};  // the operator's note, UTF-8
};

struct DfxmlInput {
    std::string programVersion;
    // The disk's sectors, unreadable ones marked. Files and folders are read through it.
    fat::SectorSource* source = nullptr;
    // Its file system, or nullptr when it has none that can be read (`noVolumeReason` says
    // why, and the document holds no volume).
    const fat::FatVolume* volume = nullptr;
    std::string noVolumeReason;
    // Sectors that could not be read, in any order. The document lists them after the volume,
    // with those met while reading the files, and names what they held.
    std::vector<std::uint32_t> unreadable;
    // The files-hit lines for `unreadable` (FilesHitText), when the caller has them; else
    // fat::DescribeSectors' lines over the volume.
    std::vector<std::string> filesHit;
    ContentDigester digest;
    const AcquisitionRecord* acquisition = nullptr;  // nullptr: a listing's document
};

// Writes the document. Reads each file's and folder's sectors once, through `input.source`.
void WriteDfxml(std::ostream& out, const DfxmlInput& input);

// The document of a disk held in memory: its sectors with their statuses (any status other
// than Good is unreadable), its file system read from them, the files the unreadable sectors
// hit (the medium's standard layout standing in for an unreadable boot sector, as a save's
// report does).
std::string DfxmlOfDisk(const formats::DiskImage& disk, const std::string& programVersion,
                        const ContentDigester& digest,
                        const AcquisitionRecord* acquisition = nullptr);

// `text` with &, <, >, ' and " escaped, and characters XML 1.0 cannot hold (controls but tab,
// line feed and carriage return; broken UTF-8) as U+FFFD.
std::string XmlText(const std::string& text);

// "2026-12-18T03:41:18Z": `seconds` since 1970 in UTC.
std::string Iso8601Utc(std::int64_t seconds);

}  // namespace pelidor
