#include "engine/BatchSession.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <regex>
#include <span>
#include <string_view>

#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"
#include "formats/raw/RawFormat.h"
#include "image/Windows1252.h"
#include "sys/FileReplace.h"
#include "sys/RenameNoReplace.h"
#include "sys/SectorHashes.h"
#include "sys/Utf8Path.h"
#include "engine/JsonText.h"
#include "engine/RescueMap.h"
#include "engine/TransferEngines.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace pelidor {
namespace {

namespace fs = std::filesystem;

long long ProcessId() {
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(::getpid());
#endif
}

// Whether process `pid` still runs (a process we may not signal runs too).
bool ProcessRuns(long long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return runs;
#else
    return pid > 0 && pid <= INT_MAX &&
           (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#endif
}

constexpr std::string_view kHiddenPrefix = ".pelidor-batch-";
// A hidden image ends as the format TEMPLATE's extension chooses: an image file, bare
// sectors (SavesBareSectors), an ImageDisk file or a zip (WholeDiskFormat).
constexpr std::string_view kHiddenImageSuffix = ".pld";
constexpr std::string_view kHiddenBareSuffix = ".img";
constexpr std::string_view kHiddenSuffixes[] = {kHiddenImageSuffix, kHiddenBareSuffix, ".imd",
                                                ".imz"};

// The suffix of the hidden image of a disk saved for `templ`.
std::string_view HiddenSuffix(const std::string& templ) {
    if (SavesBareSectors(templ)) {
        return kHiddenBareSuffix;
    }
    const formats::ImageFormat* whole = WholeDiskFormat(templ);
    if (whole == nullptr) {
        return kHiddenImageSuffix;
    }
    return whole == &formats::ImdFormat() ? kHiddenSuffixes[2] : kHiddenSuffixes[3];
}
// Beside a hidden image while it is named and logged: what its log line will say.
constexpr std::string_view kRecordSuffix = ".naming";

// The files of batches whose processes are gone in `folder` whose names end in `suffix`
// (hidden images, or their naming records).
std::vector<fs::path> LeftBehind(const fs::path& folder, std::string_view suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = sys::Utf8FromPath(it->path().filename());
        if (name.size() <= kHiddenPrefix.size() + suffix.size() ||
            name.rfind(kHiddenPrefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string id = name.substr(kHiddenPrefix.size(),
                                           name.find_first_not_of("0123456789",
                                                                  kHiddenPrefix.size()) -
                                               kHiddenPrefix.size());
        if (id.empty()) {
            continue;  // not a name a batch gives
        }
        if (id.size() > 18 || !ProcessRuns(std::stoll(id))) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Makes, exclusively, an empty file under a hidden name of this process for the next disk's
// image: never a name that a file, a link or a batch with the same process number left has.
// A name that cannot be created (a folder that may not be written in) ends the search: the
// save fails there with its own message.
fs::path CreateHiddenImage(const fs::path& folder, std::string_view suffix) {
    const std::string base = std::string(kHiddenPrefix) + std::to_string(ProcessId());
    fs::path name = folder / sys::PathFromUtf8(base + std::string(suffix));
    for (int n = 2; n < 10000 && sys::CreateNewFile(name) == EEXIST; ++n) {
        name = folder / sys::PathFromUtf8(base + "-" + std::to_string(n) + std::string(suffix));
    }
    return name;
}

// Removes `hidden` when it is still the empty file CreateHiddenImage made (no disk in it).
void RemoveIfEmpty(const fs::path& hidden) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(hidden, ec)) && fs::file_size(hidden, ec) == 0 &&
        !ec) {
        fs::remove(hidden, ec);
    }
}

// The naming record of `hidden`: the log's path, the image's path and its log line, each
// ended by a NUL (which no path holds).
fs::path RecordOf(const fs::path& hidden) {
    return fs::path(hidden) += std::string(kRecordSuffix);
}

// Writes the naming record. One that cannot be written only leaves the next batch unable to
// add this line should this one be killed before it logs it: the batch goes on.
void WriteRecord(const fs::path& record, const std::string& log, const std::string& image,
                 const std::string& line) {
    const std::string text = log + '\0' + image + '\0' + line + '\0';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    ReplaceFileContents(record, {std::span<const std::uint8_t>(bytes, text.size())});
}

// Appends `line` to `log` and flushes it to the disk; empty, or why not.
std::string AppendLogLine(std::FILE* log, const std::string& line) {
    if (std::fputs(line.c_str(), log) < 0 || std::fflush(log) != 0) {
        return std::strerror(errno);
    }
#ifndef _WIN32
    ::fsync(::fileno(log));
#endif
    return {};
}

// Opens a batch's log to append to it; nullptr with `why` set when it cannot be.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> OpenLog(const std::string& path,
                                                        std::string& why) {
    std::string kind;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(
        OpenRegularFileToAppend(sys::PathFromUtf8(path), kind), &std::fclose);
    if (!log) {
        why = kind.empty() ? std::string(std::strerror(errno)) : "it is " + kind + ", not a file";
    }
    return log;
}

// The first `limit` bytes (or fewer) of the regular file `path`; empty when it cannot be read.
std::string ReadStart(const fs::path& path, std::size_t limit) {
    std::string kind;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenRegularFile(path, kind), &std::fclose);
    std::string text;
    char buffer[4096];
    for (std::size_t n; in && text.size() < limit &&
                        (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
        text.append(buffer, n);
    }
    return text;
}

// Finishes what a batch killed while it named and logged a disk left undone, from the naming
// records in `folder` of batches whose processes are gone: the log line of an image that has
// its name but not its line is added to its log (read up to 64 MiB to look for it), and a
// hidden name still linked to the named image is removed. A record whose image has no name
// yet is dropped: its hidden image is named to the user as a left-behind image.
void FinishInterruptedNaming(const fs::path& folder, const BatchTell& tell) {
    for (const fs::path& record : LeftBehind(folder, kRecordSuffix)) {
        const std::string text = ReadStart(record, 65536);
        const std::size_t a = text.find('\0');
        const std::size_t b = a == std::string::npos ? a : text.find('\0', a + 1);
        const std::size_t c = b == std::string::npos ? b : text.find('\0', b + 1);
        std::error_code ec;
        const fs::path image = c == std::string::npos
                                   ? fs::path()
                                   : sys::PathFromUtf8(text.substr(a + 1, b - a - 1));
        if (!image.empty() && fs::is_regular_file(fs::symlink_status(image, ec))) {
            const std::string logPath = text.substr(0, a);
            const std::string line = text.substr(b + 1, c - b - 1);
            const std::string recordName = sys::Utf8FromPath(record.filename());
            const fs::path hidden = record.parent_path() /
                                    sys::PathFromUtf8(recordName.substr(
                                        0, recordName.size() - kRecordSuffix.size()));
            if (fs::equivalent(image, hidden, ec) && !ec) {
                fs::remove(hidden, ec);  // named by link(), killed before the unlink
            }
            if (ReadStart(sys::PathFromUtf8(logPath), std::size_t{64} << 20).find(line) ==
                std::string::npos) {
                std::string why;
                if (auto log = OpenLog(logPath, why)) {
                    why = AppendLogLine(log.get(), line);
                }
                const std::string what = "An earlier batch stopped before it logged " +
                                         sys::Utf8FromPath(image) + "; its line ";
                tell(why.empty() ? what + "was added to " + logPath + "."
                                         : what + "could not be added to " + logPath + ": " +
                                               why + ".");
            }
        }
        fs::remove(record, ec);
    }
}

// The present time in `format` (strftime's), in UTC or in local time.
std::string Now(const char* format, bool utc) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    utc ? gmtime_s(&parts, &now) : localtime_s(&parts, &now);
#else
    utc ? gmtime_r(&now, &parts) : localtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// Today in local time, YYYY-MM-DD.
std::string Today() {
    return Now("%Y-%m-%d", false);
}

// The volume label of the saved sectors (UTF-8); empty when none or no file system.
std::string LabelOf(const std::vector<std::uint8_t>& sectors) {
    fat::MemorySectorSource source(sectors);
    const auto volume = fat::FatVolume::Open(source);
    return volume ? volume->VolumeLabel() : std::string();
}

// The sectors of the image a save has just written at `path`: bare sectors (`bare`) as they
// are, any other format decoded. nullopt with `why` set when it cannot be read back.
std::optional<std::vector<std::uint8_t>> ReadSavedSectors(const std::string& path, bool bare,
                                                          Message& why) {
    const formats::ImageFormat* whole = WholeDiskFormat(path);
    formats::ReadResult read =
        bare || whole != nullptr
            ? (whole != nullptr ? *whole : formats::RawFormat()).Read(sys::PathFromUtf8(path))
            : formats::ReadImageFile(sys::PathFromUtf8(path), nullptr);
    if (!read.disk || read.disk->Medium() == nullptr) {
        why = read.messages.empty() ? Message() : read.messages.front();
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(read.disk->Bytes().begin(), read.disk->Bytes().end());
}

// `path` as the log names it: relative to the log's folder, or as it is where there is no
// relative way (another drive on Windows).
std::string RelativeToLog(const std::string& path, const std::string& logPath) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(sys::PathFromUtf8(path), ec), ec);
    const fs::path logFolder =
        fs::weakly_canonical(fs::absolute(sys::PathFromUtf8(logPath), ec), ec).parent_path();
    if (ec) {
        return path;
    }
    const fs::path relative = target.lexically_relative(logFolder);
    return relative.empty() ? path : sys::Utf8FromPath(relative);
}

