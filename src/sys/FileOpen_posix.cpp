#include "sys/FileOpen.h"

#include <fcntl.h>

namespace pelidor::sys {

int OpenExistingReadWrite(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace pelidor::sys
