/*
 * Simulates floppy disks in memory and logs the calls made on them in order. Inserting an image
 * also chooses the geometry a floppy driver would read it with; transfers copy bytes straight
 * through when that geometry is the disk's own, and otherwise map each sector to its place on the
 * disk or fail. Planned faults are used up as transfers reach their sectors, and writes the disk
 * lost can still show up in cached reads. Raw handles, the VWIN32 device and the floppy controller
 * look the disk up through the platform and append to its one call log, so the platform must
 * outlive them.
 */
#include "drive/SimulatedDisk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "drive/DriveFileSearch.h"
#include "drive/FatFormat.h"
#include "drive/VwinEmulation.h"

namespace pelidor::platform {

namespace {

constexpr std::size_t kSector = 512;
// The simulated errors carry POSIX numbers; not every C library defines all of them.
#ifdef ENOMEDIUM
constexpr int kNoMediumErrno = ENOMEDIUM;
#else
constexpr int kNoMediumErrno = ENXIO;
#endif

OsError DiskError(int err, std::string message, OsErrorKind kind, int dosCode) {
    return OsError{err, std::move(message), kind, dosCode};
}

}  // namespace

// The system area is built first and then padded with zeros to the medium's full size, so the rest
// of the disk is blank.
std::vector<std::uint8_t> FormattedFloppyImage(const MediaEntry& media) {
    std::vector<std::uint8_t> b = BuildFat12SystemArea(media, "", 0);
    b.resize(media.Bytes(), 0);
    return b;
}

// Planned faults and write protection are left as they are, so they apply to the new disk as well.
void SimulatedDisk::Insert(std::vector<std::uint8_t> bytes) {
    // Drops a trailing partial sector: 1000 bytes become 512. Later code relies on the image being
    // whole sectors.
    bytes.resize(bytes.size() / kSector * kSector);
    bytes_ = std::move(bytes);
    cachedLostWrites_.clear();
    present_ = true;
    // An image whose size matches no known medium still gets a clock, with the default medium's
    // timing.
    const MediaEntry* media = MediaByByteSize(bytes_.size());
    const int code = (media != nullptr ? *media : DefaultMedia()).MediaCode;
    clock_ = DriveClock(SectorsPerTrackOf(code), TimingOf(code), HeadsOf(code));
    // Has to come last, since it looks at both the image size and the presence flag set above.
    Autodetect();
}

void SimulatedDisk::SetFloppyDrive(FloppyDriveInfo info) {
    floppy_ = info;
    Autodetect();
}

// Chooses the geometry that later transfers go by. It stays empty for a drive without a floppy
// attachment, an absent disk or an image of unknown size, and the image is then read exactly as
// stored.
void SimulatedDisk::Autodetect() {
    readGeometry_.reset();
    const MediaEntry* own = MediaByByteSize(bytes_.size());
    if (floppy_.attachment == FloppyAttachment::kNone || !present_ || own == nullptr) {
        return;
    }
    if (floppy_.attachment == FloppyAttachment::kUsb) {
        // A format the USB drive does not read gets the geometry of the table's first entry
        // instead of none, so the disk is still there but its sectors are numbered by another
        // layout.
        const MediaEntry& reads = UsbFloppyReads(*own) ? *own : MediaTable[0];
        readGeometry_ = DriverGeometryFor(reads, DriveKind::k35HD);
        return;
    }
    // The driver tries the drive's standard media (2.88MB and the four first) and keeps one
    // whose data rate reads the disk's first sector, the drive's own medium first.
    const int ownRate = ControllerFormatIn(*own, floppy_.kind).rate & 3;
    // pick is a medium whose rate fits the disk; any is the first medium the drive takes at all,
    // kept for when no rate fits.
    const MediaEntry* pick = nullptr;
    const MediaEntry* any = nullptr;
    for (const MediaEntry& m : KnownMedia()) {
        if ((m.MediaCode > 4 && m.OwnDrive != DriveKind::k35ED) || !DriveTakes(floppy_.kind, m)) {
            continue;
        }
        any = any != nullptr ? any : &m;
        // The first medium with a fitting rate is taken, and a later one replaces it only if it is
        // the drive's own medium.
        if ((ControllerFormatIn(m, floppy_.kind).rate & 3) == ownRate &&
            (pick == nullptr || m.OwnDrive == floppy_.kind)) {
            pick = &m;
        }
    }
    // With no fitting rate the disk still gets a geometry and a size, but StoredOffset finds no
    // sector wherever the rates differ.
    pick = pick != nullptr ? pick : any;
    if (pick != nullptr) {
        readGeometry_ = DriverGeometryFor(*pick, floppy_.kind);
    }
}

// Decides between the plain copy and MappedTransfer. The whole geometry must match, not just the
// size, because the same number of sectors can be laid out differently over tracks and heads.
bool SimulatedDisk::ReadsAsStored() const {
    if (!readGeometry_) {
        return true;
    }
    const MediaEntry* own = MediaByByteSize(bytes_.size());
    return own != nullptr && DriverGeometryFor(*own, floppy_.kind) == *readGeometry_;
}

// The size the driver believes in, which may differ from the image: a 737,280-byte image read with
// a geometry of 2880 sectors shows 1,474,560 bytes. Range checks on transfers use this size.
std::uint64_t SimulatedDisk::VisibleBytes() const {
    return readGeometry_ ? std::uint64_t{readGeometry_->size} * kSector : bytes_.size();
}

// Turns a sector number of the driver's geometry into a byte offset in the image, by way of
// cylinder, head and sector. Needs readGeometry_ to be set. With 9 sectors per track on a disk of
// 8, both with two heads and the same rate, sector 9 is the first sector of head 1 and so lies at
// 8 * 512 = 4096, while sector 8 is the ninth of its track and does not exist.
std::optional<std::size_t> SimulatedDisk::StoredOffset(std::uint32_t sector) const {
    const MediaEntry* own = MediaByByteSize(bytes_.size());
    const DriverGeometry& g = *readGeometry_;
    if (own == nullptr || g.sectors == 0 || g.heads == 0 ||
        (g.rate & 3) != (ControllerFormatIn(*own, floppy_.kind).rate & 3)) {
        return std::nullopt;
    }
    const Geometry& d = own->DiskGeometry;
    const std::uint32_t s = sector % g.sectors;
    const std::uint32_t h = sector / g.sectors % g.heads;
    const std::uint32_t c = sector / (g.sectors * g.heads);
    // Checked against the disk's own layout: the driver may ask for sectors, heads or cylinders
    // the disk does not have.
    if (s >= d.sectorsPerTrack || h >= d.heads || c >= d.cylinders) {
        return std::nullopt;
    }
    return ((std::size_t{c} * d.heads + h) * d.sectorsPerTrack + s) * kSector;
}

// Copies sector by sector for a disk read with a foreign geometry. A non-null read pointer means
// reading; otherwise write must point at the data. The offset must be a multiple of 512, and only
// whole sectors are moved: 1300 bytes asked for at offset 0 give at most 1024.
long long SimulatedDisk::MappedTransfer(std::uint64_t offset, std::uint8_t* read,
                                        const std::uint8_t* write, std::size_t size,
                                        OsError* error) {
    const std::uint64_t end = std::min<std::uint64_t>(offset + size, VisibleBytes());
    std::uint64_t pos = offset;
    for (; pos + kSector <= end; pos += kSector) {
        const auto stored = StoredOffset(static_cast<std::uint32_t>(pos / kSector));
        if (!stored) {
            *error = DiskError(EIO, "sector not found", OsErrorKind::kOther, kDosSectorNotFound);
            // A missing sector after good ones gives a short count: if the third is missing, the
            // result is 1024. The error is filled in even then, so callers must go by the count.
            return pos > offset ? static_cast<long long>(pos - offset) : -1;
        }
        if (read != nullptr) {
            std::memcpy(read + (pos - offset), bytes_.data() + *stored, kSector);
        } else {
            std::memcpy(bytes_.data() + *stored, write + (pos - offset), kSector);
        }
    }
    return static_cast<long long>(pos - offset);
}

// Formats by the driver's current geometry, not by that of the disk in the drive, so the geometry
// wanted must be set beforehand.
bool SimulatedDisk::FormatTrack(int cylinder, int head, OsError* error) {
    if (!present_) {
        *error = DiskError(kNoMediumErrno, "no disk in the drive", OsErrorKind::kNoMedium, 2);
        return false;
    }
    if (writeProtected_) {
        *error = DiskError(EROFS, "the disk is write-protected", OsErrorKind::kWriteProtected,
                           kDosWriteProtected);
        return false;
    }
    const DriverGeometry g = readGeometry_.value_or(DriverGeometry{});
    if (g.sectors == 0 || cylinder < 0 || head < 0 || static_cast<std::uint32_t>(cylinder) >= g.tracks ||
        static_cast<std::uint32_t>(head) >= g.heads) {
        *error = DiskError(EINVAL, "no such track", OsErrorKind::kOther, kDosSectorNotFound);
        return false;
    }
    // The first track formatted to a different capacity replaces the whole image with zeros,
    // losing the old contents. Later tracks find the size right and leave the tracks already done
    // alone.
    if (bytes_.size() != std::size_t{g.size} * kSector) {
        bytes_.assign(std::size_t{g.size} * kSector, 0);
        cachedLostWrites_.clear();
    }
    // The track's first sector: with 2 heads and 18 sectors per track, cylinder 1 head 0 starts at
    // sector 36, byte 18432.
    const std::size_t first =
        (static_cast<std::size_t>(cylinder) * g.heads + static_cast<std::size_t>(head)) * g.sectors;
    std::memset(bytes_.data() + first * kSector, 0xF6, std::size_t{g.sectors} * kSector);
    return true;
}

// Planned faults survive and wait for the next disk.
void SimulatedDisk::Eject() {
    bytes_.clear();
    cachedLostWrites_.clear();
    present_ = false;
}

// Faults add up: another one for the same sector is stored beside the first. times is the number
// of hits left, and a negative count never runs out.
void SimulatedDisk::AddReadError(std::uint32_t sector, int dosCode, int times) {
    faults_.emplace(sector, Fault{Fault::kReadError, dosCode, times});
}

// The read stops in front of this sector and returns what came before, without an error; it
// returns 0 when the sector is the first one asked for.
void SimulatedDisk::AddZeroByteRead(std::uint32_t sector, int times) {
    faults_.emplace(sector, Fault{Fault::kZeroByteRead, 0, times});
}

void SimulatedDisk::AddWriteError(std::uint32_t sector, int dosCode, int times) {
    faults_.emplace(sector, Fault{Fault::kWriteError, dosCode, times});
}

// The write is reported as done, but the stored bytes stay as they were; only reading back past
// the cache reveals it.
void SimulatedDisk::AddLostWrite(std::uint32_t sector, int times) {
    faults_.emplace(sector, Fault{Fault::kLostWrite, 0, times});
}

// Looks for a fault of this kind that still has hits left and uses one up, so it must be called
// only when the sector is really being transferred. Once one fault is spent, another of the same
// kind on that sector takes over.
const SimulatedDisk::Fault* SimulatedDisk::Trigger(std::uint32_t sector, Fault::Kind kind) {
    auto [from, to] = faults_.equal_range(sector);
    for (auto it = from; it != to; ++it) {
        Fault& f = it->second;
        if (f.kind != kind || f.times == 0) {
            continue;
        }
        if (f.times > 0) {
            --f.times;
        }
        // Returns a copy held in the disk, which the next hit overwrites; callers must use it
        // before calling again.
        lastTriggered_ = f;
        return &lastTriggered_;
    }
    return nullptr;
}

// Reads as through the system's cache: first the read errors of all pages touched, then the
// transfer itself, then the cached data laid over it. With a page size of 0 there is no cache and
// the page check is skipped.
long long SimulatedDisk::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                                OsError* error) {
    if (present_ && pageSectors_ > 0 && offset < bytes_.size() && size > 0) {
        // The cache fills whole pages: a failing sector anywhere in them fails this read.
        const std::uint64_t page = std::uint64_t{pageSectors_} * kSector;
        // Widens the request to page boundaries. With 8-sector pages, 512 bytes at offset 4608
        // cover bytes 4096 to 8192, so a bad sector 15 fails a read of sector 9 alone.
        const std::uint64_t from = offset / page * page;
        const std::uint64_t to =
            std::min<std::uint64_t>((offset + size + page - 1) / page * page, bytes_.size());
        for (std::uint64_t at = from; at < to; at += kSector) {
            const auto sector = static_cast<std::uint32_t>(at / kSector);
            // A hit here uses up one count of the fault, so an error planned once is gone when the
            // caller reads again.
            if (const Fault* f = Trigger(sector, Fault::kReadError)) {
                *error = DiskError(EIO, "read error (DOS code " + std::to_string(f->dosCode) + ")",
                                   OsErrorKind::kOther, f->dosCode);
                return -1;
            }
        }
    }
    const long long n = ReadUnbufferedAt(offset, buffer, size, error);
    // What the cache still holds of writes the disk lost is what a cached read returns.
    for (const auto& [sector, bytes] : cachedLostWrites_) {
        const std::uint64_t at = std::uint64_t{sector} * kSector;
        // Only sectors that lie wholly within the bytes actually read are replaced, which keeps
        // the copy inside the caller's buffer when the read came back short.
        if (n > 0 && at >= offset && at + kSector <= offset + static_cast<std::uint64_t>(n)) {
            std::memcpy(buffer + (at - offset), bytes.data(), kSector);
        }
    }
    return n;
}