std::string JsonOrNull(const std::optional<std::string>& text) {
    return text ? JsonString(*text) : std::string("null");
}

// A ddrescue map of a saved disk: every sector read but `unreadable`, which failed when read
// alone; finished, with the digest of what the image holds.
std::string MapOfSavedDisk(std::span<const std::uint8_t> sectors,
                           const std::vector<std::uint32_t>& unreadable,
                           const std::string& commandLine) {
    RescueMap map(static_cast<std::uint32_t>(sectors.size() / 512));
    for (std::uint32_t s = 0; s < map.SectorCount(); ++s) {
        map.Set(s, RescueStatus::Good);
    }
    for (const std::uint32_t s : unreadable) {
        if (s < map.SectorCount()) {
            map.Set(s, RescueStatus::Bad);
        }
    }
    map.currentPos = 0;
    map.currentStatus = '+';
    map.imageDigest = ReadSectorsDigest(map, sectors);
    return map.Serialize(commandLine);
}

}  // namespace

MediumFingerprint TakeFingerprint(const platform::Drive& drive, const std::string& device) {
    MediumFingerprint f;
    platform::OsError error;
    const auto raw = drive.platform.OpenRawDrive(drive.index, false, &error);
    if (raw) {
        f.present = raw->Read(f.first.data(), f.first.size()) ==
                    static_cast<long long>(f.first.size());
        f.bytes = raw->MediumBytes().value_or(0);
    }
    struct stat st {};
    if (!device.empty() && ::stat(device.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        f.device = static_cast<std::uint64_t>(st.st_dev);
        f.inode = static_cast<std::uint64_t>(st.st_ino);
#ifdef __linux__
        f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#else
        f.modified = static_cast<std::int64_t>(st.st_mtime);
#endif
    }
    if (!f.present) {
        f.first.fill(0);
        f.bytes = 0;
    }
    return f;
}

std::optional<std::string> ExpandBatchTemplate(const std::string& templ, const BatchFields& fields,
                                               std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    std::string out;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] != '{') {
            out += templ[i];
            continue;
        }
        const std::size_t close = templ.find('}', i);
        if (close == std::string::npos) {
            return fail("TEMPLATE has a '{' without its '}'.");
        }
        const std::string field = templ.substr(i + 1, close - i - 1);
        if (field == "n") {
            out += std::to_string(fields.counter);
        } else if (field.size() == 4 && field.compare(0, 3, "n:0") == 0 && field[3] >= '1' &&
                   field[3] <= '9') {
            const std::string digits = std::to_string(fields.counter);
            const std::size_t width = static_cast<std::size_t>(field[3] - '0');
            out += std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
        } else if (field == "label") {
            out += fields.label;
        } else if (field == "date") {
            out += fields.date;
        } else {
            return fail("TEMPLATE has an unknown field {" + field +
                        "}: the fields are {n}, {n:03}, {label} and {date}.");
        }
        i = close;
    }
    return out;
}

