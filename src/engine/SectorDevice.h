// The sector device: absolute 512-byte sectors of drive A: or B:, read and written through
// the one TransferBuffer, on two paths: the VWIN32 services (platform id 0 or 1) or the raw
// drive device (any other id). The path is chosen once, when the device is opened; the
// engines then go through the device's members and never ask which path it is. The
// functions never show a message; the engines decide what the user sees.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "drive/Platform.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor {

// What became of one sector that ReadOneSector asked for.
enum class SectorRead { kRead, kUnreadable, kDiskRemoved };
class SectorPath;  // the raw or the VWIN32 way to the drive (SectorDevice.cpp)

// A handle returned by SectorDevice::Open or OpenVwin (OpenSectorDevice, OpenVwinDevice). It
// owns the open raw drive or VWIN32 device and closes it when it is closed, reassigned or
// destroyed. A handle whose
// opening failed is still a handle: every sector operation on it fails, as on Windows an
// invalid handle makes ReadFile, WriteFile and DeviceIoControl fail.
class SectorDevice {
public:
    SectorDevice() = default;
    SectorDevice(SectorDevice&&) noexcept = default;
    SectorDevice& operator=(SectorDevice&&) noexcept = default;
    SectorDevice(const SectorDevice&) = delete;
    SectorDevice& operator=(const SectorDevice&) = delete;

    bool IsOpen() const { return raw_ != nullptr || vwin_ != nullptr; }
    bool IsRaw() const { return raw_ != nullptr; }
    // Why the device could not be opened, or why the last raw operation on it failed.
    const platform::OsError& LastError() const { return error_; }
    // Whether the raw drive is a floppy drive that should be written whole tracks at a time
    // (RawDrive::WantsWholeTrackWrites).
    bool WantsWholeTrackWrites() const { return raw_ != nullptr && raw_->WantsWholeTrackWrites(); }
    // The size in bytes of what the raw drive holds (an image file's or a block device's
    // size); nullopt when it is not open or the system does not say.
    std::optional<std::uint64_t> MediumBytes() const;
    // Closes the device (CloseHandle); a closed handle may be closed again.
    void Close();

    // What the engines use, the same on both paths. Each needs the state whose
    // TransferBuffer the device was opened with.
    //
    // Reads (writes) `count` sectors (1..100) into (from) TransferBuffer: sectors `first` on
    // the VWIN32 path of `drive`; on the raw path at the device's position, which advances,
    // so a caller that goes through the disk in order from its start reads sector `first`.
    bool ReadChunk(TransferState& state, int drive, int first, int count);
    bool WriteChunk(TransferState& state, int drive, int first, int count);
    // Back to the disk's start before another pass in order: the raw position goes to 0 (false
    // when it cannot); the VWIN32 path addresses every sector and is always there.
    bool Rewind();
    // Whether the last failed write failed because the disk is write-protected.
    bool WriteProtected(const TransferState& state) const;
    // Whether a failed write may be tried once more after ResetAndReopen: the VWIN32 path.
    bool RetriesAfterReset() const;
    // On the VWIN32 path: closes the device, resets the disk system and opens it again. The
    // raw path does nothing.
    void ResetAndReopen(TransferState& state);
    // Closes the device; on the VWIN32 path the disk system is reset afterwards, as at the end
    // of a restore or a format.
    void CloseAndReset(TransferState& state);
    // Whether the opening failed such that nothing may be tried: a raw drive that is busy,
    // gone or not accessible. A VWIN32 handle whose opening failed is still tried (every call
    // on it fails, as on Windows).
    bool RefusedToOpen() const;
    // The size in bytes of the disk in `drive` (0 A:, 1 B:) as its drive tells it: the raw
    // drive's MediumBytes; on the VWIN32 path, which opens the drive only at its first call,
    // the drive asked on its own (ReadMediumSizes) on the platform the device was opened on.
    // nullopt when the system does not say.
    std::optional<std::uint64_t> DiskBytes(int drive) const;

    // Opens the device for `drive` and chooses its path by drive.platform's id. Platform id 0
    // or 1: clears state.RawDeviceMode and returns OpenVwin(state, drive.platform). Otherwise
    // sets RawDeviceMode and opens the raw drive device, for reading and writing when
    // `forWriting`, else for reading.
    static SectorDevice Open(TransferState& state, platform::Drive drive, bool forWriting);
    // Opens the VWIN32 device of `platform` whose reads and writes go through
    // state.TransferBuffer. The device keeps `platform` (which must outlive it) for its
    // resets and reopenings.
    static SectorDevice OpenVwin(TransferState& state, platform::Platform& platform);

    // Reads sector `sector` of `drive` as a save does (ReadOneSector).
    SectorRead ReadOne(TransferState& state, UserPort& port, int drive, int sector);

