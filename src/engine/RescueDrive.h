// How the rescue engine reaches the drive: runs of sectors in one request (through the
// platform's raw drive, or the VWIN32 services on platform id 0 and 1), single sectors read
// past every cache of the system, and the device's own size. Nothing here shows a message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "drive/Platform.h"
#include "engine/TransferState.h"

namespace pelidor {

class RescueDrive {
public:
    virtual ~RescueDrive() = default;

    // Reads `count` sectors (1..100) from `first` in one request into `out` (count x 512
    // bytes). Returns how many whole sectors from `first` were delivered: `count` when all
    // were; fewer when the request failed or stopped part way (LastError says why).
    virtual std::uint32_t ReadRun(std::uint32_t first, std::uint32_t count, std::uint8_t* out) = 0;
    // Reads one sector so that the drive itself is asked, not a cache of the system (on a
    // block device the raw drive's unbuffered read). true when it was delivered whole.
    virtual bool ReadSectorUncached(std::uint32_t sector, std::uint8_t* out) = 0;
    // Reads `count` sectors from `first` so that the drive itself is asked, in one request
    // where the drive allows (a block device's unbuffered run, else ReadRun). Returns how many
    // whole sectors from `first` were delivered.
    virtual std::uint32_t ReadRunUncached(std::uint32_t first, std::uint32_t count,
                                          std::uint8_t* out) = 0;
    // Whether ReadRun, too, is answered by the drive and not by a cache of the system (a
    // virtual drive file, the VWIN32 services); false on a block device, whose runs are read
    // through the page cache.
    virtual bool RunsAreUncached() const = 0;
    // The size of the device or file behind the drive in bytes; nullopt when it cannot be
    // had (a simulated drive, the VWIN32 path).
    virtual std::optional<std::uint64_t> DeviceBytes() = 0;
    // The cause of the last failed read.
    virtual const platform::OsError& LastError() const = 0;
};

// Opens `drive` for reading. nullptr with `error` when it cannot be opened.
std::unique_ptr<RescueDrive> OpenRescueDrive(TransferState& state, platform::Drive drive,
                                             platform::OsError* error);

}  // namespace pelidor
