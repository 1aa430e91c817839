#include "transfer/SectorDevice.h"

#include <algorithm>

#include "platform/VwinEmulation.h"

namespace pelidor {

namespace {

constexpr int kMaxSectors = static_cast<int>(kTransferBufferSize / kSectorSize);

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
    if ((regs.Flags & 1) == 0) {
        return -1;
    }
    return static_cast<int>(regs.EAX & 15);
}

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

void SectorDevice::Close() {
    raw_.reset();
    vwin_.reset();
    readAheadTried_ = -1;
    trackGood_ = 0;
}

std::optional<std::uint64_t> SectorDevice::MediumBytes() const {
    return raw_ ? raw_->MediumBytes() : std::nullopt;
}

long long SectorDevice::ReadRaw(std::uint8_t* buffer, std::size_t bytes) {
    const long long n = platform::ReadSectorsFrom(*raw_, position_, buffer, bytes);
    if (n < 0) {
        error_ = raw_->LastError();
    } else {
        position_ += static_cast<std::uint64_t>(n);
    }
    return n;
}

bool SectorDevice::ReadAheadSector(int sector, int trackSectors, std::uint8_t* out) {
    if (raw_ == nullptr || sector < 0 || trackSectors <= 0) {
        return false;
    }
    const int track = sector / trackSectors;
    if (track != readAheadTried_) {
        readAheadTried_ = track;
        trackFirst_ = track * trackSectors;
        trackGood_ = 0;
        trackBytes_.resize(static_cast<std::size_t>(trackSectors) * kSectorSize);
        const std::uint64_t offset = std::uint64_t(static_cast<unsigned>(trackFirst_)) * kSectorSize;
        if (raw_->Seek(offset)) {
            position_ = offset;
            const long long n = ReadRaw(trackBytes_.data(), trackBytes_.size());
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

void CloseHandle(SectorDevice& device) { device.Close(); }

SectorDevice OpenVwinDevice(TransferState& state) {
    SectorDevice device;
    device.vwin_ = platform::CurrentPlatform().OpenVwin32(state.TransferBuffer.data(),
                                                          state.TransferBuffer.size());
    if (!device.vwin_) {
        device.error_ = platform::OsError{0, "the VWIN32 device cannot be opened",
                                          platform::OsErrorKind::kOther, platform::kDosNotReady};
    }
    return device;
}

SectorDevice OpenSectorDevice(TransferState& state, int drive, bool forWriting) {
    platform::Platform& p = platform::CurrentPlatform();
    const int id = p.PlatformId();
    if (id == 0 || id == 1) {
        state.RawDeviceMode = false;
        return OpenVwinDevice(state);
    }
    state.RawDeviceMode = true;
    SectorDevice device;
    device.raw_ = p.OpenRawDrive(drive, forWriting, &device.error_);
    return device;
}

bool VwinReadSectors(TransferState& state, int drive, int count, int firstSector,
                     SectorDevice& device) {
    if (!CountFits(count)) {
        state.LastReadError = platform::kDosGeneralFailure;  // would not fit TransferBuffer
        return false;
    }
    auto regs = SectorRegisters(state, drive, count, firstSector);
    const int code = VwinCall(device.vwin_.get(), platform::kVwinIoctlInt25, regs);
    if (code >= 0) {
        state.LastReadError = code;
        return false;
    }
    return true;
}

bool VwinWriteSectors(TransferState& state, int drive, int count, int firstSector,
                      SectorDevice& device) {
    if (!CountFits(count)) {
        state.LastWriteError = platform::kDosGeneralFailure;
        return false;
    }
    auto regs = SectorRegisters(state, drive, count, firstSector);
    const int code = VwinCall(device.vwin_.get(), platform::kVwinIoctlInt26, regs);
    if (code >= 0) {
        state.LastWriteError = code;
        return false;
    }
    return true;
}

void VwinResetDisk(TransferState& state) {
    SectorDevice own = OpenVwinDevice(state);
    platform::VwinRegisters regs;
    regs.EDX = 0;  // DL 0: the first floppy drive
    regs.EAX = 0;  // AH 0: reset the disk system
    regs.Flags = 1;
    VwinCall(own.vwin_.get(), platform::kVwinIoctlInt13, regs);
    CloseHandle(own);
}

bool RawReadSectors(TransferState& state, int count, SectorDevice& device) {
    if (device.raw_ == nullptr || !CountFits(count)) {
        return false;
    }
    const long long n =
        device.ReadRaw(state.TransferBuffer.data(), static_cast<std::size_t>(count) * kSectorSize);
    return n > 0;
}

bool RawReadSectorsAt(TransferState& state, int count, SectorDevice& device, int index) {
    long long n = -1;
    if (device.raw_ != nullptr && CountFits(count) && index >= 0) {
        const std::uint64_t offset =
            std::uint64_t(static_cast<unsigned>(count)) * static_cast<unsigned>(index) * kSectorSize;
        if (device.raw_->Seek(offset)) {
            device.position_ = offset;
            n = device.ReadRaw(state.TransferBuffer.data(),
                               static_cast<std::size_t>(count) * kSectorSize);
        } else {
            device.error_ = device.raw_->LastError();
        }
    }
    if (n <= 0) {
        // A failed read delivers zero bytes as well.
        state.DiskErrorSeen = true;
    }
    return n >= 0;
}

bool RawWriteSectors(TransferState& state, int count, SectorDevice& device) {
    if (device.raw_ == nullptr || !CountFits(count)) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * kSectorSize;
    device.readAheadTried_ = -1;  // what was read ahead may be written over now
    device.trackGood_ = 0;
    const long long n = device.raw_->Write(state.TransferBuffer.data(), bytes);
    if (n < 0) {
        device.error_ = device.raw_->LastError();
    } else {
        device.position_ += static_cast<std::uint64_t>(n);
    }
    return n == static_cast<long long>(bytes);
}

bool RawSeekToStart(SectorDevice& device) {
    if (device.raw_ == nullptr) {
        return false;
    }
    if (!device.raw_->Seek(0)) {
        device.error_ = device.raw_->LastError();
        return false;
    }
    device.position_ = 0;
    return true;
}

SectorRead ReadOneSector(TransferState& state, UserPort& port, int drive, int sector,
                         SectorDevice& device) {
    if (state.RawDeviceMode &&
        device.ReadAheadSector(
            sector, static_cast<int>(GeometryOfCode(state.DetectedMedia.MediaCode).sectorsPerTrack),
            state.TransferBuffer.data())) {
        return SectorRead::kRead;  // all 512 bytes written
    }
    // A failed read must never leave the previous sector's bytes in the buffer.
    std::fill_n(state.TransferBuffer.begin(), kSectorSize, std::uint8_t{0});
    if (state.RawDeviceMode) {
        const bool errorBefore = state.DiskErrorSeen;
        state.DiskErrorSeen = false;
        const bool ok = RawReadSectorsAt(state, 1, device, sector);
        if (!ok && NoMedium(device)) {
            return SectorRead::kDiskRemoved;
        }
        const bool delivered = !state.DiskErrorSeen;
        state.DiskErrorSeen = errorBefore || !ok || !delivered;
        return ok && delivered ? SectorRead::kRead : SectorRead::kUnreadable;
    }
    if (VwinReadSectors(state, drive, 1, sector, device)) {
        return SectorRead::kRead;
    }
    CloseHandle(device);
    VwinResetDisk(state);
    device = OpenVwinDevice(state);
    if (VwinReadSectors(state, drive, 1, sector, device)) {
        return SectorRead::kRead;
    }
    if (state.LastReadError == platform::kDosNotReady) {
        return SectorRead::kDiskRemoved;
    }
    // Whatever the DOS code (read fault, CRC error, sector not found ...), the sector is lost:
    // the user must hear of it.
    state.DiskErrorSeen = true;
    CloseHandle(device);
    VwinResetDisk(state);
    device = OpenVwinDevice(state);
    port.ProcessEvents();
    return SectorRead::kUnreadable;
}


}  // namespace pelidor
