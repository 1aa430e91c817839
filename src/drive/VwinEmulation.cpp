/*
 * Serves absolute sector reads and writes, requested through a register block, from raw drives
 * opened on demand. A request is checked, its drive is fetched from a two-slot cache, and data
 * moves through the one buffer given at construction. Failures after the code check still return
 * true and are reported through carry and EAX.
 */
#include "drive/VwinEmulation.h"

namespace pelidor::platform {

namespace {

constexpr std::uint32_t kCarry = 1;
constexpr std::uint32_t kMaxSectors = 100;
constexpr std::size_t kSector = 512;

// The BIOS status that accompanies each DOS code in AH.
std::uint32_t BiosStatusFor(int dosCode) {
    // Codes without a case, such as the unknown unit and general failure, share status 0x01.
    switch (dosCode) {
        case kDosWriteProtected: return 0x03;
        case kDosNotReady: return 0x80;
        case kDosCrcError: return 0x10;
        case kDosSectorNotFound: return 0x04;
        case kDosReadFault:
        case kDosWriteFault: return 0x20;
        default: return 0x01;
    }
}

}  // namespace

VwinEmulation::VwinEmulation(Platform& drives, std::uint8_t* buffer, std::size_t bufferSize)
    : drives_(drives), buffer_(buffer), bufferSize_(buffer != nullptr ? bufferSize : 0) {}

// Overwrites all of EAX: code 8 pairs with status 0x04, giving 0x0408.
void VwinEmulation::Fail(VwinRegisters& regs, int dosCode) {
    const auto al = static_cast<std::uint32_t>(dosCode) & 0xFF;
    regs.EAX = (BiosStatusFor(dosCode) << 8) | al;
    regs.Flags |= kCarry;
}

// A drive open for writing also serves reads, but one open for reading is reopened before a write.
// The old handle is closed first, since it could keep the new open from locking the volume. A
// failed open leaves the slot empty, so the next request tries again.
RawDrive* VwinEmulation::Drive(int drive, bool forWriting, OsError* error) {
    auto& slot = open_[static_cast<std::size_t>(drive)];
    if (slot && (!forWriting || openForWriting_[static_cast<std::size_t>(drive)])) {
        return slot.get();
    }
    slot.reset();
    slot = drives_.OpenRawDrive(drive, forWriting, error);
    openForWriting_[static_cast<std::size_t>(drive)] = forWriting;
    return slot.get();
}

bool VwinEmulation::DeviceIoControl(std::uint32_t code, VwinRegisters& regs) {
    if (code == kVwinIoctlInt13) {
        for (auto& d : open_) {
            d.reset();
        }
        regs.EAX &= ~0xFF00u;  // AH 0: success
        regs.Flags &= ~kCarry;
        return true;
    }
    if (code != kVwinIoctlInt25 && code != kVwinIoctlInt26) {
        return false;
    }
    const bool writing = code == kVwinIoctlInt26;
    const int drive = static_cast<int>(regs.EAX & 0xFF);
    const std::uint32_t count = regs.ECX;
    const std::uint32_t first = regs.EDX;
    const auto bufferLow = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer_));

    // Keeps the index within the two-element arrays; it comes from a masked byte, so it cannot be
    // negative.
    if (drive > 1) {
        Fail(regs, kDosUnknownUnit);
        return true;
    }
    // EBX is only compared, and transfers use buffer_ itself. The largest request is 100 * 512 =
    // 51200 bytes.
    if (buffer_ == nullptr || regs.EBX != bufferLow || count == 0 || count > kMaxSectors ||
        std::size_t{count} * kSector > bufferSize_) {
        Fail(regs, kDosGeneralFailure);
        return true;
    }
    OsError error;
    RawDrive* d = Drive(drive, writing, &error);
    if (d == nullptr) {
        Fail(regs, error.dosCode);
        return true;
    }
    const std::size_t bytes = std::size_t{count} * kSector;
    if (!d->Seek(std::uint64_t{first} * kSector)) {
        Fail(regs, kDosSectorNotFound);
        return true;
    }
    const long long done = writing ? d->Write(buffer_, bytes)
                                   : ReadSectorsFrom(*d, std::uint64_t{first} * kSector, buffer_, bytes);
    if (done < 0) {
        Fail(regs, d->LastError().dosCode);
        return true;
    }
    // A short count means the medium ended inside the request: two sectors starting at the last
    // one move 512 of 1024 bytes and fail.
    if (static_cast<std::size_t>(done) < bytes) {
        Fail(regs, kDosSectorNotFound);
        return true;
    }
    regs.EAX = 0;
    regs.Flags &= ~kCarry;
    return true;
}

}  // namespace pelidor::platform
