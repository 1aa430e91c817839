// The operating-system services the program uses, behind one narrow interface.
// Three implementations: Windows (only under _WIN32), Linux/POSIX, and the simulated disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Media.h"

namespace pelidor::platform {

class FloppyController;  // FloppyController.h

// What a failure means for the program: only kNoMedium and kNotFormatted ask the user to
// insert a formatted disk; the others are told to the user with their cause.
enum class OsErrorKind {
    kOther,
    kNoDrive,          // the drive maps to no device or file
    kNoMedium,         // no disk in the drive
    kNotFormatted,     // the disk holds no FAT boot sector, or one no medium matches
    kPermission,       // the user may not open the device
    kBusy,             // another program holds the device
    kWriteProtected,   // the disk (or the image file) cannot be written
    kNotADisk,         // a path that is neither a block device nor a floppy-sized file
};

// Why a system call failed, kept so the user can be told (errno or GetLastError and its text).
struct OsError {
    int code = 0;
    std::string message;
    OsErrorKind kind = OsErrorKind::kOther;
    // The DOS critical-error code that describes this failure to the VWIN32 services
    // (0 write-protected, 2 not ready, 4 CRC error, 8 sector not found, 10 write fault,
    // 11 read fault, 12 general failure).
    int dosCode = 12;
};

// The register block of the VWIN32 absolute-disk services: seven 32-bit fields, 28 bytes.
struct VwinRegisters {
    std::uint32_t EBX = 0;
    std::uint32_t EDX = 0;
    std::uint32_t ECX = 0;
    std::uint32_t EAX = 0;
    std::uint32_t EDI = 0;
    std::uint32_t ESI = 0;
    std::uint32_t Flags = 0;
};
static_assert(sizeof(VwinRegisters) == 28);

// A raw drive device opened as a file (the NT path, /dev/fd0, a virtual drive).
class RawDrive {
public:
    virtual ~RawDrive() = default;
    // Returns the number of bytes really read (0 at the end of the medium), or -1 on failure.
    virtual long long Read(std::uint8_t* buffer, std::size_t size) = 0;
    // Returns the number of bytes really written, or -1 on failure. Data has reached the
    // medium when this returns.
    virtual long long Write(const std::uint8_t* buffer, std::size_t size) = 0;
    virtual bool Seek(std::uint64_t offset) = 0;
    // The cause of the last failed call.
    virtual const OsError& LastError() const = 0;

    // Whether the system reads this drive through a cache of whole pages, so that one bad
    // sector fails the reads of its good neighbours in the same page (a block device on
    // Linux), and ReadSectorUnbuffered can read past that cache.
    virtual bool HasUnbufferedReads() const { return false; }
    // Reads the one 512-byte sector at byte `offset` past the system's cache: the bytes read
    // (512; 0 past the end), or -1 with LastError() when the sector itself cannot be read.
    // The position is unspecified afterwards. Only where HasUnbufferedReads().
    virtual long long ReadSectorUnbuffered(std::uint64_t offset, std::uint8_t* sector) {
        (void)offset;
        (void)sector;
        return -1;
    }
    // Reads the whole sectors of `size` bytes (a multiple of 512) at byte `offset` past the
    // system's cache in as few requests as the drive allows (a track in one), so that a
    // verify costs a real drive no more turns than a save: the bytes read before the first
    // sector that fails or the end, or -1 with LastError() when the first sector fails. Only
    // where HasUnbufferedReads().
    virtual long long ReadRunUnbuffered(std::uint64_t offset, std::uint8_t* buffer,
                                        std::size_t size) {
        std::size_t done = 0;
        for (; done + 512 <= size; done += 512) {
            const long long n = ReadSectorUnbuffered(offset + done, buffer + done);
            if (n < 0 && done == 0) {
                return -1;
            }
            if (n != 512) {
                break;
            }
        }
        return static_cast<long long>(done);
    }
    // Whether writes that end mid-track cost this drive a revolution, so that writers should
    // send it whole tracks (a floppy drive; not an image file, a loop device or a USB stick).
    virtual bool WantsWholeTrackWrites() const { return false; }
    // The size in bytes of what this drive holds: the image file's size, the block device's
    // size. nullopt when the system does not say.
    virtual std::optional<std::uint64_t> MediumBytes() const { return std::nullopt; }
};

// The VWIN32 device: DeviceIoControl with codes 2 (INT 25h), 3 (INT 26h), 4 (INT 13h).
// `regs` is both the input and the output block. Returns false when the call itself failed.
class VwinDevice {
public:
    virtual ~VwinDevice() = default;
    virtual bool DeviceIoControl(std::uint32_t code, VwinRegisters& regs) = 0;
};

// One entry found by a file search on a drive.
struct FoundFile {
    std::string name;         // UTF-8
    std::uint32_t attributes;  // FAT attribute byte as the attribute word
};

// How a drive is attached, as far as it decides what the drive can read.
enum class FloppyAttachment {
    kNone,        // not a floppy drive (an image file, a loop device, a USB stick)
    kController,  // the PC's floppy controller (Linux /dev/fd0, major 2; Windows \\.\A:)
    kUsb,         // a USB floppy drive (UFI): reads only what its firmware knows
};

struct FloppyDriveInfo {
    FloppyAttachment attachment = FloppyAttachment::kNone;
    DriveKind kind = DriveKind::kUnknown;
};

class Platform {
public:
    virtual ~Platform() = default;

