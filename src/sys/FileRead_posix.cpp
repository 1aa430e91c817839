#include "sys/FileRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pelidor::sys {

std::optional<std::uint64_t> OpenFileSize(std::FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool ReadFileAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    const int fd = fileno(file);
    while (size > 0) {
        const ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace pelidor::sys
