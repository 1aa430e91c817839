#include "drive/PosixPlatform.h"

#include <fcntl.h>
#ifdef __linux__
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <sys/sysmacros.h>
#endif
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "image/ImageHeader.h"
#include "drive/DriveFileSearch.h"
#include "drive/FloppyController.h"
#include "drive/VwinEmulation.h"

namespace pelidor::platform {

namespace {

namespace fs = std::filesystem;

OsError ErrnoError(int err, bool writing) {
    OsError e;
    e.code = err;
    e.message = std::strerror(err);
    switch (err) {
        case ENXIO:
#ifdef ENOMEDIUM
        case ENOMEDIUM:
#endif
            e.kind = OsErrorKind::kNoMedium;
            e.message = "no disk in the drive";
            e.dosCode = kDosNotReady;
            break;
        case ENOENT:
        case ENODEV:
            e.kind = OsErrorKind::kNoDrive;
            e.dosCode = kDosNotReady;
            break;
        case EACCES:
        case EPERM:
            e.kind = writing ? OsErrorKind::kWriteProtected : OsErrorKind::kPermission;
            e.dosCode = writing ? kDosWriteProtected : kDosNotReady;
            break;
        case EROFS:
            e.kind = OsErrorKind::kWriteProtected;
            e.message = "the disk is write-protected";
            e.dosCode = kDosWriteProtected;
            break;
        case EBUSY:
            e.kind = OsErrorKind::kBusy;
            e.message = "the device is in use (is the disk mounted?)";
            e.dosCode = kDosNotReady;
            break;
        case EIO:
            e.dosCode = writing ? kDosWriteFault : kDosReadFault;
            break;
        case ENOSPC:
        case EINVAL:
            e.dosCode = kDosSectorNotFound;
            break;
        default:
            e.dosCode = kDosGeneralFailure;
            break;
    }
    return e;
}

void SetError(OsError* out, OsError e) {
    if (out != nullptr) {
        *out = std::move(e);
    }
}

// The logical sector size of a block device; 0 when the system does not say.
int LogicalSectorSize(int fd) {
#ifdef BLKSSZGET
    int size = 0;
    if (::ioctl(fd, BLKSSZGET, &size) == 0) {
        return size;
    }
#endif
    (void)fd;
    return 0;
}

class PosixRawDrive : public RawDrive {
public:
    // `fileSize`: the size of an image file, which writes never extend; 0 for a device.
    // `floppyDrive`: the device is a floppy drive (see WantsWholeTrackWrites).
    PosixRawDrive(int fd, OsError writeRefusal, std::uint64_t fileSize, bool floppyDrive,
                  std::string path)
        : fd_(fd),
          path_(std::move(path)),
          writeRefusal_(std::move(writeRefusal)),
          fileSize_(fileSize),
          floppyDrive_(floppyDrive),
          // O_DIRECT requests must be whole logical sectors: only 512-byte ones fit a sector.
          unbuffered_(fileSize == 0 && LogicalSectorSize(fd) == 512) {}
    ~PosixRawDrive() override { ::close(fd_); }
    PosixRawDrive(const PosixRawDrive&) = delete;
    PosixRawDrive& operator=(const PosixRawDrive&) = delete;

    long long Read(std::uint8_t* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd_, buffer + done, size - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                last_ = ErrnoError(errno, false);
                at_.reset();
                // Bytes already delivered count, as ReadFile reports them.
                return done > 0 ? static_cast<long long>(done) : -1;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        Moved(done);
        return static_cast<long long>(done);
    }

    long long Write(const std::uint8_t* buffer, std::size_t size) override {
        if (writeRefusal_.kind == OsErrorKind::kWriteProtected) {
            last_ = writeRefusal_;
            return -1;
        }
        if (fileSize_ != 0) {
            // A virtual disk keeps its size: a write past its end is cut there, as on a device.
            const off_t at =
                at_ ? static_cast<off_t>(*at_) : ::lseek(fd_, 0, SEEK_CUR);
            if (at < 0 || static_cast<std::uint64_t>(at) >= fileSize_) {
                last_ = ErrnoError(ENOSPC, true);
                return -1;
            }
            size = static_cast<std::size_t>(
                std::min<std::uint64_t>(size, fileSize_ - static_cast<std::uint64_t>(at)));
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, buffer + done, size - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                last_ = ErrnoError(errno, true);
                at_.reset();
                return done > 0 ? static_cast<long long>(done) : -1;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        Moved(done);
        return static_cast<long long>(done);
    }

    bool Seek(std::uint64_t offset) override {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
            last_ = ErrnoError(errno, false);
            at_.reset();
            return false;
        }
        at_ = offset;
        return true;
    }

