#include "mount/FuseMount.h"

#ifdef PELIDOR_HAVE_FUSE

#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/LoadedLibrary.h"

namespace pelidor::mount {

namespace {

// libfuse3, loaded on the first mount instead of linked: loading it cost every other run of
// pelidor-cli about 0.29 million instructions and 9 system calls.
struct FuseLibrary {
    fuse_context* (*get_context)();
    void (*opt_free_args)(fuse_args*);
    fuse* (*new_fuse)(fuse_args*, const fuse_operations*, size_t, void*);
    int (*mount)(fuse*, const char*);
    void (*unmount)(fuse*);
    void (*destroy)(fuse*);
    fuse_session* (*get_session)(fuse*);
    int (*daemonize)(int);
    int (*set_signal_handlers)(fuse_session*);
    void (*remove_signal_handlers)(fuse_session*);
    int (*loop)(fuse*);
};

FuseLibrary g_fuse{};

// Binds g_fuse once; empty when it is ready, otherwise why not.
std::string LoadFuse() {
    static const std::string failure = [] {
        std::string why;
        void* library = sys::LoadSharedLibrary(PELIDOR_FUSE_SONAME, why);
        if (library == nullptr) {
            return why;
        }
        FuseLibrary f{};
        // fuse_new is the name of an older version; fuse.h maps it to fuse_new_31.
        if (!sys::Bind(library, "fuse_get_context", f.get_context) ||
            !sys::Bind(library, "fuse_opt_free_args", f.opt_free_args) ||
            !sys::Bind(library, "fuse_new_31", f.new_fuse) ||
            !sys::Bind(library, "fuse_mount", f.mount) ||
            !sys::Bind(library, "fuse_unmount", f.unmount) ||
            !sys::Bind(library, "fuse_destroy", f.destroy) ||
            !sys::Bind(library, "fuse_get_session", f.get_session) ||
            !sys::Bind(library, "fuse_daemonize", f.daemonize) ||
            !sys::Bind(library, "fuse_set_signal_handlers", f.set_signal_handlers) ||
            !sys::Bind(library, "fuse_remove_signal_handlers", f.remove_signal_handlers) ||
            !sys::Bind(library, "fuse_loop", f.loop)) {
            return sys::BindFailure(PELIDOR_FUSE_SONAME " lacks a function FUSE needs");
        }
        g_fuse = f;
        return std::string();
    }();
    return failure;
}

// What the requests share with the idle writer. Every request and every write back holds
// `lock`: requests are served one at a time, and a write back never sees half a change.
struct Served {
    Served(MountedDisk& d, const WriteBack& w) : disk(d), writeBack(w) {}
    MountedDisk& disk;
    const WriteBack& writeBack;
    std::mutex lock;
    std::condition_variable wake;
    std::uint64_t written = 0;  // disk.Changes() when last written back
    std::chrono::steady_clock::time_point lastChange{};
    bool stopping = false;