// Reads what the disk itself holds, so a sector whose write was lost shows its old contents here.
// Only the sectors asked for can fail, not their neighbours in the page.
long long SimulatedDisk::ReadUnbufferedAt(std::uint64_t offset, std::uint8_t* buffer,
                                          std::size_t size, OsError* error) {
    if (!present_) {
        *error = DiskError(kNoMediumErrno, "no disk in the drive", OsErrorKind::kNoMedium, 2);
        return -1;
    }
    // Reading from the end onwards gives 0 bytes and no error, as at the end of a file.
    if (offset >= VisibleBytes() || size == 0) {
        return 0;
    }
    if (!ReadsAsStored()) {
        return MappedTransfer(offset, buffer, nullptr, size, error);
    }
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(offset + size, bytes_.size()));
    // Counts every sector touched, partial ones included: bytes 0 to 1300 are 3 sectors. The clock
    // gets the full request before any fault can cut it short.
    clock_.Request(offset / kSector, (end + kSector - 1) / kSector - offset / kSector);
    std::size_t pos = static_cast<std::size_t>(offset);
    while (pos < end) {
        const auto sector = static_cast<std::uint32_t>(pos / kSector);
        // Splits the range at sector boundaries so that faults are checked per sector: 1000 bytes
        // at offset 100 go in pieces of 412, 512 and 76.
        const std::size_t sectorEnd = std::min(end, (std::size_t{sector} + 1) * kSector);
        if (Trigger(sector, Fault::kZeroByteRead) != nullptr) {
            break;  // stops here: a zero-byte read when nothing came before
        }
        // A read error fails the whole call, even when earlier sectors were already copied to the
        // buffer. Callers that want those must ask again in smaller requests.
        if (const Fault* f = Trigger(sector, Fault::kReadError)) {
            *error = DiskError(EIO, "read error (DOS code " + std::to_string(f->dosCode) + ")",
                               OsErrorKind::kOther, f->dosCode);
            return -1;
        }
        std::memcpy(buffer + (pos - offset), bytes_.data() + pos, sectorEnd - pos);
        pos = sectorEnd;
    }
    return static_cast<long long>(pos - offset);
}

