/*
 * Gives a rescue read and write access to byte ranges of an existing image file. Open does the
 * checks and hands out an object only once the descriptor is open, is a regular file and is
 * locked; the destructor gives up both. ReadAt and WriteAt loop until the whole range has moved,
 * and like Sync they return false on failure and leave the reason in error_. What WriteAt sent
 * counts as on the disk only after Sync has succeeded.
 */
#include "engine/RescueImage.h"

#include "sys/FileOpen.h"
#include "sys/FileReplace.h"
#include "sys/Utf8Path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace pelidor {
namespace {

// `err` is a parameter so that errno is copied at the call, before the string building here can
// change it.
std::string Why(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + sys::Utf8FromPath(path) + ": " + std::strerror(err);
}

#ifdef _WIN32
int SysSync(int fd) { return ::_commit(fd); }
int SysClose(int fd) { return ::_close(fd); }
#else
int SysSync(int fd) { return ::fsync(fd); }
int SysClose(int fd) { return ::close(fd); }
#endif

}  // namespace

std::unique_ptr<RescueImageFile> RescueImageFile::Open(const std::filesystem::path& path,
                                                       std::string* error) {
    // What no writer of this program touches (a file without a write bit, a folder, a FIFO, a
    // device) is refused before it is opened.
    if (std::string why = WhyNotWritable(path); !why.empty()) {
        *error = std::move(why);
        return nullptr;
    }
    // A symbolic link is followed to the file it names, which is the one opened (the link
    // stays a link); that file itself is opened without following another link.
    std::error_code ec;
    // canonical follows a chain of links to the last file; a link that leads nowhere ends in `ec`.
    // Messages keep naming `path`, as the caller gave it.
    const std::filesystem::path target =
        std::filesystem::is_symlink(path, ec) ? std::filesystem::canonical(path, ec) : path;
    if (ec) {
        *error = "cannot open " + sys::Utf8FromPath(path) + ": " + ec.message() + ".";
        return nullptr;
    }
    // From here on `f` owns the descriptor, so each early return below closes it through the
    // destructor.
    std::unique_ptr<RescueImageFile> f(new RescueImageFile);
    f->fd_ = sys::OpenExistingReadWrite(target);
    if (f->fd_ < 0) {
        *error = Why("cannot open", path, errno) + ".";
        return nullptr;
    }
    // Looks at what was opened, not at the name again, which may have come to mean another file
    // since the check above.
    struct stat st {};
    if (::fstat(f->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = sys::Utf8FromPath(path) + " is not a regular file.";
        return nullptr;
    }
    f->size_ = static_cast<std::uint64_t>(st.st_size);
#ifdef _WIN32
    OVERLAPPED all{};
    // The range starts at offset 0 and has the largest length, so bytes added by later writes are
    // covered too.
    if (!::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(f->fd_)),
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &all)) {
        *error = sys::Utf8FromPath(path) + " is in use by another program.";
        return nullptr;
    }
#else
    // LOCK_NB fails at once instead of waiting. flock belongs to this one opening of the file, so
    // a second Open in the same process is refused as well.
    if (::flock(f->fd_, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? sys::Utf8FromPath(path) + " is in use by another program."
                                      : Why("cannot lock", path, errno) + ".";
        return nullptr;
    }
#endif
    return f;
}

RescueImageFile::~RescueImageFile() {
    if (fd_ >= 0) {
        SysClose(fd_);  // releases the lock
    }
}

bool RescueImageFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // One read may bring fewer bytes than asked: for 512 bytes at 1024, a first read of 200 leaves
    // 312 to fetch at 1224.
    while (done < out.size()) {
#ifdef _WIN32
        const long long n = ::_lseeki64(fd_, static_cast<long long>(offset + done), SEEK_SET) < 0
                                ? -1
                                : ::_read(fd_, out.data() + done,
                                          static_cast<unsigned>(out.size() - done));
#else
        const long long n = ::pread(fd_, out.data() + done, out.size() - done,
                                    static_cast<off_t>(offset + done));
#endif
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the end of the file, and errno says nothing then.
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "the image file is shorter than its header says";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool RescueImageFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
#ifdef _WIN32
        const long long n =
            ::_lseeki64(fd_, static_cast<long long>(offset + done), SEEK_SET) < 0
                ? -1
                : ::_write(fd_, data.data() + done, static_cast<unsigned>(data.size() - done));
#else
        const long long n = ::pwrite(fd_, data.data() + done, data.size() - done,
                                     static_cast<off_t>(offset + done));
#endif
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero must count as a failure, or the loop would never end.
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Grows only when the write ended past the old end: 512 bytes at 1024 in a 1024-byte file give
    // 1536, at 0 they leave 1024.
    size_ = std::max(size_, offset + data.size());
    return true;
}

bool RescueImageFile::Sync() {
    if (SysSync(fd_) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace pelidor