    const OsError& LastError() const override { return last_; }

    bool HasUnbufferedReads() const override { return unbuffered_; }
    bool WantsWholeTrackWrites() const override { return floppyDrive_; }

    long long ReadSectorUnbuffered(std::uint64_t offset, std::uint8_t* sector) override {
        ForgetDriverTrack();
        return ReadUnbuffered(fd_, offset, sector, 512, &last_);
    }
    long long ReadRunUnbuffered(std::uint64_t offset, std::uint8_t* buffer,
                                std::size_t size) override {
        ForgetDriverTrack();
        return ReadUnbuffered(fd_, offset, buffer, size, &last_);
    }

    std::optional<std::uint64_t> MediumBytes() const override {
        if (fileSize_ != 0) {
            return fileSize_;
        }
#ifdef FDGETPRM
        // A floppy drive's geometry: what the driver found on the disk or was last set to.
        struct stat st {};
        floppy_struct geometry{};
        if (::fstat(fd_, &st) == 0 && S_ISBLK(st.st_mode) && major(st.st_rdev) == FLOPPY_MAJOR &&
            ::ioctl(fd_, FDGETPRM, &geometry) == 0 && geometry.size != 0) {
            return std::uint64_t{geometry.size} * 512;
        }
#endif
#ifdef BLKGETSIZE64
        std::uint64_t bytes = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &bytes) == 0) {
            return bytes;
        }
#endif
        return std::nullopt;
    }

private:
    int fd_;
    std::string path_;  // the device's, for its controller
    OsError writeRefusal_;  // kWriteProtected when the drive was opened for reading only
    std::uint64_t fileSize_;
    // Where the descriptor stands, while known (a fresh open stands at 0; after a failed call
    // the system is asked again): the end check of a virtual disk's writes needs no call.
    std::optional<std::uint64_t> at_ = 0;
    void Moved(std::size_t n) {
        if (at_) {
            *at_ += n;
        }
    }
    // The floppy driver keeps the last track it read or wrote in a buffer of its own, which
    // O_DIRECT does not pass: the first read past the cache drops it (FDFLUSH), so that the
    // disk itself answers. The driver takes FDFLUSH only from a writer: a drive opened for
    // reading flushes through its controller (opened for ioctls only).
    void ForgetDriverTrack() {
#ifdef FDFLUSH
        if (floppyDrive_ && !driverTrackForgotten_) {
            if (::ioctl(fd_, FDFLUSH) != 0) {
                if (auto controller = OpenFloppyControllerAtPath(path_, nullptr)) {
                    controller->Flush(nullptr);
                }
            }
            driverTrackForgotten_ = true;
        }
#endif
    }

    bool driverTrackForgotten_ = false;
    bool floppyDrive_;
    bool unbuffered_;
    OsError last_;
};

