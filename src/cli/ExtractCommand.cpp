// pelidor-cli extract IMAGE|DRIVE DEST [PATH...]: copies files out of the FAT12 file system
// into the folder DEST, keeping folders, names and modification times.
//
// Nothing is ever written outside DEST. Names come from the disk and are not trusted: a name the
// host cannot hold ("", ".", "..", one with a separator, a control or bidirectional control
// character or their escape, one too long) is replaced and the replacement reported. On POSIX
// systems every folder below DEST is created and entered relative to its parent's descriptor with
// O_NOFOLLOW, so a symbolic link placed in DEST's tree is refused, not followed; each file is
// written under a temporary name in its folder and renamed into place, which never writes through
// an existing file (a hard link to something outside stays untouched) and never leaves a
// half-written file under the real name.
#include "cli/Cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "image/CaseFolding.h"
#include "cli/CliPort.h"
#include "cli/FatTarget.h"
#include "cli/RescueDamage.h"
#include "fat/FatNames.h"
#include "image/Windows1252.h"

#ifdef _WIN32
#include <fstream>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelidor::cli {
namespace {

struct ExtractOptions {
    std::string target;
    std::string dest;
    std::vector<std::string> paths;
    bool force = false;
    std::string map;  // --map: the rescue map of an image
};

// ---- choosing the entries ------------------------------------------------------------------

std::u32string Characters(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const long cp = DecodeUtf8(text, i);
        char32_t c = cp < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(cp);
        if (c >= 'a' && c <= 'z') {
            c = c - 'a' + 'A';  // FAT names compare without regard to ASCII case
        }
        out += c;
    }
    return out;
}

// `*` any run of characters, `?` one character; no case for ASCII letters.
bool Glob(const std::u32string& pattern, const std::u32string& name) {
    std::size_t p = 0, n = 0, starP = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u32string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') {
        ++p;
    }
    return p == pattern.size();
}

// A PATH argument's parts: split at '/' or '\', empty parts dropped.
std::vector<std::u32string> PatternParts(const std::string& path) {
    std::vector<std::u32string> parts;
    std::string part;
    for (const char c : path + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty()) {
                parts.push_back(Characters(part));
            }
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// Whether entry `index` is named by `parts`: as deep as it has parts, each of its folders and
// itself matching the part at its depth by long or 8.3 name.
bool Matches(const std::vector<fat::FatEntry>& entries, int index,
             const std::vector<std::u32string>& parts) {
    if (entries[static_cast<std::size_t>(index)].depth != static_cast<int>(parts.size())) {
        return false;
    }
    for (int i = index; i >= 0; i = entries[static_cast<std::size_t>(i)].parent) {
        const fat::FatEntry& e = entries[static_cast<std::size_t>(i)];
        const auto& part = parts[static_cast<std::size_t>(e.depth - 1)];
        if (!Glob(part, Characters(e.name)) && !Glob(part, Characters(e.shortName))) {
            return false;
        }
    }
    return true;
}

// ---- names the host can hold ---------------------------------------------------------------

bool NameFitsHost(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    for (std::size_t i = 0; i < name.size();) {
        const long cp = DecodeUtf8(name, i);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||
            fat::IsEscapedInName(static_cast<char32_t>(cp))) {
            return false;  // an invalid byte too (cp < 0); separators, bidirectional controls
        }
#ifdef _WIN32
        if (cp == '<' || cp == '>' || cp == ':' || cp == '"' || cp == '|' || cp == '?' ||
            cp == '*') {
            return false;
        }
#endif
    }
#ifdef _WIN32
    if (name.back() == '.' || name.back() == ' ') {
        return false;
    }
    std::string base = name.substr(0, name.find('.'));
    for (char& c : base) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    static const std::set<std::string> reserved = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    if (reserved.count(base) != 0) {
        return false;
    }
#endif
    return true;
}

// A name as a case-blind host compares it: "Ärger" and "ärger" are one name there.
std::string FoldedKey(const std::string& name) {
    return FoldCase(name);
}