std::string BatchTemplateProblem(const std::string& templ) {
    std::string error;
    if (!ExpandBatchTemplate(templ, BatchFields{}, &error)) {
        return error;
    }
    const fs::path path(templ);
    if (path.parent_path().string().find('{') != std::string::npos) {
        return "TEMPLATE's fields belong in the file name, not in its folder.";
    }
    const std::string name = path.filename().string();
    // A counter field changes the name from one disk to the next: {n} or {n:0W}.
    BatchFields one, two;
    two.counter = 2;
    if (name.empty() || *ExpandBatchTemplate(name, one) == *ExpandBatchTemplate(name, two)) {
        return "TEMPLATE must hold the counter {n} or {n:03} in its file name, so that every "
               "disk gets a name of its own.";
    }
    return {};
}

unsigned FirstFreeCounter(const std::string& folder, const std::string& name) {
    // The name as a pattern: the counter's digits captured, {label} and {date} anything.
    std::string pattern;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::size_t close = name[i] == '{' ? name.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            if (std::string_view("\\^$.|?*+()[]{}").find(name[i]) != std::string_view::npos) {
                pattern += '\\';
            }
            pattern += name[i];
            continue;
        }
        const std::string field = name.substr(i + 1, close - i - 1);
        pattern += field.rfind('n', 0) == 0 ? "([0-9]{1,9})" : ".*";
        i = close;
    }
    unsigned highest = 0;
    try {
        const std::regex re(pattern);
        std::error_code ec;
        for (fs::directory_iterator it(sys::PathFromUtf8(folder), ec), end; !ec && it != end;
             it.increment(ec)) {
            std::smatch match;
            const std::string file = sys::Utf8FromPath(it->path().filename());
            if (std::regex_match(file, match, re) && match.size() > 1) {
                highest = std::max(highest, static_cast<unsigned>(std::stoul(match[1].str())));
            }
        }
    } catch (const std::exception&) {
        return 1;  // a name that makes no pattern: count from 1, as a batch always did
    }
    return highest + 1;
}