// Drops whatever the system caches for a block device, so no read returns the sectors of
// the disk that was in the drive before.
void DropCachedBlocks(int fd) {
#ifdef BLKFLSBUF
    if (::ioctl(fd, BLKFLSBUF, 0) == 0) {
        return;
    }
#endif
    // BLKFLSBUF needs CAP_SYS_ADMIN; a user in the disk group can still drop clean pages.
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

std::string ReadSmallFile(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

bool IsUfiInterface(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(dir / "bInterfaceClass", ec) &&
           ReadSmallFile(dir / "bInterfaceClass") == "08" &&
           ReadSmallFile(dir / "bInterfaceSubClass") == "04";
}

// Whether the block device `st` is a floppy drive: the PC floppy controller's (major 2) or a
// USB floppy drive (one of the sysfs folders above the device is a UFI interface).
bool IsFloppyDrive(const struct stat& st) {
    constexpr unsigned kFloppyMajor = 2;
    if (major(st.st_rdev) == kFloppyMajor) {
        return true;
    }
    std::error_code ec;
    fs::path dir = fs::canonical("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                                     std::to_string(minor(st.st_rdev)),
                                 ec);
    for (int depth = 0; !ec && depth < 16 && dir.has_relative_path(); ++depth) {
        if (IsUfiInterface(dir)) {
            return true;
        }
        dir = dir.parent_path();
    }
    return false;
}

#ifdef __linux__
// The floppy driver of the PC's controller (/dev/fd0), through its ioctls. The device is opened
// for ioctls only (access mode 3, as fdutils opens it): the driver then takes the geometry and
// format calls, which need a writer, without checking the disk's write protection or asking
// for a disk at opening.
class LinuxFloppyController : public FloppyController {
public:
    explicit LinuxFloppyController(int fd) : fd_(fd) {}
    ~LinuxFloppyController() override { ::close(fd_); }
    LinuxFloppyController(const LinuxFloppyController&) = delete;
    LinuxFloppyController& operator=(const LinuxFloppyController&) = delete;

    DriveKind Kind() override {
        floppy_drive_params params{};
        if (::ioctl(fd_, FDGETDRVPRM, &params) != 0) {
            return DriveKind::kUnknown;
        }
        return DriveKindOfCmos(params.cmos);
    }

    std::optional<DriverGeometry> Geometry(OsError* error) override {
        floppy_struct f{};
        if (!Call(FDGETPRM, &f, error)) {
            return std::nullopt;
        }
        DriverGeometry g;
        g.size = f.size;
        g.sectors = f.sect;
        g.heads = f.head;
        g.tracks = f.track;
        g.stretch = f.stretch;
        g.gap = f.gap;
        g.rate = f.rate;
        g.spec1 = f.spec1;
        g.fmtGap = f.fmt_gap;
        return g;
    }

    bool SetGeometry(const DriverGeometry& g, OsError* error) override {
        floppy_struct f{};
        f.size = g.size;
        f.sect = g.sectors;
        f.head = g.heads;
        f.track = g.tracks;
        f.stretch = g.stretch;
        f.gap = g.gap;
        f.rate = g.rate;
        f.spec1 = g.spec1;
        f.fmt_gap = g.fmtGap;
        f.name = nullptr;
        return Call(FDSETPRM, &f, error);
    }

    bool Flush(OsError* error) override { return Call(FDFLUSH, nullptr, error); }
    bool BeginFormat(OsError* error) override { return Call(FDFMTBEG, nullptr, error); }
    bool FormatTrack(int cylinder, int head, OsError* error) override {
        format_descr track{};
        track.device = 0;  // unused by the driver: the drive is the device opened
        track.head = static_cast<unsigned>(head);
        track.track = static_cast<unsigned>(cylinder);
        return Call(FDFMTTRK, &track, error);
    }
    bool EndFormat(OsError* error) override { return Call(FDFMTEND, nullptr, error); }

    // The drive types of the PC's CMOS, as the driver keeps them.
    static DriveKind DriveKindOfCmos(int cmos) {
        switch (cmos) {
            case 1: return DriveKind::k525DD;
            case 2: return DriveKind::k525HD;
            case 3: return DriveKind::k35DD;
            case 4: return DriveKind::k35HD;
            case 5:
            case 6: return DriveKind::k35ED;
            default: return DriveKind::kUnknown;
        }
    }

private:
    bool Call(unsigned long request, void* argument, OsError* error) {
        int result = -1;
        do {
            result = argument != nullptr ? ::ioctl(fd_, request, argument) : ::ioctl(fd_, request);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            SetError(error, ErrnoError(errno, true));
            return false;
        }
        return true;
    }

    int fd_;
};
#endif

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

long long ReadUnbuffered(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                         OsError* error) {
    constexpr std::size_t kSector = 512;
    const int flags = ::fcntl(fd, F_GETFL);
#ifdef O_DIRECT
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) {
        SetError(error, ErrnoError(errno, false));
        return -1;
    }
#else
    if (flags < 0) {
        SetError(error, ErrnoError(errno, false));
        return -1;
    }
#endif
    // O_DIRECT wants a buffer aligned to the logical sector; a page's alignment fits them all.
    const std::size_t whole = size / kSector * kSector;
    void* aligned = nullptr;
    if (whole == 0 || ::posix_memalign(&aligned, 4096, whole) != 0) {
        ::fcntl(fd, F_SETFL, flags);
        SetError(error, ErrnoError(whole == 0 ? EINVAL : ENOMEM, false));
        return -1;
    }
    std::size_t done = 0;
    int failure = 0;
    // The whole run in one request (a track costs a real drive one turn); when that fails,
    // sector by sector from its start, so that only the sectors that really fail are lost.
    if (whole > kSector) {
        ssize_t n = -1;
        do {
            n = ::pread(fd, aligned, whole, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(whole)) {
            std::memcpy(buffer, aligned, whole);
            done = whole;
        }
    }
    while (done + kSector <= size) {
        const ssize_t n = ::pread(fd, aligned, kSector, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        std::memcpy(buffer + done, aligned, static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < kSector) {
            break;
        }
    }
    std::free(aligned);
    ::fcntl(fd, F_SETFL, flags);
    if (failure != 0 && done == 0) {
        SetError(error, ErrnoError(failure, false));
        return -1;
    }
    return static_cast<long long>(done);
}

std::string LoopDeviceOnFile(const std::string& path, const fs::path& sysRoot) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return {};
    }
    std::error_code ec;
    for (fs::directory_iterator it(sysRoot / "block", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("loop", 0) != 0) {
            continue;
        }
        const std::string backing = ReadSmallFile(it->path() / "loop" / "backing_file");
        struct stat st {};
        if (!backing.empty() && ::stat(backing.c_str(), &st) == 0 && SameFile(st, file)) {
            return "/dev/" + name;
        }
    }
    return {};
}

std::vector<std::string> FindUsbFloppyDevices(const fs::path& sysRoot, const fs::path& devRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    const fs::path blockDir = sysRoot / "block";
    for (fs::directory_iterator it(blockDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("sd", 0) != 0) {
            continue;
        }
        std::error_code ec2;
        fs::path dir = fs::canonical(it->path() / "device", ec2);
        if (ec2) {
            continue;
        }
        // The interface lies a few levels above the SCSI device (lun, target, host).
        for (int level = 0; level < 8 && dir.has_relative_path(); ++level) {
            if (IsUfiInterface(dir)) {
                names.push_back(name);
                break;
            }
            dir = dir.parent_path();
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> paths;
    for (const auto& n : names) {
        paths.push_back((devRoot / n).string());
    }
    return paths;
}

std::string PosixDrivePath(int drive) {
    if (drive != 0 && drive != 1) {
        return {};
    }
    const char* env = std::getenv(drive == 0 ? "PELIDOR_DRIVE_A" : "PELIDOR_DRIVE_B");
    if (env != nullptr && env[0] != '\0') {
        return env;
    }
    const std::string fd = drive == 0 ? "/dev/fd0" : "/dev/fd1";
    std::error_code ec;
    if (fs::exists(fd, ec)) {
        return fd;
    }
    const auto usb = FindUsbFloppyDevices();
    if (static_cast<std::size_t>(drive) < usb.size()) {
        return usb[static_cast<std::size_t>(drive)];
    }
    return {};
}

int PosixPlatformId() {
    const char* env = std::getenv("PELIDOR_PLATFORM_ID");
    if (env != nullptr && (std::strcmp(env, "0") == 0 || std::strcmp(env, "1") == 0 ||
                           std::strcmp(env, "2") == 0)) {
        return env[0] - '0';
    }
    return 2;
}

std::unique_ptr<RawDrive> OpenPathDrive(const std::string& path, bool forWriting,
                                        OsError* error) {
    struct stat st {};
    if (path.empty()) {
        SetError(error, OsError{ENODEV, "no floppy drive is attached", OsErrorKind::kNoDrive,
                                kDosNotReady});
        return nullptr;
    }
    if (::stat(path.c_str(), &st) != 0) {
        SetError(error, ErrnoError(errno, false));
        return nullptr;
    }
    const bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISREG(st.st_mode)) {
        SetError(error, OsError{EINVAL, "neither a block device nor a disk image file",
                                OsErrorKind::kNotADisk, kDosNotReady});
        return nullptr;
    }
    if (!block && MediaByByteSize(static_cast<std::uint64_t>(st.st_size)) == nullptr) {
        SetError(error, OsError{EINVAL,
                                "the file's size (" + std::to_string(st.st_size) +
                                    " bytes) is not that of a " + MediaSizeNamesText() +
                                    " floppy disk",
                                OsErrorKind::kNotADisk, kDosNotReady});
        return nullptr;
    }

    OsError writeRefusal;
    int fd = -1;
    if (forWriting && !block && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        // A virtual floppy without a write bit is a write-protected disk, also for root.
        writeRefusal = OsError{EACCES, "the image file is read-only",
                               OsErrorKind::kWriteProtected, kDosWriteProtected};
        forWriting = false;
    }
    if (forWriting && !block) {
        // A file behind a loop device is that device's medium: writing it under the
        // device (and under whatever has it mounted) is as unsafe as writing a mounted disk.
        const std::string loop = LoopDeviceOnFile(path);
        if (!loop.empty()) {
            SetError(error, OsError{EBUSY,
                                    "the device is in use (is the disk mounted?): " + loop +
                                        " is set up on this file",
                                    OsErrorKind::kBusy, kDosNotReady});
            return nullptr;
        }
    }
    if (forWriting) {
        // O_EXCL on a block device refuses a device that is mounted; O_DSYNC makes every
        // write reach the medium before it reports success.
        fd = ::open(path.c_str(), O_RDWR | O_DSYNC | O_CLOEXEC | (block ? O_EXCL : 0));
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            const int writeErrno = errno;
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                writeRefusal = ErrnoError(writeErrno, true);
                writeRefusal.kind = OsErrorKind::kWriteProtected;
                writeRefusal.dosCode = kDosWriteProtected;
                if (!block) {
                    writeRefusal.message = "the image file is read-only";
                } else if (writeErrno != EROFS) {
                    writeRefusal.message =
                        "no permission to write to " + path +
                        " (the user needs write access to the device, e.g. membership of "
                        "the disk or floppy group)";
                }
            } else {
                errno = writeErrno;
            }
        }
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        OsError e = ErrnoError(errno, false);
        if (e.kind == OsErrorKind::kPermission) {
            e.message += " (the user needs access to the device, e.g. membership of the disk "
                         "or floppy group)";
        }
        SetError(error, std::move(e));
        return nullptr;
    }
    if (block) {
        DropCachedBlocks(fd);
    }
    return std::make_unique<PosixRawDrive>(fd, std::move(writeRefusal),
                                           block ? 0 : static_cast<std::uint64_t>(st.st_size),
                                           block && IsFloppyDrive(st), path);
}

