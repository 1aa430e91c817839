#include "formats/ImageFormat.h"

#include "sys/FileReplace.h"

namespace pelidor::formats {

WriteResult ImageFormat::Write(const DiskImage& disk, const std::filesystem::path& path,
                               const WriteOptions& options) const {
    const std::string shown = path.string();
    EncodedImage encoded;
    std::string why;
    if (!Encode(disk, options, encoded, why)) {
        return {false, shown + " was not written: " + why};
    }
    ReplaceLock lock;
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

}  // namespace pelidor::formats
