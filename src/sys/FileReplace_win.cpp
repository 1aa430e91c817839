// FileReplace on Windows. There are no advisory locks here: unique, exclusively created
// temporary names and a rename that never replaces a file that appeared meanwhile keep two
// writers apart. Every call takes the path as UTF-16 (path::c_str()).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "sys/FileReplace.h"
#include "sys/FileReplaceInternal.h"

namespace pelidor {

namespace fs = std::filesystem;
using namespace replace_detail;

namespace replace_detail {

int OpenNewTemp(const fs::path& p) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

long long WriteSome(int fd, const std::uint8_t* data, std::size_t n) {
    return _write(fd, data, static_cast<unsigned>(n > 0x40000000 ? 0x40000000 : n));
}

int SyncFile(int fd) {
    return _commit(fd);
}

int CloseFile(int fd) {
    return _close(fd);
}

std::vector<fs::path> TemporaryFilesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (IsTemporaryFileName(Quoted(it->path().filename()))) {
            found.push_back(it->path());
        }
    }
    return found;
}

void CopyPermissions(int, int) {}

void LockWhileWriting(int) {}

std::string FolderNotWritable(const fs::path&) {
    return {};
}

std::FILE* OpenExistingForReading(const fs::path& path, std::string&) {
    return _wfopen(path.c_str(), L"rb");
}

std::FILE* OpenExistingForAppending(const fs::path& path, std::string&) {
    return _wfopen(path.c_str(), L"ab");
}

int OpenAnonymousTemp(const fs::path&) {
    return -1;
}

std::string ResolveTarget(const fs::path& target, fs::path& resolved) {
    std::error_code ec;
    resolved = fs::canonical(target, ec);
    if (ec) {
        return Quoted(target) + " cannot be found (" + ec.message() + ").";
    }
    return {};
}

bool RemoveUnlessHeld(const fs::path& p) {
    // A file its writer still has open cannot be deleted.
    std::error_code ec;
    return fs::remove(p, ec);
}

}  // namespace replace_detail

std::string ReplaceLock::LockExisting() {
    return {};
}

bool ReplacementFile::Name(const fs::path&, const fs::path&) {
    // Windows cannot rename an open file.
    const int fd = fd_;
    fd_ = -1;
    if (CloseFile(fd) != 0) {
        Abandoned(ReplaceFault::Sync, "cannot close " + Quoted(path_), errno);
        return false;
    }
    return true;
}

bool ReplacementFile::Place(const fs::path&, const fs::path& target) {
    ReplaceLock& lock = lock_;
    // Without MOVEFILE_REPLACE_EXISTING a file that appeared meanwhile is never replaced.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (lock.Existed() ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(path_.c_str(), target.c_str(), flags) == 0) {
        const DWORD err = GetLastError();
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
            Abandoned(ReplaceFault::Rename, CreatedMeanwhileMessage(lock.Requested()), 0);
        } else {
            Abandoned(ReplaceFault::Rename,
                      "cannot rename " + Quoted(path_) + " to " + Quoted(target) +
                          ": system error " + std::to_string(err),
                      0);
        }
        return false;
    }
    return true;
}

}  // namespace pelidor