std::string SafeFileLabel(const std::string& label) {
    std::string out;
    for (std::size_t i = 0; i < label.size();) {
        const long cp = DecodeUtf8(label, i);
        const bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                          (cp >= '0' && cp <= '9') || cp == '-' || cp == '_' ||
                          (cp == '.' && !out.empty());
        out += keep ? static_cast<char>(cp) : '_';
    }
    return out.empty() ? "nolabel" : out;
}


std::string DefaultBatchLog(const std::string& templ) {
    const fs::path folder = sys::PathFromUtf8(templ).parent_path();
    return sys::Utf8FromPath((folder.empty() ? fs::path(".") : folder) / "pelidor-batch.jsonl");
}

bool DiskChangeWatch::Changed(const MediumFingerprint& now) {
    if (!now.present) {
        seenEmpty_ = true;
        return false;
    }
    return seenEmpty_ || !(now == saved_);
}

std::string BatchNowUtc() {
    return Now("%Y-%m-%dT%H:%M:%SZ", true);
}

std::string BatchLogLine(const BatchDisk& disk, const BatchSettings& settings,
                         const std::string& logPath) {
    const std::string common =
        ", \"note\": " + JsonOrNull(disk.note) + ", \"drive\": " + JsonString(settings.drive) +
        ", \"device\": " + JsonString(settings.device) + ", \"started\": " +
        JsonString(disk.started) + ", \"ended\": " + JsonString(disk.ended) +
        ", \"program\": " + JsonString(settings.program) + "}\n";
    if (!disk.saved) {
        return "{\"file\": null, \"saved\": false, \"reason\": " + JsonString(disk.reason) +
               common;
    }
    std::string sectors = "[";
    for (const std::uint32_t s : disk.unreadable) {
        sectors += (sectors.size() > 1 ? ", " : "") + std::to_string(s);
    }
    std::string hit = "[";
    for (const fat::SectorRun& run : disk.hit.runs) {
        hit += (hit.size() > 1 ? ", " : "") + SectorRunJson(run);
    }
    return "{\"file\": " + JsonString(RelativeToLog(disk.image, logPath)) +
           ", \"label\": " + JsonString(disk.label) + ", \"media\": " + JsonString(disk.medium) +
           ", \"sectors\": " + std::to_string(disk.sectors) +
           ", \"unreadable\": " + std::to_string(disk.unreadable.size()) + ", \"sha256\": \"" +
           disk.sha256 + "\", \"md5\": \"" + disk.md5 + "\", \"unreadable-sectors\": " +
           sectors + "], \"files-hit\": " + hit + "], \"map\": " +
           (disk.mapPath.empty() ? std::string("null")
                                 : JsonString(RelativeToLog(disk.mapPath, logPath))) +
           common;
}

