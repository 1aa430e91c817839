// The image file of a rescue, updated in place sector by sector under an advisory lock. New
// files (the first image, each map) are written whole through image/FileReplace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pelidor {

// An existing image file opened for reading and writing in place. While it is open it holds
// an exclusive advisory lock on the file (flock on POSIX systems, LockFileEx on Windows):
// a second rescue of the same image is refused instead of writing beside the first.
class RescueImageFile {
public:
    // A symbolic link at `path` is followed: the file it names is opened, the link stays.
    // nullptr with `error` (a sentence naming the file) when the file may not be written (as
    // WhyNotWritable says: no write bit, not a regular file ...), cannot be opened for
    // writing, or is locked by another program.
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
