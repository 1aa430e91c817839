// FileReplace on POSIX systems: advisory locks (flock), anonymous temporary files (Linux's
// O_TMPFILE) and a rename that never replaces a file that appeared meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <vector>

#include "sys/FileReplace.h"
#include "sys/FileReplaceInternal.h"
#include "sys/RenameNoReplace.h"

namespace pelidor {

namespace fs = std::filesystem;
using namespace replace_detail;

namespace {

bool SameFile(const struct stat& a, std::uint64_t device, std::uint64_t inode) {
    return static_cast<std::uint64_t>(a.st_dev) == device &&
           static_cast<std::uint64_t>(a.st_ino) == inode;
}

// Makes the rename itself durable; a failure here no longer endangers either file.
void SyncFolder(const fs::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#ifdef O_TMPFILE
// Gives a complete anonymous temporary file its name, under the pattern. Create when it cannot
// be named here (no /proc and no privilege for AT_EMPTY_PATH).
TempStep NameAnonymousTemp(TempFile& tf, const fs::path& folder, const fs::path& target) {
    const std::string self = "/proc/self/fd/" + std::to_string(tf.Fd);
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        const fs::path name = folder / TemporaryName(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(tf.Fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
            tf.Path = name;
            return {};
        }
        err = errno;
    }
    return WriteFailure(ReplaceFault::Create, "cannot name the temporary file", err);
}
#endif

// Copies the first `size` bytes of the anonymous temporary file `anonymous` to a new file
// under the pattern (`named`, which is Fd < 0 when none could be made), and seals it.
TempStep CopyToNamedTemp(int anonymous, std::uint64_t size, const fs::path& folder,
                         const fs::path& target, int from, TempFile& named) {
    named = CreateNamedTemp(folder, target);
    if (named.Fd < 0) {
        const int err = errno;
        const fs::path tried = named.Path;
        named.Path.clear();  // not ours: never to be removed
        return WriteFailure(ReplaceFault::Create, "cannot create " + Quoted(tried), err);
    }
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        const ssize_t n = ::pread(anonymous, buffer.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return WriteFailure(ReplaceFault::Write, "cannot read the temporary file",
                                n < 0 ? errno : EIO);
        }
        const TempStep step =
            AppendToTemp(named, std::span<const std::uint8_t>(buffer.data(),
                                                              static_cast<std::size_t>(n)));
        if (step.Step != ReplaceFault::None) {
            return step;
        }
        at += static_cast<std::uint64_t>(n);
    }
    return SealTemp(named, from);
}

}  // namespace

namespace replace_detail {

int OpenNewTemp(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

long long WriteSome(int fd, const std::uint8_t* data, std::size_t n) {
    return ::write(fd, data, n);
}

int SyncFile(int fd) {
    return ::fsync(fd);
}

int CloseFile(int fd) {
    return ::close(fd);
}

void CopyPermissions(int fd, int from) {
    struct stat st {};
    if (from < 0 || ::fstat(from, &st) != 0) {
        return;
    }
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only a privileged caller may give the file away; the mode is still copied.
    }
    ::fchmod(fd, st.st_mode & 07777);
}

void LockWhileWriting(int fd) {
    ::flock(fd, LOCK_EX);
}

std::string FolderNotWritable(const fs::path& folder) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return "The folder " + Quoted(folder) + " cannot be written in (" + Reason(errno) + ").";
    }
    return {};
}

int OpenAnonymousTemp([[maybe_unused]] const fs::path& folder) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::flock(fd, LOCK_EX);
    }
    return fd;
#else
    return -1;
#endif
}

std::string ResolveTarget(const fs::path& target, fs::path& resolved) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec);
    if (ec) {
        return Quoted(target) + " cannot be found (" + ec.message() + ").";
    }
    // The components still to walk, the next one last; `current` never holds a link.
    std::vector<fs::path> todo;
    auto push = [&todo](const fs::path& p) {
        const fs::path relative = p.relative_path();
        std::vector<fs::path> parts(relative.begin(), relative.end());
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push(absolute);
    fs::path current = "/";
    int links = 0;
    while (!todo.empty()) {
        const fs::path part = todo.back();
        todo.pop_back();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            current = current.parent_path();
            continue;
        }
        const fs::path next = current / part;
        struct stat link {};
        if (::lstat(next.c_str(), &link) != 0) {
            return Quoted(target) + " cannot be found (" + Reason(errno) + ").";
        }
        if (!S_ISLNK(link.st_mode)) {
            current = next;
            continue;
        }
        if (++links > 40) {
            return Quoted(target) + " cannot be found (" + Reason(ELOOP) + ").";
        }
        struct stat folder {};
        if (::stat(current.c_str(), &folder) != 0) {
            return Quoted(target) + " cannot be found (" + Reason(errno) + ").";
        }
        const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
        if (shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
            return Quoted(next) +
                   " is a symbolic link of another user in a folder that everyone may write "
                   "in; it is not followed.";
        }
        std::vector<char> text(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlink(next.c_str(), text.data(), text.size() - 1);
        if (n < 0) {
            return Quoted(target) + " cannot be found (" + Reason(errno) + ").";
        }
        const fs::path points(std::string(text.data(), static_cast<std::size_t>(n)));
        if (points.is_absolute()) {
            current = "/";
        }
        push(points);
    }
    resolved = current;
    return {};
}

