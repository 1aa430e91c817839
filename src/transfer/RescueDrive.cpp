#include "transfer/RescueDrive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#endif

#include "image/ImageHeader.h"
#include "platform/VwinEmulation.h"
#include "transfer/SectorDevice.h"

namespace pelidor {
namespace {

[[maybe_unused]] platform::OsError ReadError(int err) {
    platform::OsError e{err, std::strerror(err), platform::OsErrorKind::kOther,
                        platform::kDosReadFault};
#ifdef ENOMEDIUM
    if (err == ENOMEDIUM) {
        e.kind = platform::OsErrorKind::kNoMedium;
        e.message = "no disk in the drive";
        e.dosCode = platform::kDosNotReady;
    }
#endif
    return e;
}

// The raw path: the platform's raw drive, positioned for each request.
class RawRescueDrive final : public RescueDrive {
public:
    RawRescueDrive(std::unique_ptr<platform::RawDrive> raw, std::string path)
        : raw_(std::move(raw)), path_(std::move(path)), uncached_(OpenUncachedDevice(path_)) {}
    ~RawRescueDrive() override { CloseUncachedDevice(uncached_); }
    RawRescueDrive(const RawRescueDrive&) = delete;
    RawRescueDrive& operator=(const RawRescueDrive&) = delete;

    std::uint32_t ReadRun(std::uint32_t first, std::uint32_t count, std::uint8_t* out) override {
        if (!raw_->Seek(std::uint64_t{first} * kSectorSize)) {
            error_ = raw_->LastError();
            return 0;
        }
        const long long n = raw_->Read(out, std::size_t{count} * kSectorSize);
        if (n < static_cast<long long>(std::size_t{count} * kSectorSize)) {
            error_ = n < 0 || raw_->LastError().code != 0
                         ? raw_->LastError()
                         : platform::OsError{0, "the read stopped short", platform::OsErrorKind::kOther,
                                             platform::kDosSectorNotFound};
        }
        return n <= 0 ? 0 : static_cast<std::uint32_t>(n / static_cast<long long>(kSectorSize));
    }

    bool ReadSectorUncached(std::uint32_t sector, std::uint8_t* out) override {
        if (uncached_ >= 0) {
            return ReadUncachedSector(uncached_, sector, out, &error_);
        }
        return ReadRun(sector, 1, out) == 1;
    }

    std::optional<std::uint64_t> DeviceBytes() override { return PathBytes(path_); }
    const platform::OsError& LastError() const override { return error_; }

private:
    std::unique_ptr<platform::RawDrive> raw_;
    std::string path_;
    int uncached_;
    platform::OsError error_;
};

// The VWIN32 path (platform id 0 or 1): INT 25h through the sector device, whose reads land
// in the TransferBuffer; the services read the drive itself, so every read is uncached.
class VwinRescueDrive final : public RescueDrive {
public:
    VwinRescueDrive(TransferState& state, int drive, SectorDevice device)
        : state_(state), drive_(drive), device_(std::move(device)) {}

    std::uint32_t ReadRun(std::uint32_t first, std::uint32_t count, std::uint8_t* out) override {
        if (!VwinReadSectors(state_, drive_, static_cast<int>(count), static_cast<int>(first),
                             device_)) {
            error_ = platform::OsError{0, "DOS error " + std::to_string(state_.LastReadError),
                                       platform::OsErrorKind::kOther, state_.LastReadError};
            if (state_.LastReadError == platform::kDosNotReady) {
                error_.kind = platform::OsErrorKind::kNoMedium;
            }
            return 0;
        }
        std::memcpy(out, state_.TransferBuffer.data(), std::size_t{count} * kSectorSize);
        return count;
    }
    bool ReadSectorUncached(std::uint32_t sector, std::uint8_t* out) override {
        return ReadRun(sector, 1, out) == 1;
    }
    std::optional<std::uint64_t> DeviceBytes() override { return std::nullopt; }
    const platform::OsError& LastError() const override { return error_; }

private:
    TransferState& state_;
    int drive_;
    SectorDevice device_;
    platform::OsError error_;
};

}  // namespace

std::unique_ptr<RescueDrive> OpenRescueDrive(TransferState& state, int drive,
                                             platform::OsError* error) {
    platform::Platform& p = platform::CurrentPlatform();
    SectorDevice device = OpenSectorDevice(state, drive, false);
    if (!device.IsOpen()) {
        *error = device.LastError();
        return nullptr;
    }
    if (!state.RawDeviceMode) {
        return std::make_unique<VwinRescueDrive>(state, drive, std::move(device));
    }
    device.Close();
    auto raw = p.OpenRawDrive(drive, false, error);
    if (!raw) {
        return nullptr;
    }
    return std::make_unique<RawRescueDrive>(std::move(raw), p.DriveDevicePath(drive));
}

std::optional<std::uint64_t> PathBytes(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (S_ISREG(st.st_mode)) {
        return static_cast<std::uint64_t>(st.st_size);
    }
#if defined(__linux__) && defined(BLKGETSIZE64)
    if (S_ISBLK(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint64_t bytes = 0;
        const bool ok = fd >= 0 && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (ok) {
            return bytes;
        }
    }
#endif
    return std::nullopt;
}

#if defined(__linux__) && defined(O_DIRECT)
int OpenUncachedDevice(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return -1;
    }
    return ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
}

bool ReadUncachedSector(int fd, std::uint32_t sector, std::uint8_t* out,
                        platform::OsError* error) {
    // O_DIRECT wants the buffer, the offset and the length aligned to the logical block size.
    alignas(4096) static thread_local std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, kSectorSize, static_cast<off_t>(sector) * 512);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == static_cast<ssize_t>(kSectorSize)) {
            std::memcpy(out, buffer, kSectorSize);
            return true;
        }
        *error = n < 0 ? ReadError(errno)
                       : platform::OsError{0, "the read stopped short", platform::OsErrorKind::kOther,
                                           platform::kDosSectorNotFound};
        return false;
    }
}

void CloseUncachedDevice(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}
#else
int OpenUncachedDevice(const std::string&) { return -1; }
bool ReadUncachedSector(int, std::uint32_t, std::uint8_t*, platform::OsError*) { return false; }
void CloseUncachedDevice(int) {}
#endif

}  // namespace pelidor