BatchSession::BatchSession(BatchSettings settings, BatchTell tell, BatchRecordWriter writeRecord)
    : settings_(std::move(settings)), tell_(std::move(tell)),
      writeRecord_(std::move(writeRecord)), log_(nullptr, &std::fclose) {}

BatchSession::~BatchSession() = default;

std::unique_ptr<BatchSession> BatchSession::Open(BatchSettings settings, BatchTell tell,
                                                 BatchRecordWriter writeRecord,
                                                 std::string& error, bool* usage) {
    if (usage != nullptr) {
        *usage = false;
    }
    if (const std::string problem = BatchTemplateProblem(settings.templ); !problem.empty()) {
        error = problem;
        if (usage != nullptr) {
            *usage = true;
        }
        return nullptr;
    }
    if (settings.log.empty()) {
        settings.log = DefaultBatchLog(settings.templ);
    }
    // TEMPLATE's folder is made when it is missing; one that cannot be is named.
    const fs::path parent = sys::PathFromUtf8(settings.templ).parent_path();
    std::error_code made;
    if (!parent.empty() && !fs::is_directory(parent, made)) {
        fs::create_directories(parent, made);
        if (made) {
            error = "The folder " + sys::Utf8FromPath(parent) + " cannot be made: " +
                    made.message() + ".";
            return nullptr;
        }
    }
    // The log is opened before the first disk is read: a batch that cannot keep its record
    // does not start. Lines are only ever appended. It is opened as image files are: a FIFO
    // or a device there is refused, never waited on.
    std::unique_ptr<BatchSession> session(
        new BatchSession(std::move(settings), std::move(tell), std::move(writeRecord)));
    std::string why;
    session->log_ = OpenLog(session->settings_.log, why);
    if (!session->log_) {
        error = "The log " + session->settings_.log + " cannot be written: " + why + ".";
        return nullptr;
    }
    session->folder_ = parent.empty() ? fs::path(".") : parent;
    const BatchSettings& o = session->settings_;
    session->counter_ = o.start != 0 ? o.start
                                     : FirstFreeCounter(sys::Utf8FromPath(session->folder_),
                                                        sys::Utf8FromPath(
                                                            sys::PathFromUtf8(o.templ).filename()));
    FinishInterruptedNaming(session->folder_, session->tell_);
    for (const std::string_view suffix : kHiddenSuffixes) {
        for (const fs::path& image : LeftBehind(session->folder_, suffix)) {
            RemoveIfEmpty(image);  // a disk whose save never finished: nothing to keep
            std::error_code ec;
            if (fs::exists(fs::symlink_status(image, ec))) {
                session->tell_("An earlier batch stopped before it named its last image: " +
                               sys::Utf8FromPath(image) +
                               " holds that disk. Rename it to keep it.");
            }
        }
    }
    return session;
}

void BatchSession::StartDisk(std::optional<std::string> note) {
    current_ = BatchDisk{};
    current_.started = BatchNowUtc();
    current_.note = std::move(note);
}

void BatchSession::Log(const std::string& line) {
    if (const std::string why = AppendLogLine(log_.get(), line); !why.empty()) {
        tell_("The log " + LogPath() + " could not be written: " + why + ". The batch stops.");
        failed_ = true;
        stopped_ = true;
    }
}

BatchDisk BatchSession::NotSaved(const std::string& reason) {
    failed_ = true;
    tell_("This disk was not saved.");
    BatchDisk disk = current_;
    disk.saved = false;
    disk.reason = reason;
    disk.ended = BatchNowUtc();
    Log(BatchLogLine(disk, settings_, LogPath()));
    return disk;
}

