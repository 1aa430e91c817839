#include "drive/Platform.h"

namespace pelidor::platform {

long long ReadSectorsFrom(RawDrive& drive, std::uint64_t position, std::uint8_t* buffer,
                          std::size_t size) {
    constexpr std::size_t kSector = 512;
    const long long n = drive.Read(buffer, size);
    if (n >= 0 || !drive.HasUnbufferedReads()) {
        return n;
    }
    // One bad sector fails its whole cache page: ask for each sector on its own and keep the
    // ones that come, up to the first that really fails.
    std::size_t done = 0;
    long long got = kSector;
    while (done + kSector <= size && got == static_cast<long long>(kSector)) {
        got = drive.ReadSectorUnbuffered(position + done, buffer + done);
        done += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    drive.Seek(position + done);
    if (done == 0 && got < 0) {
        return -1;
    }
    return static_cast<long long>(done);
}

}  // namespace pelidor::platform