// Writes through to the image unless a planned fault steps in. A missing disk and write protection
// are checked before the size, so even an empty write reports them.
long long SimulatedDisk::WriteAt(std::uint64_t offset, const std::uint8_t* buffer,
                                 std::size_t size, OsError* error) {
    if (!present_) {
        *error = DiskError(kNoMediumErrno, "no disk in the drive", OsErrorKind::kNoMedium, 2);
        return -1;
    }
    if (writeProtected_) {
        *error = DiskError(EROFS, "the disk is write-protected", OsErrorKind::kWriteProtected,
                           kDosWriteProtected);
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    // Starting past the end is an error, unlike for a read. A write that only crosses the end is
    // cut there and returns the shorter count.
    if (offset >= VisibleBytes()) {
        *error = DiskError(ENOSPC, "past the end of the disk", OsErrorKind::kOther,
                           kDosSectorNotFound);
        return -1;
    }
    if (!ReadsAsStored()) {
        return MappedTransfer(offset, nullptr, buffer, size, error);
    }
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(offset + size, bytes_.size()));
    clock_.Request(offset / kSector, (end + kSector - 1) / kSector - offset / kSector);
    std::size_t pos = static_cast<std::size_t>(offset);
    while (pos < end) {
        const auto sector = static_cast<std::uint32_t>(pos / kSector);
        const std::size_t sectorEnd = std::min(end, (std::size_t{sector} + 1) * kSector);
        // Sectors before the failing one are already changed in the image although the call
        // returns -1.
        if (const Fault* f = Trigger(sector, Fault::kWriteError)) {
            *error = DiskError(EIO, "write error (DOS code " + std::to_string(f->dosCode) + ")",
                               OsErrorKind::kOther, f->dosCode);
            return -1;
        }
        if (Trigger(sector, Fault::kLostWrite) != nullptr) {
            // The lost data is remembered only when a cache is simulated and the whole sector was
            // written, as a cached entry is always a full sector.
            if (pageSectors_ > 0 && sectorEnd - pos == kSector) {
                std::memcpy(cachedLostWrites_[sector].data(), buffer + (pos - offset), kSector);
            }
        } else {
            std::memcpy(bytes_.data() + pos, buffer + (pos - offset), sectorEnd - pos);
            // A write that reaches the disk outdates what the cache kept; without this, ReadAt
            // would go on returning the older lost data.
            cachedLostWrites_.erase(sector);
        }
        pos = sectorEnd;
    }
    return static_cast<long long>(pos - offset);
}