BatchDisk BatchSession::SaveDisk(TransferState& state, UserPort& port, platform::Drive drive) {
    // A new hidden name for every disk, made exclusively: a link or a file planted there
    // since the last disk is never written through or over.
    const bool bare = SavesBareSectors(settings_.templ);
    const fs::path hidden = CreateHiddenImage(folder_, HiddenSuffix(settings_.templ));
    const TransferResult saved = pelidor::SaveDisk(state, port, drive, state.DetectedMedia,
                                                   sys::Utf8FromPath(hidden),
                                                   settings_.description);
    Message unreadBack;
    std::optional<std::vector<std::uint8_t>> sectors;
    if (saved.outcome == TransferResult::Outcome::Done) {
        sectors = ReadSavedSectors(sys::Utf8FromPath(hidden), bare, unreadBack);
        if (!sectors && !unreadBack.text.empty()) {
            tell_(unreadBack);
        }
    }
    if (!sectors) {
        std::error_code ec;
        if (saved.outcome == TransferResult::Outcome::Done) {
            fs::remove(hidden, ec);  // written, but not an image that can be read back
        } else {
            RemoveIfEmpty(hidden);
        }
        return NotSaved(saved.outcome == TransferResult::Outcome::Cancelled
                            ? std::string("the save was cancelled")
                        : saved.outcome != TransferResult::Outcome::Done && !saved.reason.empty()
                            ? saved.reason
                            : std::string("the image written could not be read back"));
    }
    BatchDisk disk = current_;
    disk.label = LabelOf(*sectors);
    disk.medium = state.DetectedMedia.MediaNameText();
    disk.mediaCode = state.DetectedMedia.MediaCode;
    disk.sectors = state.DetectedMedia.SectorCount;
    disk.unreadable.assign(state.BadSectors.begin(), state.BadSectors.end());
    std::sort(disk.unreadable.begin(), disk.unreadable.end());
    if (const auto hashes = sys::HashSectors(*sectors)) {
        disk.sha256 = hashes->sha256;
        disk.md5 = hashes->md5;
        disk.sha1 = hashes->sha1;
    }
    BatchFields fields{counter_, SafeFileLabel(disk.label), Today()};
    std::string line;
    // Until its line is in the log, a record beside the hidden image says what the line is: a
    // batch killed meanwhile has it added by the next one (FinishInterruptedNaming). The line
    // is the one the disk gets once named, but for its end time.
    const fs::path record = RecordOf(hidden);
    disk.saved = true;
    if (!disk.unreadable.empty()) {
        fat::MemorySectorSource source(*sectors, disk.unreadable);
        disk.hit = DescribeFilesHit(source, disk.unreadable, MediaByCode(disk.mediaCode));
    }
    disk.ended = BatchNowUtc();
    for (;; ++fields.counter) {
        disk.image = *ExpandBatchTemplate(settings_.templ, fields);
        disk.mapPath = disk.unreadable.empty() ? std::string() : disk.image + ".map";
        line = BatchLogLine(disk, settings_, LogPath());
        WriteRecord(record, LogPath(), disk.image, line);
        const int error = sys::RenameNoReplace(hidden, sys::PathFromUtf8(disk.image));
        if (error == 0) {
            break;
        }
        if (error != EEXIST) {
            // The hidden image stays where the message says, for the next batch to name.
            std::error_code ec;
            fs::remove(record, ec);
            tell_("The image of this disk could not be named " + disk.image + ": " +
                  std::strerror(error) + ". It stays as " + sys::Utf8FromPath(hidden) +
                  "; the batch stops.");
            failed_ = true;
            stopped_ = true;
            disk.saved = false;
            disk.reason = "the image could not be named";
            return disk;
        }
    }
    counter_ = fields.counter + 1;
    ++savedCount_;
    unreadable_ = unreadable_ || !disk.unreadable.empty();
    if (!disk.unreadable.empty()) {
        std::string why;
        if (!WriteMapFile(sys::PathFromUtf8(disk.mapPath),
                          MapOfSavedDisk(*sectors, disk.unreadable,
                                         settings_.program + ": " + settings_.command + " " +
                                             settings_.drive + " " + disk.image),
                          &why)) {
            tell_("The map " + disk.mapPath + " was not written: " + why);
            disk.mapPath.clear();
            line = BatchLogLine(disk, settings_, LogPath());
            failed_ = true;
        }
    }
    if (settings_.record && writeRecord_) {
        if (const std::string why = writeRecord_(settings_, disk); !why.empty()) {
            tell_(why);
            failed_ = true;
        }
    }
    Log(line);
    if (!stopped_) {
        std::error_code ec;
        fs::remove(record, ec);  // else it stays: the next batch adds the line where it can
    }
    return disk;
}

}  // namespace pelidor