    // 0 Win32s, 1 Windows 95/98, 2 the NT family (Linux and other POSIX systems report 2).
    virtual int PlatformId() const = 0;
    // Whether drive B: exists.
    virtual bool DriveBPresent() = 0;
    // The device or file that drive 0 (A:) or 1 (B:) maps to, for messages; empty when none.
    virtual std::string DriveDevicePath(int drive) = 0;

    // Opens the raw drive device of drive 0 (A:) or 1 (B:). nullptr on failure, cause in `error`.
    virtual std::unique_ptr<RawDrive> OpenRawDrive(int drive, bool forWriting, OsError* error) = 0;
    // Opens the VWIN32 device (or its emulation). `transferBuffer` is the memory that the
    // EBX field of a read or write addresses.
    virtual std::unique_ptr<VwinDevice> OpenVwin32(std::uint8_t* transferBuffer,
                                                   std::size_t bufferSize) = 0;

    // The size in bytes (clusters x sectors per cluster x bytes per sector) of drive 0 (A:) or
    // 1 (B:) from its FAT boot sector; nullopt with the cause when there is no disk, no FAT
    // boot sector or no access.
    virtual std::optional<std::int64_t> GetDiskSize(int drive, OsError* error) = 0;

    // The entries of a search such as "A:*.*" in the drive's root directory, in directory
    // order. false when the search finds nothing or cannot be made.
    virtual bool FindFiles(const std::string& pattern, std::vector<FoundFile>& out) = 0;

    // What drive 0 (A:) or 1 (B:) is, and its floppy controller where the program can steer
    // one (FloppyController.h). By default both are asked of the device the drive maps to
    // (FloppyDriveAtPath, OpenFloppyControllerAtPath).
    virtual FloppyDriveInfo FloppyDrive(int drive);
    virtual std::unique_ptr<FloppyController> OpenFloppyController(int drive, OsError* error);
};

// One drive of a platform, as a front end hands it down: the engines, media detection, the
// listings and the format reach the disk only through the Drive they are given. `index` is
// the one drive numbering between the layers: 0 A:, 1 B:.
struct Drive {
    Platform& platform;
    int index = 0;
};

// Reads `size` bytes (whole sectors) from `drive`, which stands at byte `position`. When the
// read fails on a drive that reads whole cache pages (HasUnbufferedReads), each sector is
// read again past the cache, so only the sectors that really fail are lost: the result is
// then the bytes before the first of them (the drive stands after them), or -1 with
// drive.LastError() when it is the first. Otherwise as RawDrive::Read.
long long ReadSectorsFrom(RawDrive& drive, std::uint64_t position, std::uint8_t* buffer,
                          std::size_t size);

// The built-in platform of this build: Windows under _WIN32, Linux/POSIX elsewhere. Only the
// front ends ask for it, once, and hand it down as the Drives they use.
Platform& NativePlatform();

// Opens a block device or a regular file of a known medium's size as a drive (a
// virtual drive). A file or disk that cannot be written is opened for reading when
// `forWriting` is asked, and its writes fail with kWriteProtected. nullptr on failure.
std::unique_ptr<RawDrive> OpenPathDrive(const std::string& path, bool forWriting,
                                        OsError* error);

}  // namespace pelidor::platform
