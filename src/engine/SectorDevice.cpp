/*
 * Reads and writes floppy sectors through one SectorDevice that hides two ways to the drive: a raw
 * device with a current position, and VWIN32 calls that name their sectors. Open picks the way,
 * and the device then forwards its chunk, rewind, reset and single-sector operations to a
 * stateless SectorPath, passing itself along. Sector data travels through state.TransferBuffer,
 * while failures are left in the state's DOS codes, in DiskErrorSeen or in the device's error_.
 * The raw side also keeps position_ in step with the handle and holds one track read ahead, which
 * Close and raw writes discard.
 */
#include "engine/SectorDevice.h"

#include <algorithm>

#include "drive/VwinEmulation.h"
#include "engine/MediaDetection.h"
#include "engine/RetryPolicy.h"

namespace pelidor {

namespace {

// The most sectors one call can move: a buffer of 51200 bytes, for example, gives 51200 / 512 =
// 100.
constexpr int kMaxSectors = static_cast<int>(kTransferBufferSize / kSectorSize);

// Zero and negative counts are refused as well, so the later casts of count to unsigned types
// cannot turn it into a huge length.
bool CountFits(int count) { return count >= 1 && count <= kMaxSectors; }

std::uint32_t BufferAddress(TransferState& state) {
    // The register is 32 bits wide; on a 64-bit build the VWIN32 emulation compares it with
    // the low 32 bits of the buffer it was opened with.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(state.TransferBuffer.data()));
}

// Makes the call with `regs`; the DOS code on failure, -1 on success.
int VwinCall(platform::VwinDevice* vwin, std::uint32_t code, platform::VwinRegisters& regs) {
    if (vwin == nullptr || !vwin->DeviceIoControl(code, regs)) {
        // The call itself failed: the registers are not the service's answer, so the drive
        // number left in EAX must not be taken for an error code (0 would read as
        // "write-protected").
        return platform::kDosNotReady;
    }
    // Bit 0 is the carry flag, which the DOS services set on failure. The requests here start with
    // it set, so a call that leaves the flags untouched counts as failed.
    if ((regs.Flags & 1) == 0) {
        return -1;
    }
    // Keeping the low four bits gives a code from 0 to 15, which can never be mistaken for the -1
    // of success: EAX 0x0207 gives 7.
    return static_cast<int>(regs.EAX & 15);
}

// The register layout shared by the absolute disk read and write: buffer in EBX, first sector in
// EDX, count in ECX and drive in EAX. The count must already have passed CountFits, because
// nothing is checked here.
platform::VwinRegisters SectorRegisters(TransferState& state, int drive, int count,
                                        int firstSector) {
    platform::VwinRegisters regs;
    regs.EBX = BufferAddress(state);
    regs.EDX = static_cast<std::uint32_t>(firstSector);
    regs.ECX = static_cast<std::uint32_t>(count);
    regs.EAX = static_cast<std::uint32_t>(drive);
    regs.Flags = 1;
    return regs;
}

// Whether a failed raw read says that the disk (or the drive) has gone.
bool NoMedium(const SectorDevice& device) {
    const auto kind = device.LastError().kind;
    return kind == platform::OsErrorKind::kNoMedium || kind == platform::OsErrorKind::kNoDrive;
}

}  // namespace

// One way to the drive. Stateless: the device holds the handles and positions, so a device
// that is reopened keeps its path.
class SectorPath {
public:
    virtual ~SectorPath() = default;
    // The raw path ignores `first` and continues at the device's position, so chunks must be asked
    // for in disk order after a Rewind. The VWIN32 path honours `first` on every call.
    virtual bool Read(TransferState& state, int drive, int first, int count,
                      SectorDevice& device) const = 0;
    virtual bool Write(TransferState& state, int drive, int first, int count,
                       SectorDevice& device) const = 0;
    virtual bool Rewind(SectorDevice& device) const = 0;
    // Meaningful only right after a failed write: both paths judge by the last recorded error,
    // which a later success does not clear.
    virtual bool WriteProtected(const TransferState& state, const SectorDevice& device) const = 0;
    virtual bool RetriesAfterReset() const = 0;
    // After the device was closed: the VWIN32 path resets the disk system of the platform
    // the device was opened on.
    virtual void AfterClose(TransferState& state, const SectorDevice& device) const = 0;
    // Opens `device` again after AfterClose, when RetriesAfterReset.
    virtual void Reopen(TransferState& state, SectorDevice& device) const = 0;
    // Whether a device without a handle counts as refused at opening. The VWIN32 path says no, and
    // its first call then fails as "not ready" instead.
    virtual bool RefusesUnopened() const = 0;
    virtual std::optional<std::uint64_t> DiskBytes(int drive, const SectorDevice& device) const = 0;
    // Puts one sector at the start of TransferBuffer. The save copies those bytes for an
    // unreadable sector too, so they must be zeros then and not old data.
    virtual SectorRead ReadOne(TransferState& state, UserPort& port, int drive, int sector,
                               SectorDevice& device) const = 0;
};

// The raw drive device: sequential reads and writes at the device's position.
class RawSectorPath final : public SectorPath {
public:
    bool Read(TransferState& state, int, int, int count, SectorDevice& device) const override {
        return RawReadSectors(state, count, device);
    }
    bool Write(TransferState& state, int, int, int count, SectorDevice& device) const override {
        return RawWriteSectors(state, count, device);
    }
    bool Rewind(SectorDevice& device) const override { return RawSeekToStart(device); }
    bool WriteProtected(const TransferState&, const SectorDevice& device) const override {
        return device.LastError().kind == platform::OsErrorKind::kWriteProtected;
    }
    bool RetriesAfterReset() const override { return false; }
    void AfterClose(TransferState&, const SectorDevice&) const override {}
    void Reopen(TransferState&, SectorDevice&) const override {}
    bool RefusesUnopened() const override { return true; }
    std::optional<std::uint64_t> DiskBytes(int, const SectorDevice& device) const override {
        return device.MediumBytes();
    }
    SectorRead ReadOne(TransferState& state, UserPort&, int, int sector,
                       SectorDevice& device) const override {
        // The track length comes from DetectedMedia, so the media must have been detected before
        // the first sector is read.
        const int trackSectors =
            static_cast<int>(GeometryOfCode(state.DetectedMedia.MediaCode).sectorsPerTrack);
        // False here means only that the track read did not deliver this sector, not that the
        // sector is bad; it gets a read of its own below.
        if (device.ReadAheadSector(sector, trackSectors, state.TransferBuffer.data())) {
            return SectorRead::kRead;  // all 512 bytes written
        }
        // A failed read must never leave the previous sector's bytes in the buffer.
        std::fill_n(state.TransferBuffer.begin(), kSectorSize, std::uint8_t{0});
        // DiskErrorSeen gathers errors over the whole save, but here it must tell about this one
        // read. It is set aside, cleared, and merged back afterwards, so an earlier error is not
        // forgotten.
        const bool errorBefore = state.DiskErrorSeen;
        state.DiskErrorSeen = false;
        const bool ok = RawReadSectorsAt(state, 1, device, sector);
        // Asked only after a failure, because a successful read does not clear the device's last
        // error and an old "no medium" could still be there.
        if (!ok && NoMedium(device)) {
            return SectorRead::kDiskRemoved;
        }
        // A read that returns zero bytes reports success but sets DiskErrorSeen, so both signs are
        // needed before the sector counts as read.
        const bool delivered = !state.DiskErrorSeen;
        state.DiskErrorSeen = errorBefore || !ok || !delivered;
        return ok && delivered ? SectorRead::kRead : SectorRead::kUnreadable;
    }
};

// The VWIN32 services: every call names its sectors; a failure may be retried after a reset.
class VwinSectorPath final : public SectorPath {
public:
    bool Read(TransferState& state, int drive, int first, int count,
              SectorDevice& device) const override {
        return VwinReadSectors(state, drive, count, first, device);
    }
    bool Write(TransferState& state, int drive, int first, int count,
               SectorDevice& device) const override {
        return VwinWriteSectors(state, drive, count, first, device);
    }
    bool Rewind(SectorDevice&) const override { return true; }
    bool WriteProtected(const TransferState& state, const SectorDevice&) const override {
        // DOS code 0 means write-protected. A successful write leaves LastWriteError as it was, so
        // this is no answer unless a write has just failed.
        return state.LastWriteError == 0;
    }
    bool RetriesAfterReset() const override { return true; }
    void AfterClose(TransferState& state, const SectorDevice& device) const override {
        if (device.platform_ != nullptr) {
            VwinResetDisk(state, *device.platform_);
        }
    }
    void Reopen(TransferState& state, SectorDevice& device) const override {
        if (device.platform_ != nullptr) {
            // Replaces the whole device, including its path and platform pointers, not just the
            // handle.
            device = OpenVwinDevice(state, *device.platform_);
        }
    }
    bool RefusesUnopened() const override { return false; }
    // The device opens the drive only at its first call: the drive itself is asked.
    std::optional<std::uint64_t> DiskBytes(int drive, const SectorDevice& device) const override {
        if (device.platform_ == nullptr) {
            return std::nullopt;
        }
        return ReadMediumSizes({*device.platform_, drive}).deviceBytes;
    }
    SectorRead ReadOne(TransferState& state, UserPort& port, int drive, int sector,
                       SectorDevice& device) const override {
        // A failed read must never leave the previous sector's bytes in the buffer.
        std::fill_n(state.TransferBuffer.begin(), kSectorSize, std::uint8_t{0});
        // With two reads allowed, a bad sector costs read, reset, read, and then the reset after
        // the loop.
        for (int read = 1; read <= kVwinSectorReads; ++read) {
            if (read > 1) {
                device.ResetAndReopen(state);
            }
            if (VwinReadSectors(state, drive, 1, sector, device)) {
                return SectorRead::kRead;
            }
        }
        // Only the last failure decides. VwinCall also gives this code when the call itself fails
        // or there is no device, so those cases end the save as well instead of filling the image
        // with zeros.
        if (state.LastReadError == platform::kDosNotReady) {
            return SectorRead::kDiskRemoved;
        }
        // Whatever the DOS code (read fault, CRC error, sector not found ...), the sector is
        // lost: the user must hear of it.
        state.DiskErrorSeen = true;
        // The next sector starts with a freshly reset drive and a new handle, so this failure does
        // not carry over to it.
        device.ResetAndReopen(state);
        // Failing sectors are slow and the save's loop handles events only once per 100 sectors,
        // so the window would seem frozen without this.
        port.ProcessEvents();
        return SectorRead::kUnreadable;
    }
};

namespace {

// Devices keep plain pointers to these two objects. They have static storage and hold no data, so
// the pointers stay valid when a device is moved or replaced.
const RawSectorPath kRawPath;
const VwinSectorPath kVwinPath;

}  // namespace

// A device that was never opened behaves as a VWIN32 one without a handle: its calls fail as "not
// ready" instead of following a null pointer.
const SectorPath& SectorDevice::Path() const { return path_ != nullptr ? *path_ : kVwinPath; }

bool SectorDevice::ReadChunk(TransferState& state, int drive, int first, int count) {
    return Path().Read(state, drive, first, count, *this);
}

bool SectorDevice::WriteChunk(TransferState& state, int drive, int first, int count) {
    return Path().Write(state, drive, first, count, *this);
}

bool SectorDevice::Rewind() { return Path().Rewind(*this); }

bool SectorDevice::WriteProtected(const TransferState& state) const {
    return Path().WriteProtected(state, *this);
}

bool SectorDevice::RetriesAfterReset() const { return Path().RetriesAfterReset(); }

// The old handle is released before the reset, which opens a device of its own, and the drive is
// opened again last. On the raw path nothing happens, so the handle, position and track read ahead
// survive.
void SectorDevice::ResetAndReopen(TransferState& state) {
    if (!Path().RetriesAfterReset()) {
        return;
    }
    // Taken before Reopen assigns over *this; the reference is to a static object and outlives the
    // change.
    const SectorPath& path = Path();
    Close();
    path.AfterClose(state, *this);
    path.Reopen(state, *this);
}

// Leaves the device closed, unlike ResetAndReopen; on the raw path this is a plain close.
void SectorDevice::CloseAndReset(TransferState& state) {
    Close();
    Path().AfterClose(state, *this);
}

std::optional<std::uint64_t> SectorDevice::DiskBytes(int drive) const {
    return Path().DiskBytes(drive, *this);
}

bool SectorDevice::RefusedToOpen() const { return !IsOpen() && Path().RefusesUnopened(); }

// The path, platform and last error are kept on purpose: AfterClose and Reopen still need the
// first two. The track read ahead is dropped so that a reopened device reads the disk again.
void SectorDevice::Close() {
    raw_.reset();
    vwin_.reset();
    readAheadTried_ = -1;
    trackGood_ = 0;
}

std::optional<std::uint64_t> SectorDevice::MediumBytes() const {
    return raw_ ? raw_->MediumBytes() : std::nullopt;
}

// The caller must have checked raw_. The position moves on by the bytes delivered, not the bytes
// asked for, and stays put on failure.
long long SectorDevice::ReadAtPosition(std::uint8_t* buffer, std::size_t bytes) {
    const long long n = platform::ReadSectorsFrom(*raw_, position_, buffer, bytes);
    if (n < 0) {
        error_ = raw_->LastError();
    } else {
        position_ += static_cast<std::uint64_t>(n);
    }
    return n;
}

// Serves sectors from a one-track cache filled by a single request. With 18 sectors per track,
// sector 40 is on track 2, which starts at sector 36; if only 4 sectors arrived, 39 is copied from
// byte 1536 and 40 returns false.
bool SectorDevice::ReadAheadSector(int sector, int trackSectors, std::uint8_t* out) {
    if (raw_ == nullptr || sector < 0 || trackSectors <= 0) {
        return false;
    }
    const int track = sector / trackSectors;
    if (track != readAheadTried_) {
        // Noted before the read, so a failed track is not requested again for each of its
        // remaining sectors.
        readAheadTried_ = track;
        trackFirst_ = track * trackSectors;
        trackGood_ = 0;
        trackBytes_.resize(static_cast<std::size_t>(trackSectors) * kSectorSize);
        const std::uint64_t offset = std::uint64_t(static_cast<unsigned>(trackFirst_)) * kSectorSize;
        if (raw_->Seek(offset)) {
            position_ = offset;
            const long long n = ReadAtPosition(trackBytes_.data(), trackBytes_.size());
            // The division drops a partly delivered sector: 2100 bytes count as 4 sectors.
            trackGood_ = n > 0 ? static_cast<int>(n / static_cast<long long>(kSectorSize)) : 0;
        } else {
            error_ = raw_->LastError();
        }
    }
    if (sector >= trackFirst_ + trackGood_) {
        return false;
    }
    std::copy_n(trackBytes_.begin() + static_cast<std::ptrdiff_t>(sector - trackFirst_) *
                                          static_cast<std::ptrdiff_t>(kSectorSize),
                kSectorSize, out);
    return true;
}

// A failed opening still returns a device, with no handle and error_ filled in; its calls then
// fail as "not ready".
SectorDevice SectorDevice::OpenVwin(TransferState& state, platform::Platform& platform) {
    SectorDevice device;
    device.path_ = &kVwinPath;
    device.platform_ = &platform;
    device.vwin_ = platform.OpenVwin32(state.TransferBuffer.data(), state.TransferBuffer.size());
    if (!device.vwin_) {
        device.error_ = platform::OsError{0, "the VWIN32 device cannot be opened",
                                          platform::OsErrorKind::kOther, platform::kDosNotReady};
    }
    return device;
}

// Platform ids 0 and 1 go through VWIN32, where forWriting plays no part; others open the raw
// drive. A failed raw opening leaves the handle empty and the reason in error_, which
// RefusedToOpen then reports.
SectorDevice SectorDevice::Open(TransferState& state, platform::Drive drive, bool forWriting) {
    const int id = drive.platform.PlatformId();
    if (id == 0 || id == 1) {
        state.RawDeviceMode = false;
        return OpenVwin(state, drive.platform);
    }
    state.RawDeviceMode = true;
    SectorDevice device;
    device.path_ = &kRawPath;
    device.platform_ = &drive.platform;
    device.raw_ = drive.platform.OpenRawDrive(drive.index, forWriting, &device.error_);
    return device;
}

// LastReadError is written only on failure, so it must not be consulted after a read that returned
// true.
bool SectorDevice::ReadVwin(TransferState& state, int drive, int count, int firstSector) {
    if (!CountFits(count)) {
        state.LastReadError = platform::kDosGeneralFailure;  // would not fit TransferBuffer
        return false;
    }
    auto regs = SectorRegisters(state, drive, count, firstSector);
    const int code = VwinCall(vwin_.get(), platform::kVwinIoctlInt25, regs);
    if (code >= 0) {
        state.LastReadError = code;
        return false;
    }
    return true;
}

bool SectorDevice::WriteVwin(TransferState& state, int drive, int count, int firstSector) {
    if (!CountFits(count)) {
        // A code is stored even though no call was made; otherwise an old 0 could make
        // WriteProtected blame the disk.
        state.LastWriteError = platform::kDosGeneralFailure;
        return false;
    }
    auto regs = SectorRegisters(state, drive, count, firstSector);
    const int code = VwinCall(vwin_.get(), platform::kVwinIoctlInt26, regs);
    if (code >= 0) {
        state.LastWriteError = code;
        return false;
    }
    return true;
}

// Works through a device of its own, so the caller's may already be closed. The result is not
// reported; a drive still in trouble shows itself at the next read or write.
void SectorDevice::ResetVwinDisk(TransferState& state, platform::Platform& platform) {
    SectorDevice own = OpenVwin(state, platform);
    platform::VwinRegisters regs;
    regs.EDX = 0;  // DL 0: the first floppy drive
    regs.EAX = 0;  // AH 0: reset the disk system
    regs.Flags = 1;
    VwinCall(own.vwin_.get(), platform::kVwinIoctlInt13, regs);
    own.Close();
}

bool SectorDevice::ReadRawSectors(TransferState& state, int count) {
    if (raw_ == nullptr || !CountFits(count)) {
        return false;
    }
    const long long n =
        ReadAtPosition(state.TransferBuffer.data(), static_cast<std::size_t>(count) * kSectorSize);
    return n > 0;
}

// The index counts blocks of `count` sectors, not sectors: count 18 and index 2 start at sector
// 36, byte 18432. Nothing attempted leaves n at -1, which counts as a failure.
bool SectorDevice::ReadRawSectorsAt(TransferState& state, int count, int index) {
    long long n = -1;
    if (raw_ != nullptr && CountFits(count) && index >= 0) {
        // Widened before multiplying, so the byte offset is computed in 64 bits.
        const std::uint64_t offset =
            std::uint64_t(static_cast<unsigned>(count)) * static_cast<unsigned>(index) * kSectorSize;
        if (raw_->Seek(offset)) {
            position_ = offset;
            n = ReadAtPosition(state.TransferBuffer.data(),
                               static_cast<std::size_t>(count) * kSectorSize);
        } else {
            error_ = raw_->LastError();
        }
    }
    if (n <= 0) {
        // A failed read delivers zero bytes as well.
        state.DiskErrorSeen = true;
    }
    // Zero bytes still return true here; DiskErrorSeen is what tells the caller that nothing
    // arrived.
    return n >= 0;
}

bool SectorDevice::WriteRawSectors(TransferState& state, int count) {
    if (raw_ == nullptr || !CountFits(count)) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * kSectorSize;
    readAheadTried_ = -1;  // what was read ahead may be written over now
    trackGood_ = 0;
    const long long n = raw_->Write(state.TransferBuffer.data(), bytes);
    if (n < 0) {
        error_ = raw_->LastError();
    } else {
        position_ += static_cast<std::uint64_t>(n);
    }
    // A short write is a failure, though the position has moved on by the part that was written.
    return n == static_cast<long long>(bytes);
}

// The handle and position_ must move together; if the seek fails, position_ keeps its old value.
// The track read ahead stays, since it is looked up by sector number.
bool SectorDevice::SeekRawToStart() {
    if (raw_ == nullptr) {
        return false;
    }
    if (!raw_->Seek(0)) {
        error_ = raw_->LastError();
        return false;
    }
    position_ = 0;
    return true;
}

SectorRead SectorDevice::ReadOne(TransferState& state, UserPort& port, int drive, int sector) {
    return Path().ReadOne(state, port, drive, sector, *this);
}

}  // namespace pelidor
