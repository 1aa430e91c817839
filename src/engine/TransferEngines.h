// The save and restore engines: a whole floppy into an image file, and an image file back
// onto a floppy. They reach the drive only through the sector device and the user only
// through the user port, so the window, pelidor-cli and the tests run the same code.
#pragma once

#include <memory>
#include <string>

#include "core/Message.h"
#include "formats/DiskImage.h"
#include "formats/Registry.h"
#include "image/ImageFile.h"
#include "image/ImageHeader.h"
#include "engine/SectorDevice.h"
#include "engine/TransferResult.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor {
namespace formats {
class ImageFormat;
}

// The English texts of the engines' messages (core/Message.h).
inline constexpr const char* kTerminateCopyQuestion = EnglishOf(MessageId::TerminateCopyQuestion);
inline constexpr const char* kTerminateRestoreQuestion =
    EnglishOf(MessageId::TerminateRestoreQuestion);
inline constexpr const char* kWriteFileErrorPrefix =
    EnglishOf(MessageId::WriteFileError);  // then the path
inline constexpr const char* kSourceBadSectorsMessage = EnglishOf(MessageId::SourceBadSectors);
inline constexpr const char* kDiskRemovedMessage = EnglishOf(MessageId::DiskRemoved);
inline constexpr const char* kDiskOkQuestion = EnglishOf(MessageId::DiskOkQuestion);
inline constexpr const char* kWriteProtectedWarning = EnglishOf(MessageId::WriteProtected);
inline constexpr const char* kDiskWriteErrorMessage = EnglishOf(MessageId::DiskWriteError);
inline constexpr const char* kTargetBadSectorsMessage = EnglishOf(MessageId::TargetBadSectors);

// Whether a save, rescue or batch writes `imagePath` as bare sectors: the format the
// registry writes for its extension (formats::FormatForPath) is the raw one (.img, .ima, .vfd,
// .flp, .dsk, .bin, .raw). Every other name, with or without an extension, gets an image file.
bool SavesBareSectors(const std::string& imagePath);
// The format of the disk model (formats::ImageFormat) that a save or rescue writes
// `imagePath` in, whole, once every sector has been read, with each sector's status: one
// that is neither an image file nor bare sectors (.imd, .imz ...). nullptr for those two and
// for a name no format claims.
const formats::ImageFormat* WholeDiskFormat(const std::string& imagePath);
// The warning given when a description is to be saved into bare sectors, which hold none.
std::string BareSectorsDropDescriptionText(const std::string& imagePath);

// Reads every sector of the disk in `drive` and writes the image file `imagePath` in the
// format its extension chooses (SavesBareSectors). An image file: the header (`media` with
// SectorCount = the sectors read, CompressedFlag 0), the sectors, and the description trailer
// when `description` is not empty. Bare sectors: the sectors alone; a `description` that is
// not empty is not saved, and the user is warned of it (BareSectorsDropDescriptionText) before
// the disk is read. A format of the disk model (WholeDiskFormat: .imd ...): the whole disk,
// encoded once every sector has been read, the unreadable sectors marked unreadable (an
// ImageDisk file holds no data for them) and the description kept where the format holds
// one; a format the program only reads is refused before the disk is read.
//
// The file is written under a temporary name beside `imagePath` and renamed over it only
// when every byte has been written and flushed: an existing file is never lost, and a
// cancelled or failed save leaves none. A sector that cannot be read even after the retry
// keeps zeros (or what the failed read delivered) in the image, is listed in
// state.BadSectors, and sets DiskErrorSeen, so the user is warned at the end. When the drive
// reports that it holds no disk any more (the disk was taken out), the save stops there,
// writes no file (an existing one stays as it was) and says kDiskRemovedMessage.
//
// Refused when the image file cannot be locked for writing; Failed when no memory could be
// had, the disk was removed or the image file could not be written; Cancelled when the user
// stopped it (no file is written); otherwise Done, with the unreadable sectors listed. The
// user has been told the reason.
TransferResult SaveDisk(TransferState& state, UserPort& port, platform::Drive drive,
                        TImageHeader& media, const std::string& imagePath,
                        const std::string& description);

