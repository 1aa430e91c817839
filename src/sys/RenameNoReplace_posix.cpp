#include "sys/RenameNoReplace.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2 (glibc)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pelidor::sys {

namespace {

// The errors that say a file system cannot do what was asked, rather than that it failed.
bool Unsupported(int err) {
    return err == EPERM || err == EINVAL || err == ENOSYS || err == ENOTSUP ||
           err == EOPNOTSUPP;
}

// Copies all of `in` to `out` and flushes it; 0 or the error.
int CopyAndFlush(int in, int out) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return w < 0 ? errno : ENOSPC;
            }
            done += w;
        }
    }
    return ::fsync(out) == 0 ? 0 : errno;
}

// Step 3: `to` made exclusively and filled with the bytes of `from`.
int CopyToNewName(const std::filesystem::path& from, const std::filesystem::path& to, int* copy) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    const int out = ::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           st.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = CopyAndFlush(in, out);
    ::close(in);
    if (err != 0) {
        ::unlink(to.c_str());  // made here, exclusively: ours to remove
        ::close(out);
        return err;
    }
    ::fchmod(out, st.st_mode & 07777);  // a file system without modes refuses; no harm
    ::unlink(from.c_str());
    if (copy != nullptr) {
        *copy = out;
    } else {
        ::close(out);
    }
    return 0;
}

}  // namespace

int CreateNewFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                    int* copy) {
    if (copy != nullptr) {
        *copy = -1;
    }
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (!Unsupported(errno) || errno == EPERM) {
        // EPERM from rename is a refusal (a sticky folder, an immutable file), not a lack.
        return errno;
    }
#endif
    // link() never replaces either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (!Unsupported(errno)) {
        return errno;
    }
    return CopyToNewName(from, to, copy);
}

}  // namespace pelidor::sys