// The names are indexed by the op value, so this list must keep the order of the enumeration and
// grow with it. Only the fields that matter to the op are printed.
std::string SimulatedCall::ToString() const {
    static const char* const kNames[] = {
        "open-raw",     "close-raw",    "seek",         "read",       "write",
        "open-vwin",    "close-vwin",   "ioctl",        "disk-size",  "find-files",
        "read-unbuffered", "get-geometry", "set-geometry", "flush", "format-begin",
        "format-track", "format-end"};
    std::string s = kNames[op];
    s += " drive=" + std::to_string(drive);
    switch (op) {
        case kOpenRaw: s += forWriting ? " write" : " read"; break;
        case kSeek: s += " offset=" + std::to_string(offset); break;
        case kRead:
        case kWrite:
        case kReadUnbuffered:
            s += " offset=" + std::to_string(offset) + " size=" + std::to_string(size);
            break;
        case kIoctl:
            // For an ioctl, offset and size carry the EDX and ECX registers as they were before
            // the call.
            s += " code=" + std::to_string(code) + " first=" + std::to_string(offset) +
                 " count=" + std::to_string(size);
            break;
        default: break;
    }
    if (!detail.empty()) {
        s += " " + detail;
    }
    return s + " result=" + std::to_string(result);
}

// An open handle with its own position and last error. The disk is looked up again on each call,
// so a disk changed or ejected while the handle is open is noticed by the next transfer.
class SimulatedRawDrive : public RawDrive {
public:
    SimulatedRawDrive(SimulatedPlatform& platform, int drive)
        : platform_(platform), drive_(drive) {
        ++platform_.openHandles_;
    }
    ~SimulatedRawDrive() override {
        --platform_.openHandles_;
        Record(SimulatedCall::kCloseRaw, 0, 0, 0);
    }
    // A copy would lower the open-handle count a second time when destroyed.
    SimulatedRawDrive(const SimulatedRawDrive&) = delete;
    SimulatedRawDrive& operator=(const SimulatedRawDrive&) = delete;

