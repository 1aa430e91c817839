// The VWIN32 absolute-disk services (DeviceIoControl codes 2, 3 and 4: INT 25h, INT 26h,
// INT 13h) emulated over the raw drives of a platform, for systems that have no VWIN32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "drive/Platform.h"

namespace pelidor::platform {

// DOS critical-error codes, as AL holds them after a failed INT 25h/26h.
inline constexpr int kDosWriteProtected = 0;
inline constexpr int kDosUnknownUnit = 1;
inline constexpr int kDosNotReady = 2;
inline constexpr int kDosCrcError = 4;
inline constexpr int kDosSectorNotFound = 8;
inline constexpr int kDosWriteFault = 10;
inline constexpr int kDosReadFault = 11;
inline constexpr int kDosGeneralFailure = 12;

inline constexpr std::uint32_t kVwinIoctlInt25 = 2;
inline constexpr std::uint32_t kVwinIoctlInt26 = 3;
inline constexpr std::uint32_t kVwinIoctlInt13 = 4;

// Contract of DeviceIoControl:
// - code 2/3: AL (EAX's low byte) is the drive (0 A:, 1 B:), EDX the first sector, ECX the
//   number of sectors (1..100, and within the buffer), EBX the low 32 bits of the address of
//   the buffer this device was opened with. On success the carry bit of Flags is cleared
//   and EAX is 0; on failure carry is set, AL holds the DOS critical-error code and AH a BIOS
//   status. A read that reaches past the medium fails with 8 and leaves the sectors before
//   the end in the buffer. Never reads or writes outside the buffer.
// - code 4: a reset of the disk system (AH 0); closes the drives this device holds open
//   and clears carry.
// - any other code: returns false (the call itself fails) and changes nothing.
// Drives are opened through `drives` at their first use and kept open until a reset or the
// destruction of this device.
class VwinEmulation : public VwinDevice {
public:
    VwinEmulation(Platform& drives, std::uint8_t* buffer, std::size_t bufferSize);
    bool DeviceIoControl(std::uint32_t code, VwinRegisters& regs) override;

private:
    void Fail(VwinRegisters& regs, int dosCode);
    RawDrive* Drive(int drive, bool forWriting, OsError* error);

    Platform& drives_;
    std::uint8_t* buffer_;
    std::size_t bufferSize_;
    std::array<std::unique_ptr<RawDrive>, 2> open_;
    std::array<bool, 2> openForWriting_{};
};

}  // namespace pelidor::platform
