#include "sys/FileOpen.h"

#include <fcntl.h>
#include <io.h>

namespace pelidor::sys {

int OpenExistingReadWrite(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
}

}  // namespace pelidor::sys