// SaveDisk, telling whether the engine ran to its end, also when the user cancelled; false
// when no memory could be had, the disk was removed or the image file could not be written
// (the user has been told).
bool SaveImage(TransferState& state, UserPort& port, platform::Drive drive, TImageHeader& media,
               const std::string& imagePath, const std::string& description);

// Writes the image file `imagePath` to the disk in `drive`, 100 sectors at a time. The file
// is loaded, checked (the disk's medium `media` and its sector count, a known media name, a
// payload that holds every sector) and decoded before the device is opened; a file that
// fails is refused with a message and nothing is written. A raw drive that cannot be opened
// for writing (busy, mounted, gone) is refused with its cause before anything is written.
// With `checkBadSectors` the target disk is read first. A write-protected disk is told as
// "Disk is write protected." on both paths (on the VWIN32 path with Retry and Cancel, and
// after a Retry that fails again). A restore that stops early (cancelled, a failed write)
// leaves the progress bar and the percentage at what was written; one that writes every
// sector ends with the bar full and the percentage "0%". The
// sectors a failed or write-protected write leaves unwritten (the failed chunk and every
// sector after it) are listed in state.BadSectors.
//
// Refused when the image, the device or the bad-sector check stops it before a write;
// Cancelled when the user declines "Disk OK, Continue with Restore ?" or stops the writing;
// Failed when no memory could be had, a write or an image read failed, or the user gave up on
// a write-protected disk (sectorsNotDone then lists the failed sector and every one after
// it); otherwise Done. ranToEnd tells whether the write phase ran. The user has been told the
// reason.
TransferResult RestoreDisk(TransferState& state, UserPort& port, platform::Drive drive,
                           const TImageHeader& media, const std::string& imagePath,
                           bool checkBadSectors);

// The image a restore writes, opened once and checked before anything touches the disk of
// medium `media`, by RestoreDisk's rules and in its order (the file opened and read, its
// medium and sector count, a known media name, its payload and trailer); shows nothing, so a
// front end checks before it asks and then writes what it checked.
struct RestoreSource {
    std::unique_ptr<SectorReader> reader;  // the sectors to write; nullptr when refused
    Message problem;  // when refused: the message RestoreDisk would show
    // With kWrongFormatMessage: the header of the image's medium, when it names one.
    TImageHeader found{};
};
// Of the file `imagePath` as formats::ProbeFile opened it (`probed`): an image file (or a file
// no format takes) by its header, size and trailer, read from `probed`'s open file; a file of
// another format read whole through the registry (OpenRestoreSource below). May throw
// std::bad_alloc.
RestoreSource OpenRestoreSource(const TImageHeader& media, formats::ProbedFile probed,
                                const std::string& imagePath);
// Of a disk another format held, already read: refused when its medium is not `media`'s, or
// when it does not hold every sector (a sector it marks unreadable or in error is named:
// writing zeros in its place would make a disk that looks whole).
RestoreSource OpenRestoreSource(const TImageHeader& media, const formats::DiskImage& disk,
                                const std::string& imagePath);

// RestoreDisk writing the sectors of `image`, an OpenRestoreSource's reader for `imagePath`
// and the medium of `drive`'s disk.
TransferResult RestoreDisk(TransferState& state, UserPort& port, platform::Drive drive,
                           SectorReader& image, const std::string& imagePath,
                           bool checkBadSectors);

// RestoreDisk, telling whether the write phase ran to its end, also when the user cancelled
// it or a write failed (the user has been told; the disk is then partly written); false when
// the restore stopped before writing.
bool RestoreImage(TransferState& state, UserPort& port, platform::Drive drive,
                  const TImageHeader& media, const std::string& imagePath, bool checkBadSectors);

// Reads every sector the restore is about to write (`fullCount` in chunks of 100, then
// `remainder`) of drive `drive` (0 A:, 1 B:) with the restore's `device`. true when every
// read succeeded; then the raw device stands at its start again.
bool CheckBadSectors(TransferState& state, UserPort& port, int drive, int fullCount,
                     int remainder, SectorDevice& device);

}  // namespace pelidor
