#include "FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelidor {

namespace fs = std::filesystem;

namespace {

// Taken when the program is loaded: a temporary file older than this cannot be one this run is
// still writing.
const fs::file_time_type g_processStart = fs::file_time_type::clock::now();

ReplaceFault g_fault = ReplaceFault::None;
std::function<void()> g_beforeRename;

bool TakeFault(ReplaceFault step) {
    if (g_fault == step) {
        g_fault = ReplaceFault::None;
        return true;
    }
    return false;
}

std::string Reason(int err) {
    return std::strerror(err);
}

std::string Quoted(const fs::path& p) {
    return p.string();
}

std::string ReadOnlyMessage(const fs::path& p) {
    return Quoted(p) + " is read-only; it is never replaced or changed.";
}

#ifndef _WIN32
std::string BusyMessage(const fs::path& p) {
    return Quoted(p) +
           " is being changed by another program right now; it was not changed by this one.";
}

std::string ReplacedMeanwhileMessage(const fs::path& p) {
    return Quoted(p) +
           " was replaced by another program meanwhile; its new contents were kept and this "
           "change was not stored.";
}
#endif

std::string CreatedMeanwhileMessage(const fs::path& p) {
    return Quoted(p) +
           " was created by another program meanwhile; it was kept and this file was not "
           "stored.";
}

bool HasNoWriteBit(fs::perms perms) {
    return (perms & (fs::perms::owner_write | fs::perms::group_write |
                     fs::perms::others_write)) == fs::perms::none;
}

const char* KindOfType(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

std::string RandomSuffix() {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(),
                           static_cast<unsigned>(
                               std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }();
    std::string s;
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
        s += kAlphabet[generator() % (sizeof kAlphabet - 1)];
    }
    return s;
}

// ".NAME.pelidor-XXXXXX"; a very long NAME is cut so that the whole stays a valid file name.
std::string TemporaryName(const fs::path& target) {
    std::string name = target.filename().string();
    if (name.size() > 200) {
        name.resize(200);
    }
    return "." + name + std::string(kTemporaryInfix) + RandomSuffix();
}

fs::path FolderOf(const fs::path& p) {
    const fs::path folder = p.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

#ifdef _WIN32
int OpenNewTemp(const fs::path& p) {
    return _open(p.string().c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
}
int WriteSome(int fd, const std::uint8_t* data, std::size_t n) {
    return _write(fd, data, static_cast<unsigned>(n > 0x40000000 ? 0x40000000 : n));
}
int SyncFile(int fd) {
    return _commit(fd);
}
int CloseFile(int fd) {
    return _close(fd);
}
#else
int OpenNewTemp(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
ssize_t WriteSome(int fd, const std::uint8_t* data, std::size_t n) {
    return ::write(fd, data, n);
}
int SyncFile(int fd) {
    return ::fsync(fd);
}
int CloseFile(int fd) {
    return ::close(fd);
}
// The replaced file keeps its mode and, where the caller may set it, its owner.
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
// Makes the rename itself durable; a failure here no longer endangers either file.
void SyncFolder(const fs::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
// rename() that fails with EEXIST instead of replacing a file that appeared meanwhile.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
#endif
    // A file system without it: link() never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}
bool SameFile(const struct stat& a, std::uint64_t device, std::uint64_t inode) {
    return static_cast<std::uint64_t>(a.st_dev) == device &&
           static_cast<std::uint64_t>(a.st_ino) == inode;
}
#endif

// The temporary file being written: its descriptor and, once it has one, its name.
struct TempFile {
    int Fd = -1;
    fs::path Path;
};

// The step at which writing the temporary file failed, with what and why; None when it did not.
struct TempStep {
    ReplaceFault Step = ReplaceFault::None;
    std::string What;
};

TempStep WriteFailure(ReplaceFault step, const std::string& what, int err) {
    return {step, what + ": " + Reason(err)};
}

// Writes `bytes` at the end of the temporary file.
TempStep AppendToTemp(const TempFile& tf, std::span<const std::uint8_t> bytes) {
    const std::string name = tf.Path.empty() ? "the temporary file" : Quoted(tf.Path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (TakeFault(ReplaceFault::Write)) {
            return WriteFailure(ReplaceFault::Write, "cannot write " + name, ENOSPC);
        }
        const auto n = WriteSome(tf.Fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WriteFailure(ReplaceFault::Write, "cannot write " + name, errno);
        }
        if (n == 0) {
            return WriteFailure(ReplaceFault::Write, "cannot write " + name, ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Gives the written file the permissions of the locked target (descriptor `from`), and
// flushes it to the disk.
TempStep SealTemp(const TempFile& tf, [[maybe_unused]] int from) {
    const std::string name = tf.Path.empty() ? "the temporary file" : Quoted(tf.Path);
#ifndef _WIN32
    CopyPermissions(tf.Fd, from);
#endif
    if (TakeFault(ReplaceFault::Sync)) {
        return WriteFailure(ReplaceFault::Sync, "cannot flush " + name, EIO);
    }
    if (SyncFile(tf.Fd) != 0) {
        return WriteFailure(ReplaceFault::Sync, "cannot flush " + name, errno);
    }
    return {};
}

// Makes a new temporary file under the pattern beside `target`, locked; Fd < 0 on failure
// (errno says why, Path the last name tried).
TempFile CreateNamedTemp(const fs::path& folder, const fs::path& target) {
    TempFile tf;
    for (int attempt = 0; attempt < 100 && tf.Fd < 0; ++attempt) {
        tf.Path = folder / TemporaryName(target);
        tf.Fd = OpenNewTemp(tf.Path);
        if (tf.Fd < 0 && errno != EEXIST) {
            break;
        }
    }
#ifndef _WIN32
    if (tf.Fd >= 0) {
        // Locked while it is written, so that no other run takes it for a stale leftover.
        ::flock(tf.Fd, LOCK_EX);
    }
#endif
    return tf;
}

#ifdef __linux__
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

}  // namespace

struct ReplaceLockAccess {
    static int Fd(const ReplaceLock& l) { return l.fd_; }
    // After a rename the lock goes on covering the file that now has the name: the new file,
    // locked through `fd` by its writer.
    static void Adopt(ReplaceLock& l, int fd, std::uint64_t device, std::uint64_t inode) {
#ifndef _WIN32
        if (l.fd_ >= 0) {
            ::close(l.fd_);
        }
#endif
        l.fd_ = fd;
        l.device_ = device;
        l.inode_ = inode;
        l.existed_ = true;
    }
    static std::uint64_t Device(const ReplaceLock& l) { return l.device_; }
    static std::uint64_t Inode(const ReplaceLock& l) { return l.inode_; }
};

bool IsTemporaryFileName(std::string_view name) {
    const std::size_t tail = kTemporaryInfix.size() + kTemporarySuffixLength;
    if (name.size() < 2 + tail || name[0] != '.') {
        return false;
    }
    if (name.substr(name.size() - tail, kTemporaryInfix.size()) != kTemporaryInfix) {
        return false;
    }
    const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
    return std::all_of(suffix.begin(), suffix.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

std::string NonRegularFileKind(const fs::path& path) {
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(path, ec);
    if (!fs::exists(own)) {
        return {};
    }
    const fs::file_status target = fs::status(path, ec);
    if (!fs::exists(target)) {
        return fs::is_symlink(own) ? "a symbolic link to nothing" : std::string();
    }
    if (fs::is_regular_file(target)) {
        return {};
    }
    return KindOfType(target.type());
}

std::string NotAFileMessage(const fs::path& path, const std::string& kind) {
    return Quoted(path) + " is " + kind + ", not a file.";
}

std::FILE* OpenRegularFile(const fs::path& path, std::string& notRegular) {
    notRegular = NonRegularFileKind(path);
    if (!notRegular.empty()) {
        errno = EINVAL;
        return nullptr;
    }
#ifdef _WIN32
    return std::fopen(path.string().c_str(), "rb");
#else
    // What the path names may change after the look above: open without waiting for a FIFO's
    // writer, and look again at what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        ::close(fd);
    }
    return f;
#endif
}

std::string WhyNotWritable(const fs::path& target) {
    if (const std::string kind = NonRegularFileKind(target); !kind.empty()) {
        return NotAFileMessage(target, kind);
    }
    std::error_code ec;
    const fs::file_status st = fs::status(target, ec);
    fs::path resolved = target;
    if (fs::exists(st)) {
        if (HasNoWriteBit(st.permissions())) {
            return ReadOnlyMessage(target);
        }
        resolved = fs::canonical(target, ec);
        if (ec) {
            return Quoted(target) + " cannot be found (" + ec.message() + ").";
        }
    }
    const fs::path folder = FolderOf(resolved);
    const fs::file_status fst = fs::status(folder, ec);
    if (!fs::exists(fst)) {
        return "The folder " + Quoted(folder) + " does not exist.";
    }
    if (!fs::is_directory(fst)) {
        return Quoted(folder) + " is not a folder.";
    }
#ifndef _WIN32
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return "The folder " + Quoted(folder) + " cannot be written in (" + Reason(errno) + ").";
    }
#endif
    return {};
}

ReplaceLock::~ReplaceLock() {
    Release();
}

void ReplaceLock::Release() {
#ifndef _WIN32
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor releases the flock
    }
#endif
    fd_ = -1;
    held_ = false;
    existed_ = false;
}

std::string ReplaceLock::Acquire(const fs::path& target) {
    Release();
    requested_ = target;
    resolved_ = target;
    if (std::string why = WhyNotWritable(target); !why.empty()) {
        return why;
    }
    std::error_code ec;
    existed_ = fs::exists(fs::status(target, ec));
    if (existed_) {
        resolved_ = fs::canonical(target, ec);
        if (ec) {
            return Quoted(target) + " cannot be found (" + ec.message() + ").";
        }
    }
#ifndef _WIN32
    if (existed_) {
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
    }
#endif
    held_ = true;
    return {};
}

void InjectReplaceFaultForTest(ReplaceFault fault) {
    g_fault = fault;
}

void SetBeforeRenameHookForTest(std::function<void()> hook) {
    g_beforeRename = std::move(hook);
}

fs::file_time_type ProcessStartTime() {
    return g_processStart;
}

std::size_t RemoveStaleTemporaryFiles(const fs::path& folder, fs::file_time_type olderThan) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        if (!IsTemporaryFileName(p.filename().string())) {
            continue;
        }
        std::error_code e;
        if (!fs::is_regular_file(fs::symlink_status(p, e)) || e) {
            continue;
        }
        const auto written = fs::last_write_time(p, e);
        if (e || written >= olderThan) {
            continue;
        }
#ifdef _WIN32
        // A file its writer still has open cannot be deleted.
        if (fs::remove(p, e)) {
            ++removed;
        }
#else
        const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        struct stat now {};
        // Locked: a writer is still at it. The name must still be this file when it goes.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(p.c_str(), &now) == 0 &&
            SameFile(now, static_cast<std::uint64_t>(st.st_dev),
                     static_cast<std::uint64_t>(st.st_ino)) &&
            ::unlink(p.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
#endif
    }
    return removed;
}

#ifdef __linux__
namespace {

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
#endif

ReplacementFile::ReplacementFile(ReplaceLock& lock) : lock_(lock) {
    if (!lock.Held()) {
        Fail(ReplaceFault::Create, Quoted(lock.Requested()) + " is not locked for writing.");
        return;
    }
    const fs::path target = lock.Target();
    const fs::path folder = FolderOf(target);
    // Two seconds of grace: file systems stamp times coarsely (FAT to two seconds), so a file
    // made just after this process started may carry an earlier time.
    RemoveStaleTemporaryFiles(folder, ProcessStartTime() - std::chrono::seconds(2));

    if (TakeFault(ReplaceFault::Create)) {
        Fail(ReplaceFault::Create,
             "cannot create a temporary file in " + Quoted(folder) + ": " + Reason(EACCES));
        return;
    }
#ifdef __linux__
    // Where the file system allows it, the new contents are written to a file without a name,
    // locked from its creation, and named only once complete: no other run can ever see it
    // unlocked and take it for a stale leftover. Opened for reading too, so that its bytes
    // can be copied to a named file where it cannot be named.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_EX);
        return;
    }
#endif
    TempFile tf = CreateNamedTemp(folder, target);
    if (tf.Fd < 0) {
        Fail(ReplaceFault::Create, "cannot create " + Quoted(tf.Path) + ": " + Reason(errno));
        return;
    }
    fd_ = tf.Fd;
    path_ = tf.Path;
}

ReplacementFile::~ReplacementFile() {
    if (!finished_) {
        Abandon();
    }
}

void ReplacementFile::Fail(ReplaceFault step, const std::string& error) {
    result_.Ok = false;
    result_.Error = error;
    result_.FailedAt = step;
}

void ReplacementFile::Abandon() {
    finished_ = true;
    if (fd_ >= 0) {
        CloseFile(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove(path_, ec);
        path_.clear();
    }
}

bool ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
    if (!result_.Ok || finished_) {
        return false;
    }
    const TempStep step = AppendToTemp(TempFile{fd_, path_}, bytes);
    if (step.Step != ReplaceFault::None) {
        Fail(step.Step, step.What);
        return false;
    }
    written_ += bytes.size();
    return true;
}

ReplaceResult ReplacementFile::Finish() {
    if (finished_) {
        return result_;
    }
    auto abandon = [&](ReplaceFault step, const std::string& what, int err) {
        Abandon();
        Fail(step, err != 0 ? what + ": " + Reason(err) : what);
        return result_;
    };
    if (!result_.Ok) {
        Abandon();
        return result_;
    }
    ReplaceLock& lock = lock_;
    const fs::path target = lock.Target();
    const fs::path folder = FolderOf(target);
    TempStep failed = SealTemp(TempFile{fd_, path_}, ReplaceLockAccess::Fd(lock));
    if (failed.Step != ReplaceFault::None) {
        return abandon(failed.Step, failed.What, 0);
    }
#ifdef __linux__
    if (path_.empty()) {
        TempFile tf{fd_, {}};
        failed = NameAnonymousTemp(tf, folder, target);
        if (failed.Step == ReplaceFault::Create) {
            // It cannot be named here: its bytes go to a file made under a name.
            TempFile named;
            failed = CopyToNamedTemp(fd_, written_, folder, target, ReplaceLockAccess::Fd(lock),
                                     named);
            CloseFile(fd_);
            fd_ = named.Fd;
            path_ = named.Path;
        } else {
            path_ = tf.Path;
        }
        if (failed.Step != ReplaceFault::None) {
            return abandon(failed.Step, failed.What, 0);
        }
    }
#endif
    const int fd = fd_;
    const fs::path temp = path_;
#ifdef _WIN32
    // Windows cannot rename an open file.
    fd_ = -1;
    if (CloseFile(fd) != 0) {
        return abandon(ReplaceFault::Sync, "cannot close " + Quoted(temp), errno);
    }
#endif
    if (g_beforeRename) {
        auto hook = std::move(g_beforeRename);
        g_beforeRename = nullptr;
        hook();
    }
    if (TakeFault(ReplaceFault::Rename)) {
        return abandon(ReplaceFault::Rename,
                       "cannot rename " + Quoted(temp) + " to " + Quoted(target), EXDEV);
    }
    const std::string renameWhat = "cannot rename " + Quoted(temp) + " to " + Quoted(target);
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING a file that appeared meanwhile is never replaced.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (lock.Existed() ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(temp.string().c_str(), target.string().c_str(), flags) == 0) {
        const DWORD err = GetLastError();
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
            return abandon(ReplaceFault::Rename, CreatedMeanwhileMessage(lock.Requested()), 0);
        }
        return abandon(ReplaceFault::Rename,
                       renameWhat + ": system error " + std::to_string(err), 0);
    }
#else
    if (lock.Existed()) {
        // Only while the name still is the file we locked: otherwise another run has replaced
        // it, and its file must not be lost.
        struct stat now {};
        if (::stat(target.c_str(), &now) != 0 ||
            !SameFile(now, ReplaceLockAccess::Device(lock), ReplaceLockAccess::Inode(lock))) {
            return abandon(ReplaceFault::Rename, ReplacedMeanwhileMessage(lock.Requested()), 0);
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            return abandon(ReplaceFault::Rename, renameWhat, errno);
        }
    } else if (const int err = RenameNoReplace(temp, target); err != 0) {
        return abandon(ReplaceFault::Rename,
                       err == EEXIST ? CreatedMeanwhileMessage(lock.Requested()) : renameWhat,
                       err == EEXIST ? 0 : err);
    }
    SyncFolder(folder);
    struct stat written {};
    ::fstat(fd, &written);
    ReplaceLockAccess::Adopt(lock, fd, static_cast<std::uint64_t>(written.st_dev),
                             static_cast<std::uint64_t>(written.st_ino));
#endif
    // The descriptor now belongs to the lock (or is closed); the file has the target's name.
    fd_ = -1;
    path_.clear();
    finished_ = true;
    return result_;
}

ReplaceResult ReplaceFileContents(ReplaceLock& lock,
                                  const std::vector<std::span<const std::uint8_t>>& parts) {
    ReplacementFile file(lock);
    for (const auto& part : parts) {
        if (!file.Write(part)) {
            break;
        }
    }
    return file.Finish();
}

ReplaceResult ReplaceFileContents(const fs::path& target,
                                  const std::vector<std::span<const std::uint8_t>>& parts) {
    ReplaceLock lock;
    if (std::string why = lock.Acquire(target); !why.empty()) {
        ReplaceResult r;
        r.Ok = false;
        r.Error = std::move(why);
        r.FailedAt = ReplaceFault::Create;
        return r;
    }
    return ReplaceFileContents(lock, parts);
}

}  // namespace pelidor
