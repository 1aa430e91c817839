#include "sys/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "sys/FileReplaceInternal.h"
#include "sys/FileReplaceTestHooks.h"
#include "sys/Utf8Path.h"

namespace pelidor {

namespace fs = std::filesystem;
using namespace replace_detail;

namespace {

// Taken when the program is loaded: a temporary file older than this cannot be one this run is
// still writing.
const fs::file_time_type g_processStart = fs::file_time_type::clock::now();

ReplaceFault g_fault = ReplaceFault::None;
std::function<void()> g_beforeRename;

bool HasNoWriteBit(fs::perms perms) {
    return (perms & (fs::perms::owner_write | fs::perms::group_write |
                     fs::perms::others_write)) == fs::perms::none;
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

}  // namespace

namespace replace_detail {

bool TakeFault(ReplaceFault step) {
    if (g_fault == step) {
        g_fault = ReplaceFault::None;
        return true;
    }
    return false;
}

void RunBeforeRenameHook() {
    if (g_beforeRename) {
        auto hook = std::move(g_beforeRename);
        g_beforeRename = nullptr;
        hook();
    }
}

std::string Reason(int err) {
    return std::strerror(err);
}

std::string Quoted(const fs::path& p) {
    return sys::Utf8FromPath(p);
}

std::string ReadOnlyMessage(const fs::path& p) {
    return Quoted(p) + " is read-only; it is never replaced or changed.";
}

std::string BusyMessage(const fs::path& p) {
    return Quoted(p) +
           " is being changed by another program right now; it was not changed by this one.";
}

std::string ReplacedMeanwhileMessage(const fs::path& p) {
    return Quoted(p) +
           " was replaced by another program meanwhile; its new contents were kept and this "
           "change was not stored.";
}

std::string CreatedMeanwhileMessage(const fs::path& p) {
    return Quoted(p) +
           " was created by another program meanwhile; it was kept and this file was not "
           "stored.";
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

std::string TemporaryName(const fs::path& target) {
    std::string name = Quoted(target.filename());
    if (name.size() > 200) {
        name.resize(200);
    }
    return "." + name + std::string(kTemporaryInfix) + RandomSuffix();
}

fs::path FolderOf(const fs::path& p) {
    const fs::path folder = p.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

TempStep WriteFailure(ReplaceFault step, const std::string& what, int err) {
    return {step, what + ": " + Reason(err)};
}

TempStep AppendToTemp(const TempFile& tf, std::span<const std::uint8_t> bytes) {
    const std::string name = tf.Path.empty() ? "the temporary file" : Quoted(tf.Path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (TakeFault(ReplaceFault::Write)) {
            return WriteFailure(ReplaceFault::Write, "cannot write " + name, ENOSPC);
        }
        const long long n = WriteSome(tf.Fd, bytes.data() + done, bytes.size() - done);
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

TempStep SealTemp(const TempFile& tf, int from) {
    const std::string name = tf.Path.empty() ? "the temporary file" : Quoted(tf.Path);
    CopyPermissions(tf.Fd, from);
    if (TakeFault(ReplaceFault::Sync)) {
        return WriteFailure(ReplaceFault::Sync, "cannot flush " + name, EIO);
    }
    if (SyncFile(tf.Fd) != 0) {
        return WriteFailure(ReplaceFault::Sync, "cannot flush " + name, errno);
    }
    return {};
}

TempFile CreateNamedTemp(const fs::path& folder, const fs::path& target) {
    TempFile tf;
    for (int attempt = 0; attempt < 100 && tf.Fd < 0; ++attempt) {
        tf.Path = folder / sys::PathFromUtf8(TemporaryName(target));
        tf.Fd = OpenNewTemp(tf.Path);
        if (tf.Fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (tf.Fd >= 0) {
        LockWhileWriting(tf.Fd);
    }
    return tf;
}

}  // namespace replace_detail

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
    // What the path leads to first: the link itself matters only when that is nothing.
    const fs::file_status target = fs::status(path, ec);
    if (fs::is_regular_file(target)) {
        return {};
    }
    if (!fs::exists(target)) {
        return fs::is_symlink(fs::symlink_status(path, ec)) ? "a symbolic link to nothing"
                                                            : std::string();
    }
    return KindOfType(target.type());
}

namespace {

// Refuses what `path` names when it is not a regular file, else opens it with `open`.
std::FILE* OpenIfRegular(const fs::path& path, std::string& notRegular,
                         std::FILE* (*open)(const fs::path&, std::string&)) {
    notRegular = NonRegularFileKind(path);
    if (!notRegular.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    return open(path, notRegular);
}

}  // namespace

std::FILE* OpenRegularFile(const fs::path& path, std::string& notRegular) {
    return OpenIfRegular(path, notRegular, &OpenExistingForReading);
}

std::FILE* OpenRegularFileToAppend(const fs::path& path, std::string& notRegular) {
    return OpenIfRegular(path, notRegular, &OpenExistingForAppending);
}

std::string NotAFileMessage(const fs::path& path, const std::string& kind) {
    return Quoted(path) + " is " + kind + ", not a file.";
}

std::string WhyNotWritable(const fs::path& target) {
    if (const std::string kind = NonRegularFileKind(target); !kind.empty()) {
        return NotAFileMessage(target, kind);
    }
    std::error_code ec;
    const fs::file_status st = fs::status(target, ec);
    fs::path resolved = target;
    if (fs::exists(st)) {
        if (std::string why = ResolveTarget(target, resolved); !why.empty()) {
            return why;
        }
        if (HasNoWriteBit(st.permissions())) {
            return ReadOnlyMessage(target);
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
    return FolderNotWritable(folder);
}

ReplaceLock::~ReplaceLock() {
    Release();
}

void ReplaceLock::Release() {
    if (fd_ >= 0) {
        CloseFile(fd_);  // closing the last descriptor releases the lock
    }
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
        // Resolved again: a link may have appeared since WhyNotWritable looked.
        if (std::string why = ResolveTarget(target, resolved_); !why.empty()) {
            return why;
        }
        if (std::string why = LockExisting(); !why.empty()) {
            return why;
        }
    }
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
    for (const fs::path& p : TemporaryFilesIn(folder)) {
        std::error_code e;
        if (!fs::is_regular_file(fs::symlink_status(p, e)) || e) {
            continue;
        }
        const auto written = fs::last_write_time(p, e);
        if (e || written >= olderThan) {
            continue;
        }
        if (RemoveUnlessHeld(p)) {
            ++removed;
        }
    }
    return removed;
}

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
    Open(folder, target);
}

void ReplacementFile::Open(const fs::path& folder, const fs::path& target) {
    // Where the file system allows it, the new contents are written to a file without a name,
    // locked from its creation, and named only once complete: no other run can ever see it
    // unlocked and take it for a stale leftover. Opened for reading too, so that its bytes
    // can be copied to a named file where it cannot be named.
    fd_ = OpenAnonymousTemp(folder);
    if (fd_ >= 0) {
        return;
    }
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

ReplaceResult ReplacementFile::Abandoned(ReplaceFault step, const std::string& what, int err) {
    Abandon();
    Fail(step, err != 0 ? what + ": " + Reason(err) : what);
    return result_;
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
    if (!result_.Ok) {
        Abandon();
        return result_;
    }
    const fs::path target = lock_.Target();
    const fs::path folder = FolderOf(target);
    const TempStep failed = SealTemp(TempFile{fd_, path_}, ReplaceLockAccess::Fd(lock_));
    if (failed.Step != ReplaceFault::None) {
        return Abandoned(failed.Step, failed.What, 0);
    }
    if (!Name(folder, target)) {
        return result_;
    }
    RunBeforeRenameHook();
    if (TakeFault(ReplaceFault::Rename)) {
        return Abandoned(ReplaceFault::Rename,
                         "cannot rename " + Quoted(path_) + " to " + Quoted(target), EXDEV);
    }
    if (!Place(folder, target)) {
        return result_;
    }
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