    long long Read(std::uint8_t* buffer, std::size_t size) override {
        const long long n = platform_.Disk(drive_).ReadAt(position_, buffer, size, &last_);
        // Recorded before the position moves, so the log shows where the transfer started. Failed
        // and empty transfers are logged too.
        Record(SimulatedCall::kRead, position_, size, n);
        if (n > 0) {
            position_ += static_cast<std::uint64_t>(n);
        }
        return n;
    }
    long long Write(const std::uint8_t* buffer, std::size_t size) override {
        const long long n = platform_.Disk(drive_).WriteAt(position_, buffer, size, &last_);
        Record(SimulatedCall::kWrite, position_, size, n);
        if (n > 0) {
            position_ += static_cast<std::uint64_t>(n);
        }
        return n;
    }
    // Accepts any offset, even past the end; the next Read then returns 0 and the next Write
    // fails.
    bool Seek(std::uint64_t offset) override {
        position_ = offset;
        Record(SimulatedCall::kSeek, offset, 0, 1);
        return true;
    }
    const OsError& LastError() const override { return last_; }
    // Without a simulated cache the two kinds of read would not differ, so none is offered.
    bool HasUnbufferedReads() const override {
        return platform_.Disk(drive_).CachePageSectors() > 0;
    }
    bool WantsWholeTrackWrites() const override {
        return platform_.Disk(drive_).WantsWholeTrackWrites();
    }
    // Takes its own offset and leaves position_ alone, so a sequence of plain reads carries on
    // undisturbed.
    long long ReadSectorUnbuffered(std::uint64_t offset, std::uint8_t* sector) override {
        const long long n = platform_.Disk(drive_).ReadUnbufferedAt(offset, sector, kSector, &last_);
        Record(SimulatedCall::kReadUnbuffered, offset, kSector, n);
        return n;
    }
    long long ReadRunUnbuffered(std::uint64_t offset, std::uint8_t* buffer,
                                std::size_t size) override {
        const long long n = platform_.Disk(drive_).ReadUnbufferedAt(offset, buffer, size, &last_);
        Record(SimulatedCall::kReadUnbuffered, offset, size, n);
        return n;
    }
    // Goes by the driver's geometry when there is one, whose size counts sectors, and only
    // otherwise by the image.
    std::optional<std::uint64_t> MediumBytes() const override {
        const SimulatedDisk& disk = platform_.Disk(drive_);
        if (disk.ReadGeometry()) {
            return std::uint64_t{disk.ReadGeometry()->size} * kSector;
        }
        return disk.Bytes().size();
    }

private:
    void Record(SimulatedCall::Op op, std::uint64_t offset, std::size_t size, long long result) {
        SimulatedCall c{op};
        c.drive = drive_;
        c.offset = offset;
        c.size = size;
        c.result = result;
        platform_.calls.push_back(c);
    }