FloppyDriveInfo FloppyDriveAtPath(const std::string& path) {
    FloppyDriveInfo info;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) ||
        !IsFloppyDrive(st)) {
        return info;
    }
#ifdef __linux__
    if (major(st.st_rdev) == FLOPPY_MAJOR) {
        info.attachment = FloppyAttachment::kController;
        OsError error;
        if (auto controller = OpenFloppyControllerAtPath(path, &error)) {
            info.kind = controller->Kind();
        }
        return info;
    }
#endif
    // Every USB floppy drive is a 3.5-inch high-density drive.
    info.attachment = FloppyAttachment::kUsb;
    info.kind = DriveKind::k35HD;
    return info;
}

std::unique_ptr<FloppyController> OpenFloppyControllerAtPath(const std::string& path,
                                                             OsError* error) {
#ifdef __linux__
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) ||
        major(st.st_rdev) != FLOPPY_MAJOR) {
        SetError(error, OsError{ENODEV, "not a drive on the floppy controller",
                                OsErrorKind::kNoDrive, kDosNotReady});
        return nullptr;
    }
    // Access mode 3: ioctls only (open(2) takes it on Linux; it needs read and write access).
    const int fd = ::open(path.c_str(), O_ACCMODE | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        OsError e = ErrnoError(errno, false);
        if (e.kind == OsErrorKind::kPermission) {
            e.message += " (setting the drive's geometry needs write access to the device, "
                         "e.g. membership of the disk or floppy group)";
        }
        SetError(error, std::move(e));
        return nullptr;
    }
    return std::make_unique<LinuxFloppyController>(fd);