// The longest start of `text` of at most `bytes` bytes that does not cut a UTF-8 sequence.
std::string Utf8Prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) {
        --bytes;
    }
    return text.substr(0, bytes);
}

// "README.TXT" -> {"README", ".TXT"}: the extension is what follows the last dot, unless that
// dot starts the name (".profile" has none).
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {name, std::string()};
    }
    return {name.substr(0, dot), name.substr(dot)};
}

// The names given in one folder. Take() answers each name with itself when it is free, else
// with the first free one of "STEM~N.EXT", N from 2 on; each stem's last N is kept, so a
// folder of n entries of one name costs n steps, not n * n.
class FolderNames {
  public:
    std::string Take(const std::string& name) {
        std::string result = name;
        if (used_.count(FoldedKey(name)) != 0) {
            const auto [stem, extension] = SplitExtension(name);
            int& n = next_[FoldedKey(name)];
            n = std::max(n, 2);
            do {
                const std::string suffix = "~" + std::to_string(n++);
                const std::size_t added = suffix.size() + extension.size();
                result = Utf8Prefix(stem, kMaxNameBytes - std::min(kMaxNameBytes, added)) +
                         suffix + extension;
            } while (used_.count(FoldedKey(result)) != 0);
        }
        used_.insert(FoldedKey(result));
        return result;
    }

  private:
    static constexpr std::size_t kMaxNameBytes = 255;
    std::unordered_set<std::string> used_;             // folded names given
    std::unordered_map<std::string, int> next_;        // folded name -> the next N to try
};

// The host name of every entry: its long name when the host can hold it, else its 8.3 name,
// else "entry-N"; a name already given in the same folder (compared as a case-blind host
// compares it) is numbered before its extension (FolderNames). Each renaming is reported:
// "the name cannot be used on this system" or "duplicate name".
std::vector<std::string> HostNames(const fat::FatVolume& volume, const std::vector<bool>& needed) {
    const auto& entries = volume.Entries();
    std::vector<std::string> names(entries.size());
    std::unordered_map<int, FolderNames> folders;  // folder index (-1 root) -> its names
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!needed[i]) {
            continue;
        }
        const fat::FatEntry& e = entries[i];
        std::string name = e.name;
        const bool fits = NameFitsHost(name);
        if (!fits) {
            name = NameFitsHost(e.shortName) ? e.shortName : "entry-" + std::to_string(i + 1);
        }
        std::string given = folders[e.parent].Take(name);
        if (!fits) {
            PrintMessage(volume.PathOf(static_cast<int>(i)) +
                         ": the name cannot be used on this system; written as " + given);
        } else if (given != name) {
            PrintMessage(volume.PathOf(static_cast<int>(i)) + ": duplicate name; written as " +
                         given);
        }
        names[i] = std::move(given);
    }
    return names;
}

