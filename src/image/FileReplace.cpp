#include "FileReplace.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelidor {

namespace {

ReplaceFault g_fault = ReplaceFault::None;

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

#ifdef _WIN32
int OpenTemp(const std::filesystem::path& p) {
    return _open(p.string().c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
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
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExA(from.string().c_str(), to.string().c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
void CopyPermissions(int, const std::filesystem::path&) {}
void SyncFolder(const std::filesystem::path&) {}
#else
int OpenTemp(const std::filesystem::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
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
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}
// The replaced file keeps its mode and, where the caller may set it, its owner.
void CopyPermissions(int fd, const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        return;
    }
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only a privileged caller may give the file away; the mode is still copied.
    }
    ::fchmod(fd, st.st_mode & 07777);
}
// Makes the rename itself durable; a failure here no longer endangers either file.
void SyncFolder(const std::filesystem::path& folder) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
#endif

}  // namespace

void InjectReplaceFaultForTest(ReplaceFault fault) {
    g_fault = fault;
}

ReplaceResult ReplaceFileContents(const std::filesystem::path& target,
                                  const std::filesystem::path& tempPath,
                                  const std::vector<std::span<const std::uint8_t>>& parts) {
    ReplaceResult result;
    auto fail = [&](const std::string& what, int err) {
        result.Ok = false;
        result.Error = what + ": " + Reason(err);
        if (result.FailedAt == ReplaceFault::None) {
            result.FailedAt = ReplaceFault::Write;
        }
        return result;
    };

    if (TakeFault(ReplaceFault::Create)) {
        result.FailedAt = ReplaceFault::Create;
        return fail("cannot create " + tempPath.string(), EACCES);
    }
    const int fd = OpenTemp(tempPath);
    if (fd < 0) {
        result.FailedAt = ReplaceFault::Create;
        return fail("cannot create " + tempPath.string(), errno);
    }
    auto abandon = [&](const std::string& what, int err) {
        CloseFile(fd);
        std::error_code ec;
        std::filesystem::remove(tempPath, ec);
        return fail(what, err);
    };

    for (const auto& part : parts) {
        std::size_t done = 0;
        while (done < part.size()) {
            if (TakeFault(ReplaceFault::Write)) {
                return abandon("cannot write " + tempPath.string(), ENOSPC);
            }
            const auto n = WriteSome(fd, part.data() + done, part.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return abandon("cannot write " + tempPath.string(), errno);
            }
            if (n == 0) {
                return abandon("cannot write " + tempPath.string(), ENOSPC);
            }
            done += static_cast<std::size_t>(n);
        }
    }
    CopyPermissions(fd, target);
    if (TakeFault(ReplaceFault::Sync)) {
        return abandon("cannot flush " + tempPath.string(), EIO);
    }
    if (SyncFile(fd) != 0) {
        return abandon("cannot flush " + tempPath.string(), errno);
    }
    if (CloseFile(fd) != 0) {
        const int err = errno;
        std::error_code ec;
        std::filesystem::remove(tempPath, ec);
        return fail("cannot close " + tempPath.string(), err);
    }
    int renameError = 0;
    if (TakeFault(ReplaceFault::Rename)) {
        renameError = EXDEV;
    } else if (!RenameOver(tempPath, target)) {
        renameError = errno != 0 ? errno : EIO;
    }
    if (renameError != 0) {
        const int err = renameError;
        std::error_code ec;
        std::filesystem::remove(tempPath, ec);
        return fail("cannot rename " + tempPath.string() + " to " + target.string(), err);
    }
    SyncFolder(target.parent_path());
    return result;
}

}  // namespace pelidor
