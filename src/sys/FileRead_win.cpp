#include "sys/FileRead.h"

namespace pelidor::sys {

std::optional<std::uint64_t> OpenFileSize(std::FILE* file) {
    if (fseeko64(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const long long size = ftello64(file);
    return size < 0 ? std::nullopt : std::optional<std::uint64_t>(size);
}

bool ReadFileAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    return fseeko64(file, static_cast<long long>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, size, file) == size;
}

}  // namespace pelidor::sys