// The stored local date and time as a time_t (mtools and DOS read it as local time). A month
// or day of 0, which some disks store, counts as 1.
std::time_t EntryTime(const fat::FatEntry& entry) {
    const fat::FatDateTime t = entry.Modified();
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = (t.month < 1 ? 1 : t.month) - 1;
    tm.tm_mday = t.day < 1 ? 1 : t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// ---- the folders under DEST ----------------------------------------------------------------

enum class WriteResult { Written, Exists, Failed };

#ifndef _WIN32

std::string ErrnoText() {
    return std::strerror(errno);
}

// An open folder inside DEST (or DEST itself).
class Folder {
  public:
    explicit Folder(int fd) : fd_(fd) {}
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&&) = delete;
    ~Folder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    static std::optional<Folder> OpenRoot(const std::string& dest, std::string& why) {
        int fd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && ::mkdir(dest.c_str(), 0777) == 0) {
            fd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0) {
            why = ErrnoText();
            return std::nullopt;
        }
        return Folder(fd);
    }

    // Creates the folder `name` when it is missing and enters it; a symbolic link or
    // anything else that is not a folder is refused.
    std::optional<Folder> Enter(const std::string& name, std::string& why) const {
        if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
            why = ErrnoText();
            return std::nullopt;
        }
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            why = errno == ELOOP || errno == ENOTDIR ? "it is a symbolic link or not a folder"
                                                     : ErrnoText();
            return std::nullopt;
        }
        return Folder(fd);
    }

    void SetTime(std::time_t when) const {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::futimens(fd_, times);
    }

    WriteResult Write(const std::string& name, const std::vector<std::uint8_t>& bytes,
                      std::time_t when, bool replace, std::string& why) const {
        struct stat st{};
        const bool exists = ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && !replace) {
            return WriteResult::Exists;
        }
        if (exists && !S_ISREG(st.st_mode)) {
            why = "it exists and is not a regular file";
            return WriteResult::Failed;
        }
        std::string temp;
        int fd = -1;
        for (int n = 0; fd < 0 && n < 100; ++n) {
            temp = ".pelidor-extract-" + std::to_string(::getpid()) + "-" + std::to_string(n);
            fd = ::openat(fd_, temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            why = ErrnoText();
            return WriteResult::Failed;
        }
        bool ok = true;
        for (std::size_t at = 0; ok && at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            ok = n > 0;
            at += ok ? static_cast<std::size_t>(n) : 0;
        }
        const timespec times[2] = {{when, 0}, {when, 0}};
        ok = ok && ::futimens(fd, times) == 0;
        ok = (::close(fd) == 0) && ok;
        if (ok) {
            ok = replace ? ::renameat(fd_, temp.c_str(), fd_, name.c_str()) == 0
                         : PlaceWithoutReplacing(temp, name);
        }
        if (!ok) {
            const int error = errno;
            ::unlinkat(fd_, temp.c_str(), 0);
            if (error == EEXIST) {
                return WriteResult::Exists;  // it appeared while we wrote
            }
            why = std::strerror(error);
            return WriteResult::Failed;
        }
        return WriteResult::Written;
    }

  private:
    // Renames `temp` to `name` unless `name` exists (EEXIST), in one step: renameat2 with
    // RENAME_NOREPLACE, or a hard link where the file system has no such rename.
    bool PlaceWithoutReplacing(const std::string& temp, const std::string& name) const {
#ifdef RENAME_NOREPLACE
        if (::renameat2(fd_, temp.c_str(), fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return false;
        }
#endif
        if (::linkat(fd_, temp.c_str(), fd_, name.c_str(), 0) != 0) {
            return false;
        }
        ::unlinkat(fd_, temp.c_str(), 0);
        return true;
    }

    int fd_;
};

#else  // _WIN32: by path, with the same checks made before each step.

namespace fs = std::filesystem;

fs::path Utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

class Folder {
  public:
    explicit Folder(fs::path path) : path_(std::move(path)) {}

    static std::optional<Folder> OpenRoot(const std::string& dest, std::string& why) {
        std::error_code ec;
        const fs::path path = Utf8Path(dest);
        fs::create_directory(path, ec);
        if (!fs::is_directory(path, ec)) {
            why = "it is not a folder";
            return std::nullopt;
        }
        return Folder(path);
    }

    std::optional<Folder> Enter(const std::string& name, std::string& why) const {
        const fs::path path = path_ / Utf8Path(name);
        std::error_code ec;
        fs::create_directory(path, ec);
        const auto status = fs::symlink_status(path, ec);
        if (ec || !fs::is_directory(status)) {
            why = "it is a symbolic link or not a folder";
            return std::nullopt;
        }
        return Folder(path);
    }

    void SetTime(std::time_t when) const {
        std::error_code ec;
        fs::last_write_time(path_, FileTime(when), ec);
    }

