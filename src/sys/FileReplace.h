// Every file this program writes or reads as an image goes through here:
// - readers open only regular files, and never block on a FIFO or a device (OpenRegularFile);
// - writers first ask WhyNotWritable, then hold a ReplaceLock on the target from the moment
//   they read it (or start a save) until the new contents have taken its name;
// - the new contents are written to a temporary file beside the target, created exclusively
//   under a name no other run can hold, flushed, and renamed over the target in one step.
//
// Temporary files are named ".NAME.pelidor-XXXXXX": a dot, the name of the file they will
// replace, ".pelidor-" and six random letters or digits. Their writer keeps them locked
// (flock) while it writes them. One left behind by a run that was killed is removed by the next
// writer in that folder (RemoveStaleTemporaryFiles).
//
// On Windows there are no advisory locks here: unique, exclusively created temporary names and
// a rename that never replaces a file that appeared meanwhile are what keeps two writers apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelidor {

inline constexpr std::string_view kTemporaryInfix = ".pelidor-";
inline constexpr std::size_t kTemporarySuffixLength = 6;

// Whether `name` (a file name without folder) has the pattern of this program's temporary files.
bool IsTemporaryFileName(std::string_view name);

// What `path` names when that is not a regular file: "a folder", "a FIFO", "a character
// device", "a block device", "a socket", "a symbolic link to nothing", "not a regular file".
// Empty for a regular file (symbolic links followed) and when nothing is there.
std::string NonRegularFileKind(const std::filesystem::path& path);

// "PATH is a folder, not a file." and its like, for a path NonRegularFileKind names.
std::string NotAFileMessage(const std::filesystem::path& path, const std::string& kind);

// Opens an existing regular file for reading ("rb") without blocking, whatever the path names:
// anything but a regular file is refused before it is opened. On failure returns nullptr and
// sets `notRegular` to its kind (NonRegularFileKind), or leaves it empty with errno set.
std::FILE* OpenRegularFile(const std::filesystem::path& path, std::string& notRegular);

// Opens the regular file `path` to append to it ("ab"), creating it when nothing is there, as
// logs are opened: never blocking on a FIFO or a device, and refusing anything but a regular
// file. On failure returns nullptr and sets `notRegular` to its kind (NonRegularFileKind), or
// leaves it empty with errno set.
std::FILE* OpenRegularFileToAppend(const std::filesystem::path& path, std::string& notRegular);

// Why an image file cannot be written at `target`, or empty when it can: its folder is missing,
// not a folder or not writable; or something exists at `target` that is not a regular file, or
// a file without any write bit in its mode (read-only, also for root). Reads and writes nothing.
std::string WhyNotWritable(const std::filesystem::path& target);

// An exclusive advisory lock on the file one writer is about to replace. Acquire resolves
// symbolic links (the file a link names is written, the link stays), runs WhyNotWritable, and
// when a file exists there locks it without waiting: a second writer of the same image loses
// at once and is told why. The lock is released by Release or the destructor.
class ReplaceLock {
  public:
    ReplaceLock() = default;
    ~ReplaceLock();
    ReplaceLock(const ReplaceLock&) = delete;
    ReplaceLock& operator=(const ReplaceLock&) = delete;

    // Empty on success, otherwise why the file cannot be written (a full sentence).
    std::string Acquire(const std::filesystem::path& target);
    void Release();

    bool Held() const { return held_; }
    bool Existed() const { return existed_; }
    // The path the new contents take: `target` with symbolic links resolved.
    const std::filesystem::path& Target() const { return resolved_; }
    const std::filesystem::path& Requested() const { return requested_; }

  private:
    friend struct ReplaceLockAccess;
    // Opens and locks the existing file at resolved_ (FileReplace_posix.cpp; nothing to do on
    // Windows); empty on success, otherwise why not.
    std::string LockExisting();
    std::filesystem::path requested_;
    std::filesystem::path resolved_;
    bool held_ = false;
    bool existed_ = false;
    int fd_ = -1;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

// The steps of a replacement, as ReplaceResult reports the one that failed (the tests arm
// them as faults through FileReplaceTestHooks.h).
enum class ReplaceFault { None, Create, Write, Sync, Rename };

struct ReplaceResult {
    bool Ok = true;
    std::string Error;  // what failed, with the system's reason; empty when Ok
    // The step that failed: Create when nothing could be written at all (the target cannot be
    // written, another writer holds it, or the temporary file could not be made), otherwise a
    // later step; None when Ok.
    ReplaceFault FailedAt = ReplaceFault::None;
};

// New contents for the file `lock` holds, written piece by piece (a save streams the disk's
// sectors through it): a temporary file beside the target is made at construction, Write
// appends, Finish flushes it, gives it the permissions of the file it replaces and renames it
// over the target, under the promises of ReplaceFileContents below. A replacement that is not
// finished (destroyed, Abandon, or any failed step) is removed and leaves the target as it
// was. `lock` must be held and outlive it.
class ReplacementFile {
  public:
    explicit ReplacementFile(ReplaceLock& lock);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Appends `bytes`. false once a step has failed (the temporary file could not be made or
    // written); Finish then says what failed.
    bool Write(std::span<const std::uint8_t> bytes);
    // Flushes and renames (see above); on failure the temporary file is removed.
    ReplaceResult Finish();
    // Removes the temporary file; the target stays as it was.
    void Abandon();

  private:
    void Fail(ReplaceFault step, const std::string& error);
    // Removes the temporary file and records the failed step; the result to return.
    ReplaceResult Abandoned(ReplaceFault step, const std::string& what, int err);
    // Makes the temporary file in `folder`: one without a name where the system allows it.
    void Open(const std::filesystem::path& folder, const std::filesystem::path& target);
    // The steps that differ between systems (FileReplace_posix.cpp, FileReplace_win.cpp):
    // gives the complete, flushed file a name of the pattern, ready to be renamed; renames it
    // to `target` under the promises above, and hands its descriptor to the lock. Both return
    // false after Abandoned.
    bool Name(const std::filesystem::path& folder, const std::filesystem::path& target);
    bool Place(const std::filesystem::path& folder, const std::filesystem::path& target);
    ReplaceLock& lock_;
    ReplaceResult result_;
    int fd_ = -1;
    std::filesystem::path path_;  // empty while the file has no name (or none of ours)
    std::uint64_t written_ = 0;
    bool finished_ = false;
};

// Writes the concatenation of `parts` to a new temporary file beside `lock.Target()`, flushes
// it, gives it the permissions of the file it replaces, and renames it over the target. The
// rename happens only while the target still is the file that was locked (or, when there was
// none, while none has appeared): a writer that finds another run's file there loses. On failure
// the target is unchanged and the temporary file removed. `lock` must be held.
ReplaceResult ReplaceFileContents(ReplaceLock& lock,
                                  const std::vector<std::span<const std::uint8_t>>& parts);
// The same with a lock taken and released here.
ReplaceResult ReplaceFileContents(const std::filesystem::path& target,
                                  const std::vector<std::span<const std::uint8_t>>& parts);

// Removes this program's temporary files in `folder` that are older than `olderThan` and that
// no running writer holds locked. Returns how many were removed.
std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                                      std::filesystem::file_time_type olderThan);
// When this process started (taken when the program is loaded); ReplaceFileContents removes
// the stale temporary files more than two seconds older than this in the folder it writes to.
// On Linux a temporary file is written without a name (O_TMPFILE), locked from its creation,
// and linked under its name only when complete.
std::filesystem::file_time_type ProcessStartTime();

}  // namespace pelidor
