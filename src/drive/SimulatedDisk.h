// A floppy drive held in memory: a sector store of one of the known media (or no disk), with
// write-protect, per-sector faults and a record of every call. Tests drive the engines with
// it, and it serves wherever a drive without hardware is wanted.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/ImageHeader.h"
#include "drive/DriveTiming.h"
#include "drive/FloppyController.h"
#include "drive/Platform.h"

namespace pelidor::platform {

// A freshly formatted FAT12 disk of `media` with the standard DOS geometry: boot sector,
// two FATs, an empty root directory (224 entries for 1.44MB and 1.2MB, 112 for the others).
std::vector<std::uint8_t> FormattedFloppyImage(const MediaEntry& media);

class SimulatedDisk {
public:
    // What a sector does when it is touched. `times` < 0: always; otherwise it acts that many
    // times and then the sector behaves normally (a fault that a retry overcomes).
    struct Fault {
        enum Kind { kReadError, kZeroByteRead, kWriteError, kLostWrite } kind;
        int dosCode = 0;
        int times = -1;
    };

    bool HasDisk() const { return present_; }
    // Puts a disk holding `bytes` (a whole number of sectors) into the drive.
    void Insert(std::vector<std::uint8_t> bytes);
    void InsertFormatted(const MediaEntry& media) { Insert(FormattedFloppyImage(media)); }
    void Eject();
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::uint32_t SectorCount() const { return static_cast<std::uint32_t>(bytes_.size() / 512); }

    void SetWriteProtected(bool on) { writeProtected_ = on; }
    bool WriteProtected() const { return writeProtected_; }

    // A read touching `sector` fails (ReadFile fails; on the VWIN32 path AL = `dosCode`).
    void AddReadError(std::uint32_t sector, int dosCode, int times = -1);
    // A read starting at `sector` delivers zero bytes; one running into it stops before it.
    void AddZeroByteRead(std::uint32_t sector, int times = -1);
    // A write touching `sector` fails after writing the sectors before it.
    void AddWriteError(std::uint32_t sector, int dosCode = 10, int times = -1);
    // A write touching `sector` succeeds but the disk keeps its old bytes there (a drive that
    // loses writes silently). With a page cache (SetCachePageSectors) the written bytes stay
    // in the cache, so cached reads return them and only an unbuffered read sees the disk.
    void AddLostWrite(std::uint32_t sector, int times = -1);
    void ClearFaults() { faults_.clear(); }

    // Makes the drive behave as a block device whose reads go through a cache of pages of
    // `sectors` sectors (8 for Linux's 4 KB pages): a read fails when any sector of a page it
    // touches fails, as the kernel fails the whole page, and ReadUnbufferedAt reads one
    // sector on its own. 0 (the default): every sector is read on its own.
    void SetCachePageSectors(std::uint32_t sectors) { pageSectors_ = sectors; }
    std::uint32_t CachePageSectors() const { return pageSectors_; }

    // Makes the drive a floppy drive that asks to be written whole tracks at a time
    // (RawDrive::WantsWholeTrackWrites); off by default.
    void SetWantsWholeTrackWrites(bool on) { wholeTrackWrites_ = on; }
    bool WantsWholeTrackWrites() const { return wholeTrackWrites_; }
    // Makes every open of the drive fail with `error` (a drive that is busy, or not
    // accessible); nullopt opens normally.
    void SetOpenError(std::optional<OsError> error) { openError_ = std::move(error); }
    const std::optional<OsError>& OpenError() const { return openError_; }

    // Reads `size` bytes at byte `offset`; the raw drive contract (bytes delivered, 0 at the
    // end, -1 on failure with `error`).
    long long ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                     OsError* error);
    long long WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t size,
                      OsError* error);
    // Reads `size` bytes at `offset` past the page cache: sector by sector, as O_DIRECT does.
    long long ReadUnbufferedAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                               OsError* error);

    // The modelled time of every read and write since the disk was inserted (DriveTiming.h).
    DriveClock& Clock() { return clock_; }

    // Makes the drive a floppy drive attached as `info` (none by default: a virtual floppy
    // that reads every sector as stored). A floppy drive reads the disk under a geometry of
    // its own, as a real one does: a controller drive under its driver's (found again at
    // every Insert the way the driver's autodetection finds it: the drive's standard medium
    // of the disk's data rate; then whatever SetDriverGeometry sets), a USB drive under the
    // capacity it knows (the disk's when UsbFloppyReads it, else 1.44MB). A sector asked
    // under a geometry that is not the disk's is the disk's sector at that cylinder, head
    // and number, or not found; the drive's size is the geometry's.
    void SetFloppyDrive(FloppyDriveInfo info);
    const FloppyDriveInfo& FloppyDrive() const { return floppy_; }
    void SetDriverGeometry(const DriverGeometry& geometry) { readGeometry_ = geometry; }
    const std::optional<DriverGeometry>& ReadGeometry() const { return readGeometry_; }
    // The low-level format of one track under the geometry set: the disk becomes that
    // geometry's size (its old contents are lost as a format loses them) and the track holds
    // the format's fill byte. false with `error` on a write-protected disk.
    bool FormatTrack(int cylinder, int head, OsError* error);

