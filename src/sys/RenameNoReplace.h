// Naming a new file without ever replacing one that is there already.
#pragma once

#include <filesystem>

namespace pelidor::sys {

// Gives the complete file `from` the name `to` unless something has that name (a file, a
// folder, a symbolic link, also one that points nowhere), in this order of means:
// 1. renameat2 with RENAME_NOREPLACE, where the system and the file system have it;
// 2. link() then unlink() of `from`, where hard links exist;
// 3. where neither does (vfat, exFAT, SMB shares without Unix extensions: EPERM, EINVAL,
//    ENOSYS, ENOTSUP), `to` is created exclusively (O_EXCL, never through a link), the bytes of
//    `from` are copied into it and flushed, it gets `from`'s mode, and `from` is removed.
// On Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING.
// Returns 0 when `to` names the file, EEXIST when something has that name, else the system's
// error; on failure `from` is left as it was and nothing new is left at `to`.
// `copy`, when not null, receives the open descriptor (read and write) of the file made in
// step 3, which the caller then owns, or -1 when `from` itself took the name.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                    int* copy = nullptr);

// Creates an empty file at `path` exclusively: never through a symbolic link, never over
// anything that is there. 0, EEXIST when something has the name, or the system's error.
int CreateNewFile(const std::filesystem::path& path);

}  // namespace pelidor::sys
