// Paths are UTF-8 text everywhere in this program; this is the one place that turns them into
// the system's path type and back. On POSIX systems the bytes pass unchanged; on Windows a
// path is UTF-16, and every file call there takes it through the wide API (path::c_str()).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelidor::sys {

// The path that the UTF-8 text `utf8` names (unchanged bytes on POSIX).
std::filesystem::path PathFromUtf8(std::string_view utf8);

// `path` as UTF-8 text, for messages and for the program's own records.
std::string Utf8FromPath(const std::filesystem::path& path);

// UTF-8 to UTF-16 and back, for the Windows calls that take text rather than a path (drive
// names, search patterns). Invalid input gives an empty string. Windows only
// (Utf8Path_win.cpp).
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace pelidor::sys