private:
    // The disk's byte offset of `sector` as the drive's geometry addresses it; nullopt when
    // the disk has no such sector.
    std::optional<std::size_t> StoredOffset(std::uint32_t sector) const;
    bool ReadsAsStored() const;
    std::uint64_t VisibleBytes() const;
    void Autodetect();
    long long MappedTransfer(std::uint64_t offset, std::uint8_t* read, const std::uint8_t* write,
                             std::size_t size, OsError* error);

    // Consumes one use of the fault of `kind` on `sector`; nullptr when none acts.
    const Fault* Trigger(std::uint32_t sector, Fault::Kind kind);

    bool present_ = false;
    bool writeProtected_ = false;
    std::vector<std::uint8_t> bytes_;
    std::map<std::uint32_t, std::array<std::uint8_t, 512>> cachedLostWrites_;  // by sector
    std::multimap<std::uint32_t, Fault> faults_;
    std::optional<OsError> openError_;
    std::uint32_t pageSectors_ = 0;
    bool wholeTrackWrites_ = false;
    Fault lastTriggered_{};
    DriveClock clock_;
    FloppyDriveInfo floppy_;
    std::optional<DriverGeometry> readGeometry_;
};

// One call made to the simulated platform.
struct SimulatedCall {
    enum Op {
        kOpenRaw, kCloseRaw, kSeek, kRead, kWrite,
        kOpenVwin, kCloseVwin, kIoctl, kDiskSize, kFindFiles, kReadUnbuffered,
        // The floppy controller's calls (FloppyController.h)
        kGetGeometry, kSetGeometry, kFlush, kFormatBegin, kFormatTrack, kFormatEnd,
    } op;
    int drive = -1;             // 0 A:, 1 B:; -1 when the call names no drive
    bool forWriting = false;    // kOpenRaw
    std::uint64_t offset = 0;   // kSeek, kRead, kWrite: byte offset; kIoctl: first sector
    std::size_t size = 0;       // kRead, kWrite: bytes asked; kIoctl: sectors asked
    std::uint32_t code = 0;     // kIoctl: the DeviceIoControl code
    long long result = 0;       // bytes done (-1 failed); kIoctl: 1 carry clear, 0 carry set
    // kSetGeometry: "SECTORS/HEADS/TRACKS stretch=S rate=R gap=G fmt_gap=F"; kFormatTrack:
    // "cylinder=C head=H interleave=I", the interleave the driver lays the track out with
    std::string detail{};

    std::string ToString() const;
};

class SimulatedPlatform : public Platform {
public:
    explicit SimulatedPlatform(int platformId = 2) : platformId_(platformId) {}

    void SetPlatformId(int id) { platformId_ = id; }
    void SetDriveBPresent(bool present) { driveBPresent_ = present; }
    // When false, opening the VWIN32 device fails (a null device).
    void SetVwinAvailable(bool available) { vwinAvailable_ = available; }
    SimulatedDisk& Disk(int drive) { return disks_[drive == 1 ? 1 : 0]; }

    // Every call in order.
    std::vector<SimulatedCall> calls;
    // The calls of one kind.
    std::vector<SimulatedCall> CallsOf(SimulatedCall::Op op) const;
    // Handles (raw drives and VWIN32 devices) open right now.
    int OpenHandles() const { return openHandles_; }

    int PlatformId() const override { return platformId_; }
    bool DriveBPresent() override { return driveBPresent_; }
    std::string DriveDevicePath(int drive) override;
    std::unique_ptr<RawDrive> OpenRawDrive(int drive, bool forWriting, OsError* error) override;
    std::unique_ptr<VwinDevice> OpenVwin32(std::uint8_t* transferBuffer,
                                           std::size_t bufferSize) override;
    std::optional<std::int64_t> GetDiskSize(int drive, OsError* error) override;
    bool FindFiles(const std::string& pattern, std::vector<FoundFile>& out) override;
    FloppyDriveInfo FloppyDrive(int drive) override;
    // A recording fake over the drive's SimulatedDisk when it is a controller drive.
    std::unique_ptr<FloppyController> OpenFloppyController(int drive, OsError* error) override;

private:
    friend class SimulatedRawDrive;
    friend class SimulatedFloppyController;
    friend class SimulatedVwin;
    int platformId_;
    bool driveBPresent_ = false;
    bool vwinAvailable_ = true;
    std::array<SimulatedDisk, 2> disks_;
    int openHandles_ = 0;
};

}  // namespace pelidor::platform