    // The paths' own operations, for the paths and the device's tests; the engines use the
    // members above.
    //
    // INT 25h (DeviceIoControl code 2): reads `count` sectors (1..100) from `firstSector` of
    // `drive` into TransferBuffer. true when the call succeeded with carry clear; otherwise
    // state.LastReadError = EAX AND 15 (the DOS code in AL; 2, not ready, when the call itself
    // could not be made) and false.
    bool ReadVwin(TransferState& state, int drive, int count, int firstSector);
    // INT 26h (code 3): writes `count` sectors from TransferBuffer; on failure
    // state.LastWriteError as above (0: the disk is write-protected).
    bool WriteVwin(TransferState& state, int drive, int count, int firstSector);
    // INT 13h (code 4) disk reset over a handle of its own on `platform`, closed whatever the
    // outcome. No result; never touches an engine's handle.
    static void ResetVwinDisk(TransferState& state, platform::Platform& platform);
    // Reads `count` sectors (1..100) at the device's position (which advances) into
    // TransferBuffer. true when the read succeeded and delivered at least one byte: a short
    // read counts as success. On a drive whose system reads whole cache pages (a block
    // device), a failed read is read again sector by sector past the cache, so a bad sector
    // fails only itself, not the good sectors that share its page (this holds for
    // ReadRawSectorsAt too).
    bool ReadRawSectors(TransferState& state, int count);
    // Moves to byte count x index x 512 and reads `count` sectors. A read that delivers zero
    // bytes (the end of the medium, or a failed read) sets state.DiskErrorSeen. Returns
    // whether the read itself succeeded.
    bool ReadRawSectorsAt(TransferState& state, int count, int index);
    // Writes `count` sectors (1..100) from TransferBuffer at the device's position. true only
    // when all count x 512 bytes were written (and have reached the medium).
    bool WriteRawSectors(TransferState& state, int count);
    // Moves the raw device's position back to its start (SetFilePointer to 0 from
    // FILE_BEGIN).
    bool SeekRawToStart();

private:
    friend class RawSectorPath;
    friend class VwinSectorPath;

    // The path chosen when the device was opened (VWIN32 for a default handle).
    const SectorPath& Path() const;
    // Reads `bytes` at the raw drive's position through platform::ReadSectorsFrom.
    long long ReadAtPosition(std::uint8_t* buffer, std::size_t bytes);
    // Copies raw sector `sector` to `out` from the track read ahead for it: the whole track
    // of `trackSectors` sectors is read in one request the first time one of its sectors is
    // asked for. false when that read did not deliver the sector (a failed or short read):
    // the caller then reads it on its own, as every other sector of a track that failed.
    bool ReadAheadSector(int sector, int trackSectors, std::uint8_t* out);

    const SectorPath* path_ = nullptr;  // set when opened; a default handle takes VWIN32's
    platform::Platform* platform_ = nullptr;  // what it was opened on; null for a default handle
    std::unique_ptr<platform::RawDrive> raw_;
    std::unique_ptr<platform::VwinDevice> vwin_;
    platform::OsError error_;
    std::uint64_t position_ = 0;  // the raw drive's position, as the raw operations moved it
    // The track read ahead: sectors trackFirst_ .. trackFirst_ + trackGood_ - 1 are in
    // trackBytes_; readAheadTried_ is the last track read ahead (-1 none).
    std::vector<std::uint8_t> trackBytes_;
    int trackFirst_ = 0;
    int trackGood_ = 0;
    int readAheadTried_ = -1;
};

// The engines' names for the device's operations, forwarded unchanged.
inline void CloseHandle(SectorDevice& device) { device.Close(); }
inline SectorDevice OpenSectorDevice(TransferState& state, platform::Drive drive,
                                     bool forWriting) {
    return SectorDevice::Open(state, drive, forWriting);
}
inline SectorDevice OpenVwinDevice(TransferState& state, platform::Platform& platform) {
    return SectorDevice::OpenVwin(state, platform);
}
inline bool VwinReadSectors(TransferState& state, int drive, int count, int firstSector,
                            SectorDevice& device) {
    return device.ReadVwin(state, drive, count, firstSector);
}
inline bool VwinWriteSectors(TransferState& state, int drive, int count, int firstSector,
                             SectorDevice& device) {
    return device.WriteVwin(state, drive, count, firstSector);
}
inline void VwinResetDisk(TransferState& state, platform::Platform& platform) {
    SectorDevice::ResetVwinDisk(state, platform);
}
inline bool RawReadSectors(TransferState& state, int count, SectorDevice& device) {
    return device.ReadRawSectors(state, count);
}
inline bool RawReadSectorsAt(TransferState& state, int count, SectorDevice& device, int index) {
    return device.ReadRawSectorsAt(state, count, index);
}
inline bool RawWriteSectors(TransferState& state, int count, SectorDevice& device) {
    return device.WriteRawSectors(state, count);
}
inline bool RawSeekToStart(SectorDevice& device) { return device.SeekRawToStart(); }

// Reads sector `sector` of `drive` into the start of TransferBuffer as a save does: on the
// raw path from its track, read ahead in one request (state.DetectedMedia gives the sectors
// per track), and when that request does not deliver the sector, one raw read of the sector
// alone; on the VWIN32 path a read, a reset and one retry (after a second failure the
// device is reset again and pending events run); RetryPolicy.h says it for every engine. A
// failed read leaves zeros, never the previous sector's bytes. kDiskRemoved when the drive
// says it has no medium (ENOMEDIUM, ENXIO, ENODEV, DOS code 2): no later read can succeed. An
// unreadable sector sets state.DiskErrorSeen.
inline SectorRead ReadOneSector(TransferState& state, UserPort& port, int drive, int sector,
                                SectorDevice& device) {
    return device.ReadOne(state, port, drive, sector);
}

}  // namespace pelidor