    WriteResult Write(const std::string& name, const std::vector<std::uint8_t>& bytes,
                      std::time_t when, bool replace, std::string& why) const {
        const fs::path path = path_ / Utf8Path(name);
        std::error_code ec;
        const auto status = fs::symlink_status(path, ec);
        if (fs::exists(status) && !replace) {
            return WriteResult::Exists;
        }
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            why = "it exists and is not a regular file";
            return WriteResult::Failed;
        }
        const fs::path temp = path_ / ".pelidor-extract-tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            if (!out.flush()) {
                why = "it could not be written";
                fs::remove(temp, ec);
                return WriteResult::Failed;
            }
        }
        fs::last_write_time(temp, FileTime(when), ec);
        fs::rename(temp, path, ec);
        if (ec) {
            why = ec.message();
            fs::remove(temp, ec);
            return WriteResult::Failed;
        }
        return WriteResult::Written;
    }

  private:
    static fs::file_time_type FileTime(std::time_t when) {
        return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when));
    }
    fs::path path_;
};

#endif

// ---- the extraction ------------------------------------------------------------------------

// Writes `bytes` into `folder` under a new name beside `name` ("README (damaged).TXT", then
// "README (damaged 2).TXT" ... up to 99), never over an existing file; `given` receives the
// name written. Exists when all of them exist.
WriteResult WriteBeside(const Folder& folder, const std::string& name,
                        const std::vector<std::uint8_t>& bytes, std::time_t when,
                        std::string& given, std::string& why) {
    const auto [stem, extension] = SplitExtension(name);
    for (int n = 1; n < 100; ++n) {
        given = stem + (n == 1 ? " (damaged)" : " (damaged " + std::to_string(n) + ")") + extension;
        const WriteResult result = folder.Write(given, bytes, when, false, why);
        if (result != WriteResult::Exists) {
            return result;
        }
    }
    return WriteResult::Exists;
}

