// pelidor-faultfs: a failing disk on real system calls, for tests. A FUSE file system over one
// image file that shows a single file (MOUNT/disk) with the image's bytes, and fails chosen
// 512-byte sectors the way a worn floppy or a pulled USB drive does. The file can be opened
// directly (a virtual drive) or attached to a loop device (a block device).
//
// Every file is opened with direct I/O: the kernel's page cache never stands between the
// program under test and the faults, so each read(2) or write(2) reaches this process as it
// was made (split only above the FUSE request size), and a loop device's requests likewise.
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FaultPlan.h"

namespace {

using pelidor::faultfs::FaultPlan;
using pelidor::faultfs::FaultState;
using pelidor::faultfs::Outcome;

struct Disk {
    FaultState* state = nullptr;
    int fd = -1;           // the backing image
    bool writable = false; // the backing image could be opened for writing
    int logFd = -1;
    std::string path;      // "/" + the file's name
    std::mutex lock;       // the fault state and the log
    std::uint64_t slowMs = 0;  // every read waits this long first
};

Disk& TheDisk() {
    static Disk disk;
    return disk;
}

const char* OutcomeText(Outcome o) {
    return o == Outcome::kOk ? "ok" : o == Outcome::kIoError ? "EIO" : "ENOMEDIUM";
}

// One log line: "read|write|open OFFSET LENGTH RESULT". Written with one write(2) so a test can
// read the log while the disk is mounted.
void Log(Disk& d, const char* op, off_t offset, std::size_t length, const char* result) {
    if (d.logFd < 0) {
        return;
    }
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%s %lld %zu %s\n", op,
                                static_cast<long long>(offset), length, result);
    if (n > 0) {
        [[maybe_unused]] const ssize_t w = ::write(d.logFd, line, static_cast<std::size_t>(n));
    }
}

void* Init(fuse_conn_info*, fuse_config* cfg) {
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->use_ino = 0;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    Disk& d = TheDisk();
    struct stat backing {};
    if (::fstat(d.fd, &backing) != 0) {
        return -errno;
    }
    std::memset(st, 0, sizeof *st);
    st->st_uid = backing.st_uid;
    st->st_gid = backing.st_gid;
    st->st_atim = backing.st_atim;
    st->st_mtim = backing.st_mtim;
    st->st_ctim = backing.st_ctim;
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (d.path != path) {
        return -ENOENT;
    }
    st->st_mode = S_IFREG | (backing.st_mode & 07777);
    st->st_nlink = 1;
    st->st_size = backing.st_size;
    st->st_blksize = 512;
    st->st_blocks = (backing.st_size + 511) / 512;
    return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) {
        return -ENOENT;
    }
    fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, TheDisk().path.c_str() + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    Disk& d = TheDisk();
    if (d.path != path) {
        return -ENOENT;
    }
    if ((fi->flags & O_ACCMODE) != O_RDONLY && !d.writable) {
        return -EACCES;
    }
    {
        std::lock_guard guard(d.lock);
        if (d.state->Removed()) {
            Log(d, "open", 0, 0, "ENOMEDIUM");
            return -ENOMEDIUM;
        }
    }
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