    // Writes the disk back when it changed since; whether it is written now. `lock` held.
    bool WriteBackNow() {
        if (disk.Changes() == written) {
            return true;
        }
        if (!writeBack(disk.Bytes())) {
            return false;
        }
        written = disk.Changes();
        return true;
    }
    // After a change: the idle writer counts from now.
    int Changed(int result) {
        if (result == 0) {
            lastChange = std::chrono::steady_clock::now();
            wake.notify_all();
        }
        return result;
    }
};

Served& Current() {
    return *static_cast<Served*>(g_fuse.get_context()->private_data);
}

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

void Fill(struct stat* st, const NodeInfo& info) {
    std::memset(st, 0, sizeof *st);
    const mode_t write = info.readOnly ? 0 : 0200;
    st->st_mode = info.folder ? (S_IFDIR | 0555 | write) : (S_IFREG | 0444 | write);
    st->st_nlink = info.folder ? 2 : 1;
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_size = static_cast<off_t>(info.size);
    st->st_blksize = 512;
    st->st_blocks = static_cast<blkcnt_t>((info.size + 511) / 512);
    st->st_mtim.tv_sec = static_cast<time_t>(info.modified);
    st->st_atim = st->st_mtim;
    st->st_ctim = st->st_mtim;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    NodeInfo info;
    if (const int err = s.disk.Stat(path, info)) {
        return err;
    }
    Fill(st, info);
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    std::vector<std::pair<std::string, NodeInfo>> names;
    if (const int err = s.disk.List(path, names)) {
        return err;
    }
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& [name, info] : names) {
        struct stat st;
        Fill(&st, info);
        if (fill(buffer, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    NodeInfo info;
    if (const int err = s.disk.Stat(path, info)) {
        return err;
    }
    if (info.folder) {
        return -EISDIR;
    }
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC) != 0) {
        if (!s.disk.Writable()) {
            return -EROFS;
        }
        if ((fi->flags & O_TRUNC) != 0 && info.size != 0) {
            return s.Changed(s.disk.Truncate(path, 0, Now()));
        }
    }
    // The kernel reads whole pages ahead of what was asked: on a damaged disk every read goes
    // through as asked, so that only a read over an unreadable sector fails.
    fi->direct_io = s.disk.HasUnreadable() ? 1 : 0;
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    if (offset < 0) {
        return -EINVAL;
    }
    Served& s = Current();
    std::lock_guard guard(s.lock);
    std::vector<std::uint8_t> bytes;
    if (const int err =
            s.disk.Read(path, static_cast<std::uint64_t>(offset), size, bytes)) {
        return err;
    }
    // A read at or past the end has nothing to copy, and no bytes to copy from: memcpy from
    // the empty vector's null pointer is undefined even for no bytes (the sanitizer build
    // stopped the mount there, and the kernel then aborted its connection).
    if (!bytes.empty()) {
        std::memcpy(buffer, bytes.data(), bytes.size());
    }
    return static_cast<int>(bytes.size());
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
    if (offset < 0) {
        return -EINVAL;
    }
    Served& s = Current();
    std::lock_guard guard(s.lock);
    const int err = s.Changed(s.disk.Write(
        path, static_cast<std::uint64_t>(offset),
        {reinterpret_cast<const std::uint8_t*>(buffer), size}, Now()));
    return err != 0 ? err : static_cast<int>(size);
}

int Create(const char* path, mode_t mode, fuse_file_info*) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    if (const int err = s.Changed(s.disk.Create(path, Now()))) {
        return err;
    }
    // A file made without any write bit is made read-only, as chmod would make it.
    return (mode & 0222) == 0 ? s.Changed(s.disk.SetReadOnly(path, true)) : 0;
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
    if (size < 0) {
        return -EINVAL;
    }
    Served& s = Current();
    std::lock_guard guard(s.lock);
    return s.Changed(s.disk.Truncate(path, static_cast<std::uint64_t>(size), Now()));
}

int MakeFolder(const char* path, mode_t) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    return s.Changed(s.disk.MakeFolder(path, Now()));
}

int Unlink(const char* path) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    return s.Changed(s.disk.Unlink(path));
}

int RemoveFolder(const char* path) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    return s.Changed(s.disk.RemoveFolder(path));
}

int Rename(const char* from, const char* to, unsigned int flags) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    if ((flags & RENAME_EXCHANGE) != 0) {
        return -EINVAL;
    }
    if ((flags & RENAME_NOREPLACE) != 0) {
        NodeInfo info;
        if (s.disk.Stat(to, info) == 0) {
            return -EEXIST;
        }
    }
    return s.Changed(s.disk.Rename(from, to));
}

int SetTimes(const char* path, const struct timespec times[2], fuse_file_info*) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    const struct timespec& modified = times[1];
    if (modified.tv_nsec == UTIME_OMIT) {
        return s.disk.Writable() ? 0 : -EROFS;
    }
    const std::int64_t seconds =
        modified.tv_nsec == UTIME_NOW ? Now() : static_cast<std::int64_t>(modified.tv_sec);
    return s.Changed(s.disk.SetModified(path, seconds));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info*) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    return s.Changed(s.disk.SetReadOnly(path, (mode & 0222) == 0));
}

// Owners cannot be stored in FAT: only the owner every file already has is taken.
int ChangeOwner(const char*, uid_t uid, gid_t gid, fuse_file_info*) {
    Served& s = Current();
    if (!s.disk.Writable()) {
        return -EROFS;
    }
    const bool sameUser = uid == static_cast<uid_t>(-1) || uid == getuid();
    const bool sameGroup = gid == static_cast<gid_t>(-1) || gid == getgid();
    return sameUser && sameGroup ? 0 : -EPERM;
}

int Sync(const char*, int, fuse_file_info*) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    return s.WriteBackNow() ? 0 : -EIO;
}

