// The program-wide state that the sector device, media detection and the engines share.
// One instance lives for the whole run (the main window or pelidor-cli owns it); tests make
// their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/ImageHeader.h"

namespace pelidor {

inline constexpr std::size_t kTransferBufferSize = 51200;  // 100 sectors of 512 bytes

struct TransferState {
    // Every device read lands at its start and every device write sends from its start.
    // Aligned for O_DIRECT.
    alignas(4096) std::array<std::uint8_t, kTransferBufferSize> TransferBuffer{};

    // Set by OpenSectorDevice: true on the raw path. The engines ask the device, not this.
    bool RawDeviceMode = false;
    std::int32_t LastReadError = 0;   // EAX & 15 after the last failed VWIN32 read
    std::int32_t LastWriteError = 0;  // EAX & 15 after the last failed VWIN32 write
    bool DiskErrorSeen = false;
    TImageHeader DetectedMedia{};  // all zero until the first detection

    bool CancelRequested = false;   // set by the transfer window's Cancel button
    bool TransferFinished = false;  // while false the transfer window cannot be closed

    // Sector numbers that could not be read (save) or written (restore) in the last transfer.
    std::vector<std::uint32_t> BadSectors;
};

}  // namespace pelidor
