#include "transfer/RescueImage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace pelidor {
namespace {

std::string Why(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

#ifdef _WIN32
int SysOpenNew(const std::string& path) {
    return ::_open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long long SysWrite(int fd, const std::uint8_t* p, std::size_t n) {
    return ::_write(fd, p, static_cast<unsigned>(n));
}
int SysSync(int fd) { return ::_commit(fd); }
int SysClose(int fd) { return ::_close(fd); }
int SysRemove(const std::string& path) { return ::_unlink(path.c_str()); }
bool SysRename(const std::string& from, const std::string& to, bool replace) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExA(from.c_str(), to.c_str(), flags)) {
        return true;
    }
    errno = ::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS
                ? EEXIST
                : EIO;
    return false;
}
void SyncFolder(const std::filesystem::path&) {}
#else
int SysOpenNew(const std::string& path) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                  0666 & ~mask);
}
long long SysWrite(int fd, const std::uint8_t* p, std::size_t n) { return ::write(fd, p, n); }
int SysSync(int fd) { return ::fsync(fd); }
int SysClose(int fd) { return ::close(fd); }
int SysRemove(const std::string& path) { return ::unlink(path.c_str()); }
bool SysRename(const std::string& from, const std::string& to, bool replace) {
    if (replace) {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    // link() never replaces: it fails with EEXIST when something has the name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

// A name no other writer uses: the target's own name, hidden, with a random part.
std::filesystem::path TemporaryName(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::mt19937_64 random(static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count()) ^ counter++);
    return path.parent_path() /
           ("." + path.filename().string() + ".pelidor-tmp-" + std::to_string(random() % 1000000000));
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::vector<std::span<const std::uint8_t>>& parts, bool replace,
                         std::string* error) {
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TemporaryName(path);
        fd = SysOpenNew(temp.string());
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        *error = Why("cannot create a temporary file for", path, errno);
        return false;
    }
    int failure = 0;
    std::string step;
    for (const auto& part : parts) {
        std::size_t done = 0;
        while (failure == 0 && done < part.size()) {
            const long long n = SysWrite(fd, part.data() + done, part.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                failure = n < 0 ? errno : ENOSPC;
                step = "cannot write";
            } else {
                done += static_cast<std::size_t>(n);
            }
        }
    }
    if (failure == 0 && SysSync(fd) != 0) {
        failure = errno;
        step = "cannot flush";
    }
    if (SysClose(fd) != 0 && failure == 0) {
        failure = errno;
        step = "cannot write";
    }
    if (failure == 0 && !SysRename(temp.string(), path.string(), replace)) {
        failure = errno;
        step = failure == EEXIST ? "something else now has the name" : "cannot rename over";
    }
    if (failure != 0) {
        SysRemove(temp.string());
        *error = Why(step, path, failure);
        return false;
    }
    SyncFolder(path.parent_path());
    return true;
}

std::unique_ptr<RescueImageFile> RescueImageFile::Open(const std::filesystem::path& path,
                                                       std::string* error) {
    std::unique_ptr<RescueImageFile> f(new RescueImageFile);
#ifdef _WIN32
    f->fd_ = ::_open(path.string().c_str(), _O_RDWR | _O_BINARY);
#else
    f->fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
#endif
    if (f->fd_ < 0) {
        *error = Why("cannot open", path, errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(f->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path.string() + " is not a regular file";
        return nullptr;
    }
    f->size_ = static_cast<std::uint64_t>(st.st_size);
#ifdef _WIN32
    OVERLAPPED all{};
    if (!::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(f->fd_)),
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &all)) {
        *error = path.string() + " is in use by another program";
        return nullptr;
    }
#else
    if (::flock(f->fd_, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? path.string() + " is in use by another program"
                                      : Why("cannot lock", path, errno);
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
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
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
