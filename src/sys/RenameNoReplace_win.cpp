#include "sys/RenameNoReplace.h"

#include <cerrno>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pelidor::sys {

int CreateNewFile(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    }
    CloseHandle(h);
    return 0;
}

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                    int* copy) {
    if (copy != nullptr) {
        *copy = -1;
    }
    // Without MOVEFILE_REPLACE_EXISTING a file that is there is never replaced.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    const DWORD e = GetLastError();
    return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST
           : e == ERROR_ACCESS_DENIED                          ? EACCES
                                                               : EIO;
}

}  // namespace pelidor::sys