    SimulatedPlatform& platform_;
    int drive_;
    std::uint64_t position_ = 0;
    OsError last_;
};

class SimulatedVwin : public VwinDevice {
public:
    SimulatedVwin(SimulatedPlatform& platform, std::uint8_t* buffer, std::size_t size)
        : platform_(platform), emulation_(platform, buffer, size) {
        ++platform_.openHandles_;
    }
    ~SimulatedVwin() override {
        --platform_.openHandles_;
        platform_.calls.push_back(SimulatedCall{SimulatedCall::kCloseVwin});
    }
    SimulatedVwin(const SimulatedVwin&) = delete;
    SimulatedVwin& operator=(const SimulatedVwin&) = delete;

    bool DeviceIoControl(std::uint32_t code, VwinRegisters& regs) override {
        SimulatedCall c{SimulatedCall::kIoctl};
        c.code = code;
        // The drive number sits in the low byte of EDX for INT 13h and of EAX for the other codes.
        // It is logged as passed, without translation.
        c.drive = code == kVwinIoctlInt13 ? static_cast<int>(regs.EDX & 0xFF)
                                          : static_cast<int>(regs.EAX & 0xFF);
        c.offset = regs.EDX;
        c.size = regs.ECX;
        // Recorded before the call so that the drive's own calls follow it in order.
        platform_.calls.push_back(c);
        // Kept as an index because the emulation may log calls of its own, and a growing vector
        // would invalidate a reference to this entry.
        const std::size_t at = platform_.calls.size() - 1;
        const bool ok = emulation_.DeviceIoControl(code, regs);
        // Bit 0 of the flags is the carry flag, by which DOS and BIOS calls report failure. The
        // log shows 0 for that case even though the ioctl itself returns true.
        platform_.calls[at].result = ok && (regs.Flags & 1) == 0 ? 1 : 0;
        return ok;
    }

private:
    SimulatedPlatform& platform_;
    VwinEmulation emulation_;
};

