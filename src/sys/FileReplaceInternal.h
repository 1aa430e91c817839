// What FileReplace.cpp shares with the files that hold its system-specific steps
// (FileReplace_posix.cpp, FileReplace_win.cpp). Not for use outside src/sys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sys/FileReplace.h"

namespace pelidor {

namespace replace_detail {

namespace fs = std::filesystem;

std::string Reason(int err);
// A path as messages show it: its UTF-8 text.
std::string Quoted(const fs::path& p);
std::string ReadOnlyMessage(const fs::path& p);
std::string BusyMessage(const fs::path& p);
std::string ReplacedMeanwhileMessage(const fs::path& p);
std::string CreatedMeanwhileMessage(const fs::path& p);
// "a folder", "a FIFO", ... for a file type that is not a regular file.
const char* KindOfType(fs::file_type type);

// Whether the test fault armed for `step` is due (it is then disarmed).
bool TakeFault(ReplaceFault step);
// Runs the test hook armed for the moment before a rename, once.
void RunBeforeRenameHook();

// ".NAME.pelidor-XXXXXX" for `target`; a very long NAME is cut so that the whole stays a valid
// file name.
std::string TemporaryName(const fs::path& target);
fs::path FolderOf(const fs::path& p);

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

TempStep WriteFailure(ReplaceFault step, const std::string& what, int err);
// Writes `bytes` at the end of the temporary file.
TempStep AppendToTemp(const TempFile& tf, std::span<const std::uint8_t> bytes);
// Gives the written file the permissions of the locked target (descriptor `from`, -1 for
// none), and flushes it to the disk.
TempStep SealTemp(const TempFile& tf, int from);
// Makes a new temporary file under the pattern beside `target`, locked; Fd < 0 on failure
// (errno says why, Path the last name tried).
TempFile CreateNamedTemp(const fs::path& folder, const fs::path& target);

// --- the system's calls, one file per system ---------------------------------------------
// Creates `p` exclusively for writing (never through a link); -1 with errno on failure.
int OpenNewTemp(const fs::path& p);
// Writes at most `n` bytes; the count written, or -1 with errno.
long long WriteSome(int fd, const std::uint8_t* data, std::size_t n);
int SyncFile(int fd);
int CloseFile(int fd);
// The replaced file's mode and, where the caller may set it, its owner go to `fd`.
void CopyPermissions(int fd, int from);
// Locks the temporary file `fd` while it is written, so no other run takes it for a leftover.
void LockWhileWriting(int fd);
// Why `folder` (an existing folder) cannot be written in; empty when it can.
std::string FolderNotWritable(const fs::path& folder);
// Opens the regular file `path` for reading ("rb") without waiting on what it names, and looks
// again at what was opened: nullptr with `notRegular` set when it is not a regular file after
// all, or with errno set when it cannot be opened.
std::FILE* OpenExistingForReading(const fs::path& path, std::string& notRegular);
// The same for appending, the file created when missing.
std::FILE* OpenExistingForAppending(const fs::path& path, std::string& notRegular);
// A temporary file in `folder` without a name, open for reading and writing and locked; -1 where
// the system or the file system has none.
int OpenAnonymousTemp(const fs::path& folder);
// `target` (which exists) with every symbolic link on the way resolved, into `resolved`. A link
// is followed only where the kernel's fs.protected_symlinks would follow it, whatever that
// setting is: outside a sticky folder that everyone may write in, or when the link belongs to
// the user who runs this or to the folder's owner. Empty on success, otherwise why not (a
// full sentence).
std::string ResolveTarget(const fs::path& target, fs::path& resolved);
// Removes the temporary file `p` unless a writer still holds it; whether it was removed.
bool RemoveUnlessHeld(const fs::path& p);
// The names in `folder` that have the pattern of temporary files (IsTemporaryFileName); none
// when it cannot be read. Only the names are looked at: a folder of a thousand images costs
// no path object for each.
std::vector<fs::path> TemporaryFilesIn(const fs::path& folder);

}  // namespace replace_detail

struct ReplaceLockAccess {
    static int Fd(const ReplaceLock& l) { return l.fd_; }
    // After a rename the lock goes on covering the file that now has the name: the new file,
    // locked through `fd` by its writer.
    static void Adopt(ReplaceLock& l, int fd, std::uint64_t device, std::uint64_t inode) {
        if (l.fd_ >= 0) {
            replace_detail::CloseFile(l.fd_);
        }
        l.fd_ = fd;
        l.device_ = device;
        l.inode_ = inode;
        l.existed_ = true;
    }
    static std::uint64_t Device(const ReplaceLock& l) { return l.device_; }
    static std::uint64_t Inode(const ReplaceLock& l) { return l.inode_; }
};

}  // namespace pelidor