bool RemoveUnlessHeld(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    struct stat now {};
    // Locked: a writer is still at it. The name must still be this file when it goes.
    const bool removed =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(p.c_str(), &now) == 0 &&
        SameFile(now, static_cast<std::uint64_t>(st.st_dev),
                 static_cast<std::uint64_t>(st.st_ino)) &&
        ::unlink(p.c_str()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace replace_detail

namespace replace_detail {

namespace {

// Opens `path` with `flags` without waiting on what it names, and looks again at what was
// opened: a regular file is returned as a stream of `mode`.
std::FILE* OpenWithoutWaiting(const fs::path& path, int flags, const char* mode,
                              std::string& notRegular) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        notRegular = S_ISDIR(st.st_mode)    ? "a folder"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                                            : "not a regular file";
        ::close(fd);
        errno = err != 0 ? err : EINVAL;
        return nullptr;
    }
    // The status flags are those it was opened with (F_SETFL leaves the access mode alone).
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) {
        ::close(fd);
    }
    return f;
}

}  // namespace

std::FILE* OpenExistingForReading(const fs::path& path, std::string& notRegular) {
    // What the path names may change after the look before: open without waiting for a
    // FIFO's writer, and look again at what was opened.
    return OpenWithoutWaiting(path, O_RDONLY, "rb", notRegular);
}

std::FILE* OpenExistingForAppending(const fs::path& path, std::string& notRegular) {
    return OpenWithoutWaiting(path, O_WRONLY | O_APPEND | O_CREAT, "ab", notRegular);
}

std::vector<fs::path> TemporaryFilesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryFileName(entry->d_name)) {
            found.push_back(folder / entry->d_name);
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace replace_detail

std::string ReplaceLock::LockExisting() {
    const fs::path& target = requested_;
    int fd = ::open(resolved_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(resolved_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        return Quoted(target) + " cannot be opened (" + Reason(errno) + ").";
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return NotAFileMessage(target, "not a regular file");
    }
    if ((st.st_mode & 0222) == 0) {
        ::close(fd);
        return ReadOnlyMessage(target);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        // A file system without flock is written unlocked rather than not at all.
        if (err != ENOLCK && err != EOPNOTSUPP && err != ENOSYS) {
            ::close(fd);
            return err == EWOULDBLOCK
                       ? BusyMessage(target)
                       : Quoted(target) + " cannot be locked (" + Reason(err) + ").";
        }
    }
    // Another writer may have given the name to a new file between our open and our lock.
    struct stat now {};
    if (::stat(resolved_.c_str(), &now) != 0 ||
        !SameFile(now, static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino))) {
        ::close(fd);
        return ReplacedMeanwhileMessage(target);
    }
    fd_ = fd;
    device_ = static_cast<std::uint64_t>(st.st_dev);
    inode_ = static_cast<std::uint64_t>(st.st_ino);
    return {};
}

bool ReplacementFile::Name([[maybe_unused]] const fs::path& folder,
                           [[maybe_unused]] const fs::path& target) {
#ifdef O_TMPFILE
    if (path_.empty()) {
        TempFile tf{fd_, {}};
        TempStep failed = NameAnonymousTemp(tf, folder, target);
        if (failed.Step == ReplaceFault::Create) {
            // It cannot be named here: its bytes go to a file made under a name.
            TempFile named;
            failed = CopyToNamedTemp(fd_, written_, folder, target, ReplaceLockAccess::Fd(lock_),
                                     named);
            CloseFile(fd_);
            fd_ = named.Fd;
            path_ = named.Path;
        } else {
            path_ = tf.Path;
        }
        if (failed.Step != ReplaceFault::None) {
            Abandoned(failed.Step, failed.What, 0);
            return false;
        }
    }
#endif
    return true;
}

bool ReplacementFile::Place(const fs::path& folder, const fs::path& target) {
    ReplaceLock& lock = lock_;
    const std::string renameWhat = "cannot rename " + Quoted(path_) + " to " + Quoted(target);
    int copy = -1;
    if (lock.Existed()) {
        // Only while the name still is the file we locked: otherwise another run has replaced
        // it, and its file must not be lost.
        struct stat now {};
        if (::stat(target.c_str(), &now) != 0 ||
            !SameFile(now, ReplaceLockAccess::Device(lock), ReplaceLockAccess::Inode(lock))) {
            Abandoned(ReplaceFault::Rename, ReplacedMeanwhileMessage(lock.Requested()), 0);
            return false;
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            Abandoned(ReplaceFault::Rename, renameWhat, errno);
            return false;
        }
    } else if (const int err = sys::RenameNoReplace(path_, target, &copy); err != 0) {
        Abandoned(ReplaceFault::Rename,
                  err == EEXIST ? CreatedMeanwhileMessage(lock.Requested()) : renameWhat,
                  err == EEXIST ? 0 : err);
        return false;
    }
    SyncFolder(folder);
    if (copy >= 0) {
        // The bytes were copied to a file made under the target's name: that file is the one
        // the lock now covers, and the temporary file is gone.
        CloseFile(fd_);
        fd_ = copy;
        path_.clear();
        LockWhileWriting(fd_);
    }
    struct stat written {};
    ::fstat(fd_, &written);
    ReplaceLockAccess::Adopt(lock, fd_, static_cast<std::uint64_t>(written.st_dev),
                             static_cast<std::uint64_t>(written.st_ino));
    return true;
}

}  // namespace pelidor