// The floppy controller of a simulated controller drive: every call is recorded, and the
// geometry and the format reach the drive's SimulatedDisk.
class SimulatedFloppyController : public FloppyController {
public:
    SimulatedFloppyController(SimulatedPlatform& platform, int drive)
        : platform_(platform), drive_(drive) {}

    DriveKind Kind() override { return Disk().FloppyDrive().kind; }
    // An image of unknown size has no detected geometry, so it is reported as no disk, just like
    // an empty drive.
    std::optional<DriverGeometry> Geometry(OsError* error) override {
        const auto& g = Disk().ReadGeometry();
        Record(SimulatedCall::kGetGeometry, g ? 1 : -1, {});
        if (!g) {
            SetNoDisk(error);
        }
        return g;
    }
    // Takes any geometry without checking it against the drive; the stored bytes do not move, but
    // the sectors are numbered differently from now on.
    bool SetGeometry(const DriverGeometry& g, OsError* error) override {
        (void)error;
        Disk().SetDriverGeometry(g);
        Record(SimulatedCall::kSetGeometry, 1,
               std::to_string(g.size) + ":" + std::to_string(g.sectors) + "/" +
                   std::to_string(g.heads) + "/" + std::to_string(g.tracks) +
                   " stretch=" + std::to_string(g.stretch) + " rate=" + std::to_string(g.rate) +
                   " gap=" + std::to_string(g.gap) + " fmt_gap=" + std::to_string(g.fmtGap));
        return true;
    }
    bool Flush(OsError* error) override {
        (void)error;
        Record(SimulatedCall::kFlush, 1, {});
        return true;
    }
    // Only a mark in the log, as is EndFormat: FormatTrack does not depend on either having been
    // called.
    bool BeginFormat(OsError* error) override {
        (void)error;
        Record(SimulatedCall::kFormatBegin, 1, {});
        return true;
    }
    bool FormatTrack(int cylinder, int head, OsError* error) override {
        const bool ok = Disk().FormatTrack(cylinder, head, error);
        const auto& g = Disk().ReadGeometry();
        // The driver's rule: interleave 2 below a format gap of 0x22.
        const int interleave = g && g->fmtGap < 0x22 ? 2 : 1;
        // Logged after the attempt, so a refused track appears as well, with result -1.
        Record(SimulatedCall::kFormatTrack, ok ? 1 : -1,
               "cylinder=" + std::to_string(cylinder) + " head=" + std::to_string(head) +
                   " interleave=" + std::to_string(interleave));
        return ok;
    }
    bool EndFormat(OsError* error) override {
        (void)error;
        Record(SimulatedCall::kFormatEnd, 1, {});
        return true;
    }

private:
    SimulatedDisk& Disk() { return platform_.Disk(drive_); }
    static void SetNoDisk(OsError* error) {
        if (error != nullptr) {
            *error = DiskError(kNoMediumErrno, "no disk in the drive", OsErrorKind::kNoMedium, 2);
        }
    }
    void Record(SimulatedCall::Op op, long long result, std::string detail) {
        SimulatedCall c{op};
        c.drive = drive_;
        c.result = result;
        c.detail = std::move(detail);
        platform_.calls.push_back(std::move(c));
    }

    SimulatedPlatform& platform_;
    int drive_;
};

FloppyDriveInfo SimulatedPlatform::FloppyDrive(int drive) {
    return Disk(drive).FloppyDrive();
}

