/*
 * Holds the file handling that formats share: writing an encoded disk over a path, and loading a
 * whole file into memory under a size limit. Writing encodes first, then locks the path, then
 * replaces the file, and the first step that fails ends it with a message. Loading measures the
 * file before it allocates, and closes it on every way out.
 */
#include "formats/ImageFormat.h"

#include "image/ImageFile.h"
#include "sys/FileReplace.h"

#include <cstdio>
#include <new>

namespace pelidor::formats {

WriteResult ImageFormat::Write(const DiskImage& disk, const std::filesystem::path& path,
                               const WriteOptions& options) const {
    const std::string shown = path.string();
    EncodedImage encoded;
    std::string why;
    // The caller's options are const, so the stem is filled in on a copy: a path ending in
    // disk.zip gives "disk".
    WriteOptions named = options;
    if (named.stem.empty()) {
        named.stem = path.stem().string();
    }
    // Encoding comes before the lock, so a disk the format cannot hold never touches the path. The
    // parts only point into `disk` and `encoded`, so both must stay alive and unchanged until the
    // replacement returns.
    if (!Encode(disk, named, encoded, why)) {
        return {false, shown + " was not written: " + why};
    }
    ReplaceLock lock;
    // An empty text from Acquire means the lock is held; anything else is the reason it is not.
    if (why = lock.Acquire(path); !why.empty()) {
        return {false, shown + " was not written: " + why};
    }
    const ReplaceResult r = ReplaceFileContents(lock, encoded.parts);
    if (!r.Ok) {
        return {false, shown + " was not written (" + r.Error + "); an existing " + shown +
                           " was not changed."};
    }
    return {};
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                       std::uint64_t limit,
                                                       std::string_view kind,
                                                       Message& message) {
    const std::string shown = path.string();
    std::string notRegular;
    std::FILE* file = OpenRegularFile(path, notRegular);
    if (file == nullptr) {
        message = SayImageRead(
            notRegular.empty() ? ImageReadStatus::CannotOpen : ImageReadStatus::NotAFile, shown);
        return std::nullopt;
    }
    long long end = -1;
    if (fseeko(file, 0, SEEK_END) == 0) {
        end = ftello(file);
    }
    // `end` is still -1 when the first seek failed, and ftello gives -1 on failure, so one test
    // covers both. The seek back is needed because fread starts at the current position.
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        message = SayImageRead(ImageReadStatus::ReadError, shown);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(end);
    if (size > limit) {
        std::fclose(file);
        message = shown + " is larger than any " + std::string(kind) + " file can be (" +
                  std::to_string(size) + " bytes).";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        message = Say(MessageId::MemoryError);
        return std::nullopt;
    }
    // A file that shrank since it was measured comes up short here and is a read error. An empty
    // file passes, 0 bytes of 0, and gives an empty vector.
    const bool ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!ok) {
        message = SayImageRead(ImageReadStatus::ReadError, shown);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace pelidor::formats