int StatFs(const char*, struct statvfs* st) {
    Served& s = Current();
    std::lock_guard guard(s.lock);
    std::memset(st, 0, sizeof *st);
    const std::uint32_t cluster = s.disk.ClusterBytes();
    st->f_bsize = cluster;
    st->f_frsize = cluster;
    st->f_blocks = static_cast<fsblkcnt_t>(s.disk.TotalBytes() / cluster);
    st->f_bfree = static_cast<fsblkcnt_t>(s.disk.FreeBytes() / cluster);
    st->f_bavail = st->f_bfree;
    st->f_namemax = 255;
    return 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    // Inode numbers are the library's own; times and sizes come from here, never cached past
    // a change.
    config->use_ino = 0;
    return g_fuse.get_context()->private_data;
}

fuse_operations Operations() {
    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.create = Create;
    ops.truncate = Truncate;
    ops.mkdir = MakeFolder;
    ops.unlink = Unlink;
    ops.rmdir = RemoveFolder;
    ops.rename = Rename;
    ops.utimens = SetTimes;
    ops.chmod = ChangeMode;
    ops.chown = ChangeOwner;
    ops.fsync = Sync;
    ops.statfs = StatFs;
    ops.init = Init;
    return ops;
}

// The label as a mount option's value: letters, digits and a few signs; "pelidor" when none
// is left.
std::string FileSystemName(const std::string& label) {
    std::string name;
    for (char c : label) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    return name.empty() ? std::string("pelidor") : name;
}

}  // namespace

bool CanMount() {
    return true;
}

bool ServeMount(MountedDisk& disk, const std::string& folder, const ServeOptions& options,
                const WriteBack& writeBack, std::string* why) {
    if (const std::string failure = LoadFuse(); !failure.empty()) {
        *why = "FUSE could not be loaded (" + failure + ")";
        return false;
    }
    std::vector<std::string> args = {"pelidor-cli", "-o", "fsname=" + FileSystemName(disk.Label()),
                                     "-o", "subtype=pelidor", "-o", "default_permissions"};
    if (!disk.Writable()) {
        args.insert(args.end(), {"-o", "ro"});
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    // fuse_new may copy the arguments into memory of its own; freed on every way out.
    struct FreeArgs {
        fuse_args* args;
        ~FreeArgs() { g_fuse.opt_free_args(args); }
    } freeArgs{&fargs};
    Served served(disk, writeBack);
    const fuse_operations ops = Operations();
    fuse* f = g_fuse.new_fuse(&fargs, &ops, sizeof ops, &served);
    if (f == nullptr) {
        *why = "FUSE could not be started.";
        return false;
    }
    if (g_fuse.mount(f, folder.c_str()) != 0) {
        g_fuse.destroy(f);
        *why = folder + " could not be mounted on (FUSE needs /dev/fuse and fusermount3, and an "
                        "empty folder).";
        return false;
    }
    fuse_session* session = g_fuse.get_session(f);
    if (g_fuse.daemonize(options.foreground ? 1 : 0) != 0 ||
        g_fuse.set_signal_handlers(session) != 0) {
        g_fuse.unmount(f);
        g_fuse.destroy(f);
        *why = "The mount could not go on in the background.";
        return false;
    }
    // The idle writer: started after the process went to the background (a thread does not
    // survive the fork).
    std::thread idle([&] {
        std::unique_lock guard(served.lock);
        while (!served.stopping) {
            if (served.disk.Changes() != served.written &&
                std::chrono::steady_clock::now() - served.lastChange >= options.idle &&
                !served.WriteBackNow()) {
                served.lastChange = std::chrono::steady_clock::now();  // tried again later
            }
            served.wake.wait_for(guard, std::chrono::milliseconds(200));
        }
    });
    (void)g_fuse.loop(f);
    {
        std::lock_guard guard(served.lock);
        served.stopping = true;
        served.wake.notify_all();
    }
    idle.join();
    g_fuse.remove_signal_handlers(session);
    g_fuse.unmount(f);
    bool ok = true;
    {
        std::lock_guard guard(served.lock);
        ok = served.WriteBackNow();
    }
    g_fuse.destroy(f);
    if (!ok) {
        *why = "The last changes could not be written back.";
    }
    return ok;
}

}  // namespace pelidor::mount

#else  // no FUSE in this build

namespace pelidor::mount {

bool CanMount() {
    return false;
}

bool ServeMount(MountedDisk&, const std::string&, const ServeOptions&, const WriteBack&,
                std::string* why) {
    *why = "Mounting an image as a folder is not available in this build.";
    return false;
}

}  // namespace pelidor::mount

#endif
