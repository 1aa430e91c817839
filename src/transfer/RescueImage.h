// The files of a rescue: the image file, updated in place sector by sector under an advisory
// lock, and new files (the first image, each map) that appear whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pelidor {

// Writes the concatenation of `parts` to a new temporary file beside `path` (a unique name,
// created exclusively), flushes it to the disk and gives it the name `path`: with `replace`
// over whatever is there, without it only when nothing is (false, `path` untouched, when
// something is). The folder is flushed afterwards. On failure `path` is as it was, no
// temporary file is left, and `error` says which step failed and why.
bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::vector<std::span<const std::uint8_t>>& parts, bool replace,
                         std::string* error);

// An existing image file opened for reading and writing in place. While it is open it holds
// an exclusive advisory lock on the file (flock on POSIX systems, LockFileEx on Windows):
// a second rescue of the same image is refused instead of writing beside the first.
class RescueImageFile {
public:
    // nullptr with `error` set when the file cannot be opened for writing, is not a regular
    // file, or is locked by another program.
    static std::unique_ptr<RescueImageFile> Open(const std::filesystem::path& path,
                                                 std::string* error);
    ~RescueImageFile();
    RescueImageFile(const RescueImageFile&) = delete;
    RescueImageFile& operator=(const RescueImageFile&) = delete;

    std::uint64_t Size() const { return size_; }
    // Reads exactly `out.size()` bytes at `offset`; false (and LastError) when fewer came.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out);
    // Writes all of `data` at `offset` (not flushed: Sync does that).
    bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data);
    // Flushes what was written to the disk; a map may claim it only afterwards.
    bool Sync();
    const std::string& LastError() const { return error_; }

private:
    RescueImageFile() = default;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string error_;
};

}  // namespace pelidor