int RunExtract(const ExtractOptions& o) {
    // An image's rescue map: the sectors it holds as not read are read as unreadable, so the
    // files they hit are named and the status is 3.
    bool mapFailed = false;
    const std::optional<RescueDamage> damage = ReadRescueDamage(o.target, o.map, mapFailed);
    if (mapFailed) {
        return kExitFailed;
    }
    const auto disk = FatTarget::Open(o.target, damage ? &damage->sectors : nullptr);
    if (!disk) {
        return kExitFailed;
    }
    const auto& entries = disk->Volume().Entries();

    // What to write: every entry, or those the PATHs name with all that named folders hold.
    // A PATH that names nothing is refused before anything is written.
    std::vector<bool> chosen(entries.size(), o.paths.empty());
    for (const std::string& path : o.paths) {
        const auto parts = PatternParts(path);  // none for "/": the whole disk
        bool any = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (parts.empty() || Matches(entries, static_cast<int>(i), parts)) {
                chosen[i] = any = true;
            }
        }
        if (!any) {
            PrintMessage("Nothing on the disk matches " + path + ".");
            return kExitFailed;
        }
    }
    // Depth first: a folder comes before what it holds, so both loops see parents first.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int parent = entries[i].parent;
        if (parent >= 0 && chosen[static_cast<std::size_t>(parent)] &&
            entries[static_cast<std::size_t>(parent)].IsFolder()) {
            chosen[i] = true;
        }
    }
    std::vector<bool> needed = chosen;  // chosen, and the folders on the way to them
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (needed[i] && entries[i].parent >= 0) {
            needed[static_cast<std::size_t>(entries[i].parent)] = true;
        }
    }
    const std::vector<std::string> names = HostNames(disk->Volume(), needed);

    std::string why;
    auto root = Folder::OpenRoot(o.dest, why);
    if (!root) {
        PrintMessage("Cannot use the folder " + o.dest + ": " + why);
        return kExitFailed;
    }

    // The open folders from DEST down to the current entry's folder; folder times are set
    // when they are left, after what they hold has been written.
    struct Open {
        int entry;  // -1 for DEST
        Folder folder;
        std::string hostPath;
    };
    std::vector<Open> stack;
    stack.push_back({-1, std::move(*root), o.dest});
    auto leave = [&] {
        const Open& top = stack.back();
        top.folder.SetTime(EntryTime(entries[static_cast<std::size_t>(top.entry)]));
        stack.pop_back();
    };

    CliPort port(o.force);
    bool failed = false;
    bool damaged = false;
    std::vector<bool> skipped(entries.size(), false);  // inside a folder that was refused
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!needed[i]) {
            continue;
        }
        const fat::FatEntry& e = entries[i];
        if (e.parent >= 0 && skipped[static_cast<std::size_t>(e.parent)]) {
            skipped[i] = true;
            continue;
        }
        while (stack.back().entry != e.parent) {
            leave();
        }
        std::string hostPath = stack.back().hostPath + "/" + names[i];
        if (e.IsFolder()) {
            auto folder = stack.back().folder.Enter(names[i], why);
            if (!folder) {
                PrintMessage("Cannot write into " + hostPath + ": " + why);
                failed = skipped[i] = true;
                continue;
            }
            stack.push_back({static_cast<int>(i), std::move(*folder), hostPath});
            continue;
        }
        std::vector<std::uint32_t> unreadable;
        const auto bytes = disk->ReadFile(e, unreadable);
        if (disk->DiskRemoved()) {
            PrintMessage(std::string(kDiskRemovedText) + ": " + hostPath +
                         " and the files after it were not written.");
            failed = true;
            break;
        }
        // A copy with zeros for unreadable sectors, or short, never takes an existing file's
        // place: it goes beside it.
        const bool damagedCopy = !unreadable.empty() || bytes.size() < e.size;
        const Folder& folder = stack.back().folder;
        WriteResult result =
            folder.Write(names[i], bytes, EntryTime(e), o.force && !damagedCopy, why);
        if (result == WriteResult::Exists && damagedCopy) {
            std::string beside;
            result = WriteBeside(folder, names[i], bytes, EntryTime(e), beside, why);
            if (result == WriteResult::Written) {
                PrintMessage(hostPath + " exists and was kept: the copy read now is damaged, so "
                             "it was written beside it as " + beside + ".");
                hostPath = stack.back().hostPath + "/" + beside;
            }
        } else if (result == WriteResult::Exists &&
                   port.AskYesNo(hostPath + " already exists. Overwrite it?")) {
            result = folder.Write(names[i], bytes, EntryTime(e), true, why);
        }
        if (result == WriteResult::Exists) {
            PrintMessage(hostPath + " exists and was not overwritten (--force replaces it).");
            failed = true;
            continue;
        }
        if (result == WriteResult::Failed) {
            PrintMessage("Cannot write " + hostPath + ": " + why);
            failed = true;
            continue;
        }
        std::cout << TerminalText(hostPath) << '\n';
        const std::string diskPath = disk->Volume().PathOf(static_cast<int>(i));
        if (!unreadable.empty()) {
            damaged = true;
            PrintMessage(diskPath + " was written with unreadable sectors (zeros in their place).");
        }
        if (bytes.size() < e.size) {
            damaged = true;
            PrintMessage(diskPath + " was written short: " + std::to_string(bytes.size()) + " of " +
                         std::to_string(e.size) + " bytes could be found.");
        }
    }
    while (stack.size() > 1) {
        leave();
    }
    std::cout.flush();
    // Unreadable folder or FAT sectors may have hidden files: they are listed too.
    damaged = disk->ReportUnreadable() || damaged;
    return failed ? kExitFailed : damaged ? kExitBadSectors : kExitDone;
}

}  // namespace

void AddExtractCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<ExtractOptions>();
    CLI::App* cmd = app.add_subcommand(
        "extract", "Copy files out of the FAT12 file system of an image file or a disk");
    cmd->add_option("TARGET", o->target,
                    "An image file, or a drive: A:, B:, a block device or a floppy-sized "
                    "disk image file")
        ->required();
    cmd->add_option("DEST", o->dest, "The folder to copy into (made when missing)")->required();
    cmd->add_option("PATH", o->paths,
                    "Files or folders to copy (long or 8.3 names, * and ? allowed); "
                    "default: all");
    cmd->add_flag("--force", o->force, "Replace files that exist in DEST without asking");
    AddRescueMapOption(*cmd, o->map);
    cmd->callback([o, &exitCode] { exitCode = RunExtract(*o); });
}

}  // namespace pelidor::cli
