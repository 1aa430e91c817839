// The rescue engine: reads a damaged disk in passes into an image file and a GNU ddrescue map,
// keeps whatever any pass or any earlier run recovered, and never makes either file worse.
//
//   pass 1  whole tracks, one request per track (only the sectors not tried yet); a track
//           whose request fails is left for pass 2 ('*'), the rest of the disk goes on
//   pass 2  every sector left by pass 1 or by an earlier run ('*', '/', '-'), alone, read
//           past the system's caches; a sector that fails is bad ('-')
//   pass 3  `retries` rounds over the bad sectors: each try first reads a sector on a far
//           cylinder (HeadAwaySector), so the head comes back to the sector from elsewhere
//
// The image is a normal image file: the header of its medium, the sectors, and a description
// trailer when one was there before (it is kept); or, for a name whose extension chooses
// them (SavesBareSectors: .img, .ima ...), bare sectors, whose size tells the medium. Only sectors the map does not hold as read
// ('+') are ever written; a read sector is never written again. The first run creates the map
// (all '?') and then the image (header and fill, under a temporary name, renamed into place);
// later runs update the image in place (pwrite) under an advisory lock. After each pass, each
// round of pass 3, every 30 s, on Cancel/interrupt and at the end, the image is flushed first
// and only then the map is replaced (a temporary file renamed over it): a crash at any moment
// leaves a map that claims no sector the image does not hold.
//
// A later run, before it reads anything into the image, reads SameDiskSample's sectors again
// past every cache and compares them with the image: a sector that differs, or none of them
// readable, refuses the disk in the drive as another disk than the one rescued so far (so two
// disks are never mixed in one image). A disk taken out then is "There is no disk in the
// drive.".
//
// Refused before anything is read or written (a message says why): IMAGE and the map one
// file (by any spelling or link); IMAGE not a regular file or read-only; IMAGE present without
// its map (nothing would say which of its sectors are good), or a map that claims read sectors
// without IMAGE; IMAGE stored compressed, or not valid by the one rule of every reader
// (CheckImage), bare sectors of no medium's size, or whose medium differs from the one named; a map that does not parse or does
// not fit the medium; a map whose image digest (RescueMap) the image's read sectors no longer
// give (something else wrote the image since); IMAGE locked by another rescue. Every map
// records that digest of the image as the map claims it.
#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <span>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/FatVolume.h"
#include "image/ImageHeader.h"
#include "drive/Platform.h"
#include "engine/RescueMap.h"
#include "engine/RetryPolicy.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor {

enum class RescueFill { Zero, Marker };

// Where a rescue stands, after each request: its pass (1..3) and the map's counts.
struct RescueProgress {
    int pass = 1;
    int percent = 0;           // of this pass
    std::uint32_t good = 0;    // '+'
    std::uint32_t failed = 0;  // '-' and '*': a request for them failed
};

struct RescueOptions {
    std::string imagePath;
    std::string mapPath;
    int retries = kRescueRetryRounds;
    RescueFill fill = RescueFill::Zero;
    // The medium named by the user; nullptr: the image's header (on a later run) or the
    // disk's boot sector decides, else the device's size suggests one and the user confirms.
    const MediaEntry* media = nullptr;
    // A medium smaller than the device is rescued (with a warning) only when set; otherwise
    // the rescue is refused naming both sizes.
    bool force = false;
    std::string commandLine;  // recorded in the map's comment
    // Set (nonzero) asynchronously, e.g. by a SIGINT handler: the rescue stops before its
    // next request, as on Cancel.
    const volatile std::sig_atomic_t* interrupt = nullptr;
    // Called after each step of the progress bar (the window shows the counts under it);
    // it must not start another transfer.
    std::function<void(const RescueProgress&)> onProgress;
};

enum class RescueOutcome {
    Done,           // every pass ran; some sectors may still be unreadable
    Interrupted,    // Cancel or interrupt: what was recovered is kept
    DiskRemoved,    // the drive reported no disk part way; what was recovered is kept
    MediumUnknown,  // no medium named, none found, the suggestion not confirmed
    Failed,         // refused or a file could not be written (the user has been told)
};

struct RescueReport {
    RescueOutcome outcome = RescueOutcome::Failed;
    const MediaEntry* media = nullptr;
    std::uint32_t sectors = 0;
    std::uint32_t good = 0;              // '+' in the map after this run
    std::uint32_t recoveredThisRun = 0;  // of them, read by this run
    // Of those, the sectors whose read alone had failed before (in pass 2, or in an earlier
    // run), in the order they were read.
    std::vector<std::uint32_t> recoveredOnRetry;
    std::vector<std::uint32_t> unreadable;  // '-': tried alone and failed
    std::uint32_t notFinished = 0;          // '?', '*', '/': left by a stop part way
    std::vector<RescueStatus> statuses;     // the map after this run, one per sector
    // What the unreadable sectors belong to, one line per run of sectors (DescribeSectors);
    // when the file system cannot be read, fileSystemNote says why.
    std::vector<std::string> files;
    std::vector<fat::SectorRun> fileRuns;  // the same runs, with what they are made of
    std::string fileSystemNote;
    double seconds = 0;  // wall-clock time of the run
};

// For an IMAGE in a format of the disk model (WholeDiskFormat: .imd ...), which cannot be
// completed in place, the passes above run on a working copy of bare sectors beside it
// (RescueWorkingCopy), which later runs go on from, and IMAGE is written whole from it at the
// end of every run that read (also one interrupted): each sector the map does not hold as read
// is written unreadable (no data), and the description of an existing IMAGE is kept. Refused
// besides: a format the program only reads; IMAGE present without its working copy.
RescueReport RescueDisk(TransferState& state, UserPort& port, platform::Drive drive,
                        const RescueOptions& options);

// The working copy of a rescue into `imagePath` when that format is written whole:
// "IMAGE.rescue.img".
std::string RescueWorkingCopy(const std::string& imagePath);

// How many sectors SameDiskSample takes at most.
inline constexpr std::size_t kSameDiskSamples = 8;

// The sectors a later run reads again to tell whether the disk in the drive is the one the
// image was rescued from, in ascending order: the boot sector when the map holds it as read,
// then read sectors spread evenly over those whose bytes in `sectors` (the image's sectors,
// map.SectorCount() x 512 bytes) are not all one value (a blank sector is the same on every
// disk), or over all read sectors when none is; at most kSameDiskSamples, none when the map
// holds nothing as read. Sectors past the end of `sectors` are never taken.
std::vector<std::uint32_t> SameDiskSample(const RescueMap& map,
                                          std::span<const std::uint8_t> sectors);

// What an unreadable sector holds in the image: zeros, or "PELIDOR UNREADABLE SECTOR 001234 "
// repeated (cut at 512 bytes).
std::array<std::uint8_t, kSectorSize> FillSector(RescueFill fill, std::uint32_t sector);

// The sector a try of pass 3 reads first to move the head away from `sector`: the first
// sector of the last cylinder for a sector in the first half of the disk, else sector 0.
std::uint32_t HeadAwaySector(const MediaEntry& media, std::uint32_t sector);

}  // namespace pelidor