int Read(const char*, char* buf, std::size_t size, off_t offset, fuse_file_info*) {
    Disk& d = TheDisk();
    if (d.slowMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(d.slowMs));
    }
    std::lock_guard guard(d.lock);
    const Outcome o = d.state->DecideRead(static_cast<std::uint64_t>(offset), size);
    Log(d, "read", offset, size, OutcomeText(o));
    if (o == Outcome::kIoError) {
        return -EIO;
    }
    if (o == Outcome::kNoMedium) {
        return -ENOMEDIUM;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(d.fd, buf + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -errno;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(done);
}

int Write(const char*, const char* buf, std::size_t size, off_t offset, fuse_file_info*) {
    Disk& d = TheDisk();
    std::lock_guard guard(d.lock);
    if (d.state->DecideWrite() == Outcome::kNoMedium) {
        Log(d, "write", offset, size, "ENOMEDIUM");
        return -ENOMEDIUM;
    }
    struct stat backing {};
    if (::fstat(d.fd, &backing) != 0) {
        return -errno;
    }
    // The disk keeps its size: a write is cut at its end, and one starting there fails.
    if (offset >= backing.st_size) {
        Log(d, "write", offset, size, "ENOSPC");
        return -ENOSPC;
    }
    size = std::min<std::size_t>(size, static_cast<std::size_t>(backing.st_size - offset));
    const auto stored = d.state->StoredRanges(static_cast<std::uint64_t>(offset), size);
    std::uint64_t storedBytes = 0;
    for (const auto& [from, to] : stored) {
        std::size_t done = 0;
        const std::size_t length = static_cast<std::size_t>(to - from);
        while (done < length) {
            const ssize_t n = ::pwrite(d.fd, buf + (from - static_cast<std::uint64_t>(offset)) + done,
                                       length - done, static_cast<off_t>(from + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                const int err = n < 0 ? errno : EIO;
                Log(d, "write", offset, size, "EIO");
                return -err;
            }
            done += static_cast<std::size_t>(n);
        }
        storedBytes += length;
    }
    Log(d, "write", offset, size, storedBytes == size ? "ok" : "lost");
    return static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
    Disk& d = TheDisk();
    struct stat backing {};
    if (d.path != path) {
        return -ENOENT;
    }
    if (::fstat(d.fd, &backing) != 0) {
        return -errno;
    }
    // A disk has the size it has: only a truncate to that size (O_TRUNC of nothing) passes.
    return size == backing.st_size ? 0 : -EPERM;
}

int Fsync(const char*, int dataOnly, fuse_file_info*) {
    Disk& d = TheDisk();
    {
        std::lock_guard guard(d.lock);
        if (d.state->Removed()) {
            return -ENOMEDIUM;
        }
    }
    return (dataOnly != 0 ? ::fdatasync(d.fd) : ::fsync(d.fd)) == 0 ? 0 : -errno;
}

int Flush(const char*, fuse_file_info*) { return 0; }

int Utimens(const char*, const struct timespec*, fuse_file_info*) { return 0; }

void Usage(const char* program) {
    std::fprintf(
        stderr,
        "usage: %s [FAULTS] IMAGE MOUNTPOINT [FUSE OPTIONS, e.g. -f -o allow_other]\n"
        "Shows IMAGE as MOUNTPOINT/disk (direct I/O), failing 512-byte sectors as asked.\n"
        "SECTORS is N, N-M or a comma-separated list of those.\n"
        "  --bad SECTORS          every read touching them fails with EIO\n"
        "  --weak SECTORS[:K]     the first K reads touching each fail with EIO (K 1)\n"
        "  --lose-write SECTORS   writes to them report success but store nothing\n"
        "  --remove-after N       after the N-th read every request fails with ENOMEDIUM\n"
        "  --slow MS              every read waits MS milliseconds first (a real drive's pace)\n"
        "  --log FILE             one line per request: read|write OFFSET LENGTH RESULT\n"
        "                         (RESULT ok, EIO, ENOMEDIUM, lost; a refused open is\n"
        "                         logged as open 0 0 ENOMEDIUM)\n"
        "  --name NAME            the file's name (default disk)\n"
        "  --config FILE          'OPTION VALUE' lines with the options above\n"
        "A request that touches a failing sector fails as a whole.\n",
        program);
}

}  // namespace

int main(int argc, char* argv[]) {
    FaultPlan plan;
    std::vector<std::string> positional;
    std::vector<std::string> fuseArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(argv[0]);
            return 0;
        }
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            const std::size_t eq = a.find('=');
            const std::string key = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            std::string value;
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                std::fprintf(stderr, "pelidor-faultfs: %s needs a value\n", a.c_str());
                return 2;
            }
            std::string error;
            if (!(key == "config" ? plan.Load(value, &error) : plan.Set(key, value, &error))) {
                std::fprintf(stderr, "pelidor-faultfs: %s\n", error.c_str());
                return 2;
            }
        } else if (a[0] == '-') {
            fuseArgs.push_back(a);
            // FUSE's options that take a value as the next argument.
            if (a == "-o" && i + 1 < argc) {
                fuseArgs.push_back(argv[++i]);
            }
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        Usage(argv[0]);
        return 2;
    }

    Disk& d = TheDisk();
    d.path = "/" + plan.name;
    d.fd = ::open(positional[0].c_str(), O_RDWR | O_CLOEXEC);
    d.writable = d.fd >= 0;
    if (d.fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        d.fd = ::open(positional[0].c_str(), O_RDONLY | O_CLOEXEC);
    }
    struct stat st {};
    if (d.fd < 0 || ::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "pelidor-faultfs: %s is not a readable regular file\n",
                     positional[0].c_str());
        return 1;
    }
    if (!plan.logPath.empty()) {
        d.logFd = ::open(plan.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                         0644);
        if (d.logFd < 0) {
            std::fprintf(stderr, "pelidor-faultfs: cannot write the log %s: %s\n",
                         plan.logPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    d.slowMs = plan.slowMs;
    FaultState state(std::move(plan));
    d.state = &state;

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.fsync = Fsync;
    ops.flush = Flush;
    ops.utimens = Utimens;

    // The kernel checks the file's mode against the caller (this file system checks
    // nothing itself); the mount names itself in /proc/mounts.
    std::vector<std::string> args = {argv[0], positional[1], "-o",
                                     "default_permissions,fsname=pelidor-faultfs,"
                                     "subtype=pelidor-faultfs"};
    args.insert(args.end(), fuseArgs.begin(), fuseArgs.end());
    std::vector<char*> cargs;
    for (auto& s : args) {
        cargs.push_back(s.data());
    }
    cargs.push_back(nullptr);
    return fuse_main(static_cast<int>(args.size()), cargs.data(), &ops, nullptr);
}
