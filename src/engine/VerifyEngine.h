// Reading a disk back and comparing it with the sectors it should hold: pelidor-cli verify,
// restore --verify and the window's Verify After Restore all compare through VerifyDisk.
//
// What VerifyDisk promises:
//   - it never writes to the drive;
//   - every sector is read so that the drive answers, never a cache of the system: on a block
//     device with the raw drive's unbuffered (O_DIRECT) read (and the floppy driver's own
//     track buffer dropped first), because a restore's own writes stay in the page cache and
//     would read back as written even when the disk lost them; a virtual drive file and the
//     VWIN32 services have no such cache. Either way a track is one request, as a save reads
//     it, and a track that fails is read again sector by sector, so only the sectors that
//     really fail are named;
//   - a sector is unreadable when it cannot be read whole, and differs when it was read but
//     holds other bytes; a disk taken out of the drive makes every sector from there on
//     unreadable and ends the compare;
//   - the progress is shown through the port's transfer window (its bar and percentage, not its
//     caption, which stays the caller's) a track at a time, and the transfer window's Cancel
//     (state.CancelRequested) ends the compare before the next track.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Message.h"
#include "drive/Platform.h"
#include "fat/FatVolume.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor {

// %1 the number of sectors that differ or cannot be read; %2 what they hold, one line per
// run of sectors (the files they belong to).
inline constexpr const char* kVerifyFailedMessage = EnglishOf(MessageId::VerifyFailed);
inline constexpr const char* kVerifyFilesUnknown = EnglishOf(MessageId::VerifyFilesUnknown);
// Then the cause.
inline constexpr const char* kVerifyCannotReadPrefix = EnglishOf(MessageId::VerifyCannotRead);

enum class VerifyOutcome {
    Compared,     // every sector was read or tried
    CannotOpen,   // the drive could not be opened for reading (`error` says why)
    DiskRemoved,  // the disk went out of the drive; every sector from there on is unreadable
    Cancelled,    // the user cancelled; the sectors after `compared` were not looked at
};

struct VerifyResult {
    VerifyOutcome outcome = VerifyOutcome::Compared;
    std::uint32_t compared = 0;              // sectors looked at, from sector 0
    std::vector<std::uint32_t> differing;    // read whole, holding other bytes; ascending
    std::vector<std::uint32_t> unreadable;   // not read whole; ascending
    platform::OsError error;                 // CannotOpen, DiskRemoved: the cause

    // Whether the disk holds exactly the expected sectors.
    bool Same() const {
        return outcome == VerifyOutcome::Compared && differing.empty() && unreadable.empty();
    }
    // `differing` and `unreadable` together, ascending.
    std::vector<std::uint32_t> Mismatches() const;
};

// Compares the disk in `drive` with `expected`, whose size / 512 sectors are
// compared from sector 0 (trailing bytes of a partial sector are ignored). Uses
// state.TransferBuffer for nothing and leaves state.DetectedMedia alone.
VerifyResult VerifyDisk(TransferState& state, UserPort& port, platform::Drive drive,
                        std::span<const std::uint8_t> expected);

// What `sectors` hold in the FAT12 file system of `imageSectors` (the image's sectors, not the
// disk's: the image says what should be there), one line per run (fat::DescribeSectors);
// one line kVerifyFilesUnknown when the image holds no file system that can be read.
std::vector<std::string> DescribeMismatches(std::span<const std::uint8_t> imageSectors,
                                            const std::vector<std::uint32_t>& sectors);

// The same runs with what each is made of (fat::DescribeSectorRuns), for a JSON report;
// nullopt when the image holds no file system that can be read (kVerifyFilesUnknown).
std::optional<std::vector<fat::SectorRun>> MismatchRuns(
    std::span<const std::uint8_t> imageSectors, const std::vector<std::uint32_t>& sectors);

// The window's message for a compare that found differences: kVerifyFailedMessage filled in.
Message SayVerifyFailed(const VerifyResult& result, std::span<const std::uint8_t> imageSectors);
std::string VerifyFailedText(const VerifyResult& result,
                             std::span<const std::uint8_t> imageSectors);

// An image read for a compare, in whatever format.
struct ImageToCompare {
    std::vector<std::uint8_t> sectors;  // every sector of its medium
    int mediaCode = 0;
    // The sectors its format marks unreadable or in error, ascending: the compare sees the
    // bytes the image holds in their place.
    std::vector<std::uint32_t> notHeld;
};
// The image at `imagePath` for a compare (Verify After Restore, the window's Verify Disk
// Against Image): an image file through the image reader, with its messages; any other format
// through the formats' registry. nullopt with the user's message in `why` (the reader's, typed
// where the table has it).
std::optional<ImageToCompare> ReadImageToCompare(const std::string& imagePath, Message& why);

// The medium of the disk in `drive` for a compare: the one its device's own size names (a
// virtual drive file, a block device of a floppy's size), so that a disk whose boot sector was
// lost or damaged is still compared, since that may be the very difference to find; else
// DetectMedia's (which asks for a disk and tells what is wrong). nullptr when none was found.
const MediaEntry* MediumToCompare(TransferState& state, UserPort& port, platform::Drive drive);

// The window's Verify After Restore, called after RestoreImage returned `restored`: when the
// restore wrote every sector (it returned true, was not cancelled and no write failed), reads
// the image `imagePath` again (in whatever format it is) and the disk in `drive`, and shows VerifyFailedText when
// they differ, or kVerifyCannotReadPrefix and the cause when the drive or the image cannot be
// read. A good disk shows nothing. Returns whether the disk was found the same as the image.
bool VerifyAfterRestore(TransferState& state, UserPort& port, platform::Drive drive,
                        const std::string& imagePath, bool restored);

}  // namespace pelidor
