/*
 * Reads sectors for the rescue passes through one interface over two ways to reach a drive.
 * Opening a sector device first shows which way applies, and the object handed back owns the open
 * drive. A read reports how many whole sectors arrived, or whether its one sector did. The stored
 * error is set by a failed or short read and not cleared by a good one, so it has meaning only
 * right after a failure.
 */
#include "engine/RescueDrive.h"

#include <cstring>

#include "image/ImageHeader.h"
#include "drive/VwinEmulation.h"
#include "engine/SectorDevice.h"

namespace pelidor {
namespace {

// The raw path: the platform's raw drive, positioned for each request.
class RawRescueDrive final : public RescueDrive {
public:
    explicit RawRescueDrive(std::unique_ptr<platform::RawDrive> raw) : raw_(std::move(raw)) {}

    std::uint32_t ReadRun(std::uint32_t first, std::uint32_t count, std::uint8_t* out) override {
        if (!raw_->Seek(std::uint64_t{first} * kSectorSize)) {
            error_ = raw_->LastError();
            return 0;
        }
        const long long n = raw_->Read(out, std::size_t{count} * kSectorSize);
        if (n < static_cast<long long>(std::size_t{count} * kSectorSize)) {
            // A read that stops part way takes the raw drive's error if that has a code, else
            // StoppedShort, so that the caller finds a cause for the missing sectors.
            error_ = n < 0 || raw_->LastError().code != 0 ? raw_->LastError() : StoppedShort();
        }
        // Only whole sectors count: 1300 bytes give 1300 / 512 = 2, and the 276 bytes of the third
        // lie in `out` uncounted.
        return n <= 0 ? 0 : static_cast<std::uint32_t>(n / static_cast<long long>(kSectorSize));
    }

    bool ReadSectorUncached(std::uint32_t sector, std::uint8_t* out) override {
        if (!raw_->HasUnbufferedReads()) {
            return ReadRun(sector, 1, out) == 1;
        }
        const long long n = raw_->ReadSectorUnbuffered(std::uint64_t{sector} * kSectorSize, out);
        if (n == static_cast<long long>(kSectorSize)) {
            return true;
        }
        error_ = n < 0 ? raw_->LastError() : StoppedShort();
        return false;
    }

    std::uint32_t ReadRunUncached(std::uint32_t first, std::uint32_t count,
                                  std::uint8_t* out) override {
        if (!raw_->HasUnbufferedReads()) {
            return ReadRun(first, count, out);
        }
        const std::size_t size = std::size_t{count} * kSectorSize;
        const long long n = raw_->ReadRunUnbuffered(std::uint64_t{first} * kSectorSize, out, size);
        if (n < static_cast<long long>(size)) {
            error_ = n < 0 ? raw_->LastError() : StoppedShort();
        }
        return n <= 0 ? 0 : static_cast<std::uint32_t>(n / static_cast<long long>(kSectorSize));
    }

    // An unbuffered read is a separate path beside the ordinary one. Where the raw drive has none,
    // ReadRun already counts as uncached, which is why the two uncached reads above fall back to
    // it.
    bool RunsAreUncached() const override { return !raw_->HasUnbufferedReads(); }
    std::optional<std::uint64_t> DeviceBytes() override { return raw_->MediumBytes(); }
    const platform::OsError& LastError() const override { return error_; }

private:
    // The kind is kOther, not kNoMedium: the rescue engine takes kNoMedium as a removed disk and
    // stops, while a short read must only mark sectors as failed.
    static platform::OsError StoppedShort() {
        return platform::OsError{0, "the read stopped short", platform::OsErrorKind::kOther,
                                 platform::kDosSectorNotFound};
    }

    std::unique_ptr<platform::RawDrive> raw_;
    platform::OsError error_;
};

// The VWIN32 path (platform id 0 or 1): INT 25h through the sector device, whose reads land
// in the TransferBuffer; the services read the drive itself, so every read is uncached.
class VwinRescueDrive final : public RescueDrive {
public:
    VwinRescueDrive(TransferState& state, int drive, SectorDevice device)
        : state_(state), drive_(drive), device_(std::move(device)) {}

    std::uint32_t ReadRun(std::uint32_t first, std::uint32_t count, std::uint8_t* out) override {
        // All or nothing: when the request fails, 0 is returned even if some sectors were read,
        // and the caller has to try them again one by one.
        if (!VwinReadSectors(state_, drive_, static_cast<int>(count), static_cast<int>(first),
                             device_)) {
            error_ = platform::OsError{0, "DOS error " + std::to_string(state_.LastReadError),
                                       platform::OsErrorKind::kOther, state_.LastReadError};
            // Not ready has to become kNoMedium, or the rescue would go on without a disk and mark
            // the remaining sectors bad.
            if (state_.LastReadError == platform::kDosNotReady) {
                error_.kind = platform::OsErrorKind::kNoMedium;
            }
            return 0;
        }
        // The TransferBuffer belongs to the shared state and the next request reuses it, so the
        // sectors are copied out at once.
        std::memcpy(out, state_.TransferBuffer.data(), std::size_t{count} * kSectorSize);
        return count;
    }
    bool ReadSectorUncached(std::uint32_t sector, std::uint8_t* out) override {
        return ReadRun(sector, 1, out) == 1;
    }
    std::uint32_t ReadRunUncached(std::uint32_t first, std::uint32_t count,
                                  std::uint8_t* out) override {
        return ReadRun(first, count, out);
    }
    bool RunsAreUncached() const override { return true; }
    std::optional<std::uint64_t> DeviceBytes() override { return std::nullopt; }
    const platform::OsError& LastError() const override { return error_; }

private:
    TransferState& state_;
    int drive_;
    SectorDevice device_;
    platform::OsError error_;
};

}  // namespace

// `error` must not be null, as it is written through when the sector device does not open. On the
// raw path the drive is opened twice, and the second open can fail although the first succeeded;
// the result is then nullptr too.
std::unique_ptr<RescueDrive> OpenRescueDrive(TransferState& state, platform::Drive drive,
                                             platform::OsError* error) {
    SectorDevice device = OpenSectorDevice(state, drive, false);
    if (!device.IsOpen()) {
        *error = device.LastError();
        return nullptr;
    }
    if (!device.IsRaw()) {
        return std::make_unique<VwinRescueDrive>(state, drive.index, std::move(device));
    }
    // The sector device has only served to tell the path. It is closed before the raw drive is
    // opened, so that this function does not hold the drive open twice.
    device.Close();
    auto raw = drive.platform.OpenRawDrive(drive.index, false, error);
    if (!raw) {
        return nullptr;
    }
    return std::make_unique<RawRescueDrive>(std::move(raw));
}

}  // namespace pelidor
