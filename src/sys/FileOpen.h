// Opening a file by descriptor, for code that reads and writes it in place (the rescue's
// image). The path is the system's own type (sys/Utf8Path.h): on Windows it goes through the
// wide API, so a name beyond the system's code page opens as it is named.
#pragma once

#include <filesystem>

namespace pelidor::sys {

// Opens the existing file `path` for reading and writing in binary mode, not inherited by
// child processes, and on POSIX systems without following a symbolic link in its last
// component. A descriptor, or -1 with errno set.
int OpenExistingReadWrite(const std::filesystem::path& path);

}  // namespace pelidor::sys
