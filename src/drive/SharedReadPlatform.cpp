/*
 * Lets several handles on one drive work through one open device. Each handle keeps its own byte
 * position, while a shared record notes which handle moved the device last and where it stands. A
 * read or write seeks the device first when that record does not match the handle, then advances
 * both positions by the bytes moved. The platform and its handles own the device jointly, so
 * dropping the platform's reference closes it only once no handle is left.
 */
#include "drive/SharedReadPlatform.h"

#include "drive/DriveFileSearch.h"
#include "drive/FloppyController.h"

namespace pelidor::platform {

// The position holds only while lastUser is set; null means the device may stand anywhere and
// forces a seek. lastUser is compared, never dereferenced, so it may outlive its view.
struct SharedReadPlatform::Shared {
    std::unique_ptr<RawDrive> drive;
    const void* lastUser = nullptr;  // the view whose position the device stands at
    std::uint64_t position = 0;
};

namespace {

// One view of the shared device: its own position, moved to on the device only when another
// view (or a failed call) moved the device since.
class SharedView final : public RawDrive {
  public:
    explicit SharedView(std::shared_ptr<SharedReadPlatform::Shared> shared)
        : shared_(std::move(shared)) {}

    long long Read(std::uint8_t* buffer, std::size_t size) override {
        if (!Position()) {
            return -1;
        }
        const long long n = shared_->drive->Read(buffer, size);
        Moved(n);
        return n;
    }
    long long Write(const std::uint8_t* buffer, std::size_t size) override {
        if (!Position()) {
            return -1;
        }
        const long long n = shared_->drive->Write(buffer, size);
        Moved(n);
        return n;
    }
    // Touches no device: the seek waits for the next Read or Write, and that call reports its
    // failure.
    bool Seek(std::uint64_t offset) override {
        position_ = offset;
        return true;
    }
    const OsError& LastError() const override { return shared_->drive->LastError(); }
    bool HasUnbufferedReads() const override { return shared_->drive->HasUnbufferedReads(); }
    long long ReadSectorUnbuffered(std::uint64_t offset, std::uint8_t* sector) override {
        shared_->lastUser = nullptr;  // the device's position is unspecified afterwards
        return shared_->drive->ReadSectorUnbuffered(offset, sector);
    }
    long long ReadRunUnbuffered(std::uint64_t offset, std::uint8_t* buffer,
                                std::size_t size) override {
        shared_->lastUser = nullptr;  // the device's position is unspecified afterwards
        return shared_->drive->ReadRunUnbuffered(offset, buffer, size);
    }
    bool WantsWholeTrackWrites() const override { return shared_->drive->WantsWholeTrackWrites(); }
    std::optional<std::uint64_t> MediumBytes() const override {
        return shared_->drive->MediumBytes();
    }

  private:
    // Puts the device at this view's position.
    bool Position() {
        // The position is compared too, because Seek changes only the view: after reading 512
        // bytes from 0 and seeking back to 0, the view says 0 and the device 512.
        if (shared_->lastUser == this && shared_->position == position_) {
            return true;
        }
        // Forgotten before the seek, so a failed one cannot leave a stale match behind.
        shared_->lastUser = nullptr;
        if (!shared_->drive->Seek(position_)) {
            return false;
        }
        shared_->lastUser = this;
        shared_->position = position_;
        return true;
    }
    void Moved(long long n) {
        if (n < 0) {
            shared_->lastUser = nullptr;  // where a failed call leaves the device is unknown
            return;
        }
        // A short transfer advances by what was really moved: 512 of 1024 bytes asked for adds
        // 512, and 0 leaves both positions alone.
        position_ += static_cast<std::uint64_t>(n);
        shared_->position = position_;
    }

    std::shared_ptr<SharedReadPlatform::Shared> shared_;
    std::uint64_t position_ = 0;
};

}  // namespace

SharedReadPlatform::SharedReadPlatform(Platform& base) : base_(base) {}

SharedReadPlatform::~SharedReadPlatform() = default;

std::unique_ptr<RawDrive> SharedReadPlatform::OpenRawDrive(int drive, bool forWriting,
                                                           OsError* error) {
    std::shared_ptr<Shared>& shared = shared_[drive == 1 ? 1 : 0];
    std::shared_ptr<Shared>& kept = keptWriters_[drive == 1 ? 1 : 0];
    if (forWriting) {
        // Views still in use keep the old device open; only this platform's reference goes.
        shared.reset();
        // Moving the pointer out empties the slot, so a second open for writing goes to the
        // wrapped platform.
        if (kept) {
            // The kept device, handed out once: its view starts at byte 0, as a fresh open.
            return std::make_unique<SharedView>(std::move(kept));
        }
        return base_.OpenRawDrive(drive, true, error);
    }
    kept.reset();
    if (!shared) {
        auto opened = base_.OpenRawDrive(drive, false, error);
        // The slot stays empty after a failure, so the next call tries the device again.
        if (!opened) {
            return nullptr;
        }
        shared = std::make_shared<Shared>();
        shared->drive = std::move(opened);
    }
    return std::make_unique<SharedView>(shared);
}

std::unique_ptr<RawDrive> SharedReadPlatform::OpenRawDriveForWritingKept(int drive,
                                                                         OsError* error) {
    const std::size_t i = drive == 1 ? 1 : 0;
    // Both slots are emptied before the open, so a failure leaves no older device to be handed out
    // later.
    shared_[i].reset();
    keptWriters_[i].reset();
    auto opened = base_.OpenRawDrive(drive, true, error);
    if (!opened) {
        return nullptr;
    }
    keptWriters_[i] = std::make_shared<Shared>();
    keptWriters_[i]->drive = std::move(opened);
    return std::make_unique<SharedView>(keptWriters_[i]);
}

std::optional<std::int64_t> SharedReadPlatform::GetDiskSize(int drive, OsError* error) {
#ifdef _WIN32
    // The system's own answer (GetDiskFreeSpaceA), not one read through the device.
    return base_.GetDiskSize(drive, error);
#else
    // On success the device stays in the slot, and the next open for reading reuses it.
    auto view = OpenRawDrive(drive, false, error);
    if (!view) {
        return std::nullopt;
    }
    auto size = DiskSizeThroughDrive(*view, error);
    if (!size) {
        // The view and the slot each hold a reference; both must go before the device can close.
        view.reset();
        shared_[drive == 1 ? 1 : 0].reset();
    }
    return size;
#endif
}

FloppyDriveInfo SharedReadPlatform::FloppyDrive(int drive) {
    return base_.FloppyDrive(drive);
}

std::unique_ptr<FloppyController> SharedReadPlatform::OpenFloppyController(int drive,
                                                                           OsError* error) {
    return base_.OpenFloppyController(drive, error);
}

}  // namespace pelidor::platform