// Only a drive attached to the floppy controller gets one; a USB drive is refused with ENODEV. The
// error pointer may be null.
std::unique_ptr<FloppyController> SimulatedPlatform::OpenFloppyController(int drive,
                                                                          OsError* error) {
    if (Disk(drive).FloppyDrive().attachment != FloppyAttachment::kController) {
        if (error != nullptr) {
            *error = DiskError(ENODEV, "not a drive on the floppy controller",
                               OsErrorKind::kNoDrive, kDosNotReady);
        }
        return nullptr;
    }
    return std::make_unique<SimulatedFloppyController>(*this, drive);
}

// Returns copies in the order of the log, so calls made later do not show up in the result.
std::vector<SimulatedCall> SimulatedPlatform::CallsOf(SimulatedCall::Op op) const {
    std::vector<SimulatedCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [op](const SimulatedCall& c) { return c.op == op; });
    return out;
}

std::string SimulatedPlatform::DriveDevicePath(int drive) {
    if (drive == 0 || (drive == 1 && driveBPresent_)) {
        return drive == 0 ? "simulated drive A:" : "simulated drive B:";
    }
    return {};
}

// Every attempt is logged, refused ones too. Write protection is not looked at here: a protected
// disk opens for writing, and the first Write fails.
std::unique_ptr<RawDrive> SimulatedPlatform::OpenRawDrive(int drive, bool forWriting,
                                                          OsError* error) {
    SimulatedCall c{SimulatedCall::kOpenRaw};
    c.drive = drive;
    c.forWriting = forWriting;
    OsError e;
    bool ok = true;
    // The order decides which error is seen: a missing drive comes before a planned open error,
    // and that before an empty drive.
    if (drive != 0 && !(drive == 1 && driveBPresent_)) {
        e = DiskError(ENODEV, "no such drive", OsErrorKind::kNoDrive, kDosNotReady);
        ok = false;
    } else if (Disk(drive).OpenError()) {
        e = *Disk(drive).OpenError();
        ok = false;
    } else if (!Disk(drive).HasDisk()) {
        e = DiskError(kNoMediumErrno, "no disk in the drive", OsErrorKind::kNoMedium, kDosNotReady);
        ok = false;
    }
    c.result = ok ? 1 : -1;
    calls.push_back(c);
    if (!ok) {
        if (error != nullptr) {
            *error = e;
        }
        return nullptr;
    }
    return std::make_unique<SimulatedRawDrive>(*this, drive);
}

std::unique_ptr<VwinDevice> SimulatedPlatform::OpenVwin32(std::uint8_t* transferBuffer,
                                                          std::size_t bufferSize) {
    SimulatedCall c{SimulatedCall::kOpenVwin};
    c.result = vwinAvailable_ ? 1 : -1;
    calls.push_back(c);
    if (!vwinAvailable_) {
        return nullptr;
    }
    return std::make_unique<SimulatedVwin>(*this, transferBuffer, bufferSize);
}

// Logs the query first, then reads the size through an ordinary raw handle, so open, read and
// close entries follow it in the log. The handle closes on return.
std::optional<std::int64_t> SimulatedPlatform::GetDiskSize(int drive, OsError* error) {
    SimulatedCall c{SimulatedCall::kDiskSize};
    c.drive = drive;
    calls.push_back(c);
    auto raw = OpenRawDrive(drive, false, error);
    if (!raw) {
        return std::nullopt;
    }
    return DiskSizeThroughDrive(*raw, error);
}

bool SimulatedPlatform::FindFiles(const std::string& pattern, std::vector<FoundFile>& out) {
    // Emptied before anything can fail, so a pattern without a drive or a drive that does not open
    // leaves no entries from an earlier search.
    out.clear();
    SimulatedCall c{SimulatedCall::kFindFiles};
    c.drive = DriveIndexOfPath(pattern);
    calls.push_back(c);
    if (c.drive < 0) {
        return false;
    }
    // No error is asked for, so the caller learns only that the search failed, not why.
    auto drive = OpenRawDrive(c.drive, false, nullptr);
    return drive && FindFilesThroughDrive(*drive, SearchNamePattern(pattern), out);
}

}  // namespace pelidor::platform