#else
    (void)path;
    SetError(error, OsError{ENODEV, "not a drive on the floppy controller",
                            OsErrorKind::kNoDrive, kDosNotReady});
    return nullptr;
#endif
}

int PosixPlatform::PlatformId() const { return PosixPlatformId(); }

bool PosixPlatform::DriveBPresent() { return !PosixDrivePath(1).empty(); }

std::string PosixPlatform::DriveDevicePath(int drive) { return PosixDrivePath(drive); }

std::unique_ptr<RawDrive> PosixPlatform::OpenRawDrive(int drive, bool forWriting,
                                                      OsError* error) {
    return OpenPathDrive(PosixDrivePath(drive), forWriting, error);
}

std::unique_ptr<VwinDevice> PosixPlatform::OpenVwin32(std::uint8_t* transferBuffer,
                                                      std::size_t bufferSize) {
    return std::make_unique<VwinEmulation>(*this, transferBuffer, bufferSize);
}

std::optional<std::int64_t> PosixPlatform::GetDiskSize(int drive, OsError* error) {
    auto raw = OpenRawDrive(drive, false, error);
    if (!raw) {
        return std::nullopt;
    }
    return DiskSizeThroughDrive(*raw, error);
}

bool PosixPlatform::FindFiles(const std::string& pattern, std::vector<FoundFile>& out) {
    out.clear();
    const int index = DriveIndexOfPath(pattern);
    if (index < 0) {
        return false;
    }
    auto drive = OpenRawDrive(index, false, nullptr);
    return drive && FindFilesThroughDrive(*drive, SearchNamePattern(pattern), out);
}

Platform& NativePlatform() {
    static PosixPlatform platform;
    return platform;
}

}  // namespace pelidor::platform
