#include "cli/BatchSave.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DfxmlOut.h"
#include "cli/DriveArgument.h"
#include "cli/SaveMedium.h"
#include "listing/SectorHashes.h"
#include "cli/VerifySupport.h"
#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "formats/imd/ImdFormat.h"
#include "formats/raw/RawFormat.h"
#include "image/Windows1252.h"
#include "platform/Platform.h"
#include "sys/FileReplace.h"
#include "sys/RenameNoReplace.h"
#include "sys/Utf8Path.h"
#include "transfer/MediaDetection.h"
#include "transfer/TransferEngines.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace pelidor::cli {
namespace {

namespace fs = std::filesystem;

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnBatchInterrupt(int) { g_stop = 1; }

// Ctrl-C stops the batch while this lives (between two disks); during a save it ends the
// program as it ends a single save. Reads and sleeps are interrupted, not restarted.
class StopOnInterrupt {
  public:
    StopOnInterrupt() {
#ifdef _WIN32
        previous_ = std::signal(SIGINT, OnBatchInterrupt);
#else
        struct sigaction action {};
        action.sa_handler = OnBatchInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a waiting read returns
        sigaction(SIGINT, &action, &previous_);
#endif
    }
    ~StopOnInterrupt() {
#ifdef _WIN32
        std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_);
#else
        sigaction(SIGINT, &previous_, nullptr);
#endif
    }
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

  private:
#ifdef _WIN32
    void (*previous_)(int) = SIG_DFL;
#else
    struct sigaction previous_ {};
#endif
};

// What tells one disk in the drive from the next.
struct MediumFingerprint {
    bool present = false;
    std::uint64_t bytes = 0;
    std::array<std::uint8_t, 512> first{};  // sector 0
    // A virtual drive file: the file itself (replaced, rewritten).
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0;

    bool operator==(const MediumFingerprint&) const = default;
};

MediumFingerprint TakeFingerprint(DriveSelection& selection) {
    MediumFingerprint f;
    selection.ForgetOpenDevice();  // the disk may have changed since the last look
    platform::OsError error;
    const platform::Drive drive = selection.drive();
    const auto raw = drive.platform.OpenRawDrive(drive.index, false, &error);
    if (raw) {
        f.present = raw->Read(f.first.data(), f.first.size()) ==
                    static_cast<long long>(f.first.size());
        f.bytes = raw->MediumBytes().value_or(0);
    }
    struct stat st {};
    if (!selection.device().empty() && ::stat(selection.device().c_str(), &st) == 0 &&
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

enum class Answer { Go, Stop };

// How often the drive is looked at while the next disk is awaited.
constexpr int kPollMilliseconds = 500;

// A line whose first word starts with q stops; any other goes on.
Answer AnswerOf(const std::string& line) {
    const auto first = line.find_first_not_of(" \t\r");
    return first != std::string::npos && (line[first] == 'q' || line[first] == 'Q') ? Answer::Stop
                                                                                   : Answer::Go;
}

// One line of standard input, read without a buffer of its own so that waiting on the input
// can be mixed with looking at the drive. Stop for "q", the end of the input or Ctrl-C.
#ifdef _WIN32
Answer ReadAnswer() {
    std::string line;
    if (g_stop || !std::getline(std::cin, line) || g_stop) {
        return Answer::Stop;
    }
    return AnswerOf(line);
}
#else
Answer ReadAnswer() {
    std::string line;
    for (;;) {
        if (g_stop) {
            return Answer::Stop;
        }
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Answer::Stop;  // the end of the input: no one can answer any more
        }
        if (c == '\n') {
            break;
        }
        line += c;
    }
    return AnswerOf(line);
}
#endif

// Waits until the disk in the drive is another than `saved`: the drive shows no disk and then
// a disk, or a disk that differs. A line "q" typed meanwhile, or Ctrl-C, stops.
Answer WaitForAnotherDisk(DriveSelection& selection, const MediumFingerprint& saved) {
    bool seenEmpty = false;
    bool told = false;
    bool inputOpen = true;
    for (;;) {
        if (g_stop) {
            return Answer::Stop;
        }
        const MediumFingerprint now = TakeFingerprint(selection);
        if (!now.present) {
            seenEmpty = true;
        } else if (seenEmpty || !(now == saved)) {
            return Answer::Go;
        }
        if (!told) {
            PrintMessage("Waiting for the disk in " + selection.label() +
                         " to be changed (q and Enter to stop).");
            told = true;
        }
#ifdef _WIN32
        (void)inputOpen;
        Sleep(kPollMilliseconds);
#else
        if (inputOpen) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&in, 1, kPollMilliseconds);
            if (ready > 0) {
                // A line typed while waiting: "q" stops; the end of the input leaves the
                // drive to decide.
                char c = 0;
                const ssize_t peek = ::read(STDIN_FILENO, &c, 1);
                if (peek <= 0) {
                    inputOpen = false;
                } else if (c == 'q' || c == 'Q') {
                    return Answer::Stop;
                }
            }
        } else {
            ::poll(nullptr, 0, kPollMilliseconds);
        }
#endif
    }
}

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
void FinishInterruptedNaming(const fs::path& folder) {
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
                PrintMessage(why.empty() ? what + "was added to " + logPath + "."
                                         : what + "could not be added to " + logPath + ": " +
                                               why + ".");
            }
        }
        fs::remove(record, ec);
    }
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string LogLine(const std::string& file, const std::string& label, const TImageHeader& media,
                    std::size_t unreadable, const std::string& sha256, const std::string& md5) {
    return "{\"file\": " + JsonString(file) + ", \"label\": " + JsonString(label) +
           ", \"media\": " + JsonString(media.MediaNameText()) +
           ", \"sectors\": " + std::to_string(media.SectorCount) +
           ", \"unreadable\": " + std::to_string(unreadable) + ", \"sha256\": \"" + sha256 +
           "\", \"md5\": \"" + md5 + "\"}\n";
}

// The log line of a disk that was not saved: no file, and why not.
std::string NotSavedLine(const std::string& reason) {
    return "{\"file\": null, \"saved\": false, \"reason\": " + JsonString(reason) + "}\n";
}

// The sectors of the image a save has just written at `path`: bare sectors (`bare`) as they
// are, an image file decoded. false once the reader's message has been printed.
bool ReadSavedSectors(const std::string& path, bool bare, std::vector<std::uint8_t>& sectors,
                      int* mediaCode) {
    const formats::ImageFormat* whole = WholeDiskFormat(path);
    if (!bare && whole == nullptr) {
        return ReadImageSectors(path, sectors, mediaCode);
    }
    // Bare sectors, or a format of the disk model read as it is (its unreadable sectors were
    // listed by the save).
    formats::ReadResult read =
        (whole != nullptr ? *whole : formats::RawFormat()).Read(sys::PathFromUtf8(path));
    if (!read.disk || read.disk->Medium() == nullptr) {
        for (const std::string& message : read.messages) {
            PrintMessage(message);
        }
        return false;
    }
    *mediaCode = read.disk->Medium()->MediaCode;
    sectors.assign(read.disk->Bytes().begin(), read.disk->Bytes().end());
    return true;
}

// The volume label of the saved sectors (UTF-8); empty when none or no file system.
std::string LabelOf(const std::vector<std::uint8_t>& sectors) {
    fat::MemorySectorSource source(sectors);
    const auto volume = fat::FatVolume::Open(source);
    return volume ? volume->VolumeLabel() : std::string();
}

class Batch {
  public:
    Batch(const BatchOptions& o, std::string description, DriveSelection& selection,
          std::FILE* log, unsigned counter)
        : o_(o), description_(std::move(description)), selection_(selection), log_(log),
          counter_(counter) {}

    int Run() {
        const fs::path parent = sys::PathFromUtf8(o_.templ).parent_path();
        folder_ = parent.empty() ? fs::path(".") : parent;
        FinishInterruptedNaming(folder_);
        for (const std::string_view suffix : kHiddenSuffixes) {
            for (const fs::path& image : LeftBehind(folder_, suffix)) {
                RemoveIfEmpty(image);  // a disk whose save never finished: nothing to keep
                std::error_code ec;
                if (fs::exists(fs::symlink_status(image, ec))) {
                    PrintMessage("An earlier batch stopped before it named its last image: " +
                                 sys::Utf8FromPath(image) +
                                 " holds that disk. Rename it to keep it.");
                }
            }
        }
        for (;;) {
            const MediumFingerprint saved = SaveOne();
            if (stopped_) {
                break;
            }
            StopOnInterrupt interrupt;
            PrintMessage("Put the next disk in " + selection_.label() +
                         " and press Enter, or q and Enter to stop.");
            if (ReadAnswer() == Answer::Stop || WaitForAnotherDisk(selection_, saved) == Answer::Stop) {
                break;
            }
        }
        std::cout << saved_ << " disks saved\n" << std::flush;
        return failed_ ? kExitFailed : unreadable_ ? kExitBadSectors : kExitDone;
    }

  private:
    // Detects, saves and names one disk; the fingerprint of the disk it found.
    MediumFingerprint SaveOne() {
        TransferState state;
        CliPort port(false);
        selection_.ForgetOpenDevice();
        // --media names the medium of every disk, as it does for one save (disks whose boot
        // sectors are blank or not FAT); there is no question to ask between the prompts.
        if (o_.media.empty() ? !DetectMedia(state, port, selection_.drive())
                             : !ChooseSaveMedium(o_.media, selection_, state, port,
                                                 /*force=*/false)) {
            failed_ = true;
            PrintMessage("This disk was not saved.");
            LogNotSaved(o_.media.empty()
                            ? "the medium of the disk could not be told (--media names it)"
                            : "the disk could not be saved as --media " + o_.media);
            return TakeFingerprint(selection_);
        }
        const MediumFingerprint fingerprint = TakeFingerprint(selection_);
        // A new hidden name for every disk, made exclusively: a link or a file planted there
        // since the last disk is never written through or over.
        const bool bare = SavesBareSectors(o_.templ);
        const fs::path hidden = CreateHiddenImage(folder_, HiddenSuffix(o_.templ));
        const std::string startTime = NowUtc();
        const TransferResult saved =
            SaveDisk(state, port, selection_.drive(), state.DetectedMedia,
                     sys::Utf8FromPath(hidden), description_);
        port.FinishProgress();
        std::vector<std::uint8_t> sectors;
        int mediaCode = 0;
        if (saved.outcome != TransferResult::Outcome::Done ||
            !ReadSavedSectors(sys::Utf8FromPath(hidden), bare, sectors, &mediaCode)) {
            failed_ = true;
            PrintMessage("This disk was not saved.");
            LogNotSaved(saved.outcome == TransferResult::Outcome::Cancelled
                            ? std::string("the save was cancelled")
                        : saved.outcome != TransferResult::Outcome::Done && !saved.reason.empty()
                            ? saved.reason
                            : std::string("the image written could not be read back"));
            std::error_code ec;
            if (saved.outcome == TransferResult::Outcome::Done) {
                fs::remove(hidden, ec);  // written, but not an image that can be read back
            } else {
                RemoveIfEmpty(hidden);
            }
            return fingerprint;
        }
        const std::string label = LabelOf(sectors);
        const auto hashes = HashSectors(sectors);
        BatchFields fields{counter_, SafeFileLabel(label), Today()};
        std::string name;
        std::string line;
        // Until its line is in the log, a record beside the hidden image says what the line
        // is: a batch killed meanwhile has it added by the next one (FinishInterruptedNaming).
        const fs::path record = RecordOf(hidden);
        for (;; ++fields.counter) {
            name = *ExpandBatchTemplate(o_.templ, fields);
            line = LogLine(name, label, state.DetectedMedia, state.BadSectors.size(),
                           hashes ? hashes->sha256 : "", hashes ? hashes->md5 : "");
            WriteRecord(record, o_.log, name, line);
            const int error = sys::RenameNoReplace(hidden, sys::PathFromUtf8(name));
            if (error == 0) {
                break;
            }
            if (error != EEXIST) {
                // The hidden image stays where the message says, for the next batch to name.
                std::error_code ec;
                fs::remove(record, ec);
                PrintMessage("The image of this disk could not be named " + name + ": " +
                             std::strerror(error) + ". It stays as " + sys::Utf8FromPath(hidden) +
                             "; the batch stops.");
                failed_ = true;
                stopped_ = true;
                return fingerprint;
            }
        }
        counter_ = fields.counter + 1;
        ++saved_;
        std::cout << state.DetectedMedia.MediaNameText() << ": " << state.DetectedMedia.SectorCount
                  << " sectors saved to " << TerminalText(name) << ", " << state.BadSectors.size()
                  << " unreadable\n"
                  << std::flush;
        for (const std::uint32_t s : state.BadSectors) {
            std::cerr << SectorLocationText(s, state.DetectedMedia.MediaCode) << '\n';
        }
        unreadable_ = unreadable_ || !state.BadSectors.empty();
        if (o_.record) {
            std::optional<ContentDigests> digests;
            if (hashes) {
                digests = ContentDigests{hashes->md5, hashes->sha1, hashes->sha256};
            }
            const AcquisitionRecord acquisition{.command = "batch save",
                                                .image = name,
                                                .startTime = startTime,
                                                .drive = o_.drive,
                                                .device = selection_.device(),
                                                .medium = state.DetectedMedia.MediaNameText(),
                                                .sectorDigests = digests,
                                                .note = o_.note};
            failed_ = !WriteAcquisitionRecord(acquisition, state.BadSectors) || failed_;
        }
        if (const std::string why = AppendLogLine(log_, line); !why.empty()) {
            // The record stays: the next batch adds the line where it can.
            PrintMessage("The log " + LogPath() + " could not be written: " + why +
                         ". The batch stops.");
            failed_ = true;
            stopped_ = true;
            return fingerprint;
        }
        std::error_code ec;
        fs::remove(record, ec);
        return fingerprint;
    }

    // Logs a disk that was not saved, with `reason`; a log that cannot be written stops the
    // batch, as for a saved disk.
    void LogNotSaved(const std::string& reason) {
        if (const std::string why = AppendLogLine(log_, NotSavedLine(reason)); !why.empty()) {
            PrintMessage("The log " + LogPath() + " could not be written: " + why +
                         ". The batch stops.");
            stopped_ = true;
        }
    }

    std::string LogPath() const { return o_.log; }

    const BatchOptions& o_;
    std::string description_;
    DriveSelection& selection_;
    std::FILE* log_;
    fs::path folder_;  // TEMPLATE's folder, where the hidden images are
    unsigned counter_;
    unsigned saved_ = 0;
    bool failed_ = false;
    bool unreadable_ = false;
    bool stopped_ = false;
};

}  // namespace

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

int RunBatchSave(const BatchOptions& options) {
    if (const std::string problem = BatchTemplateProblem(options.templ); !problem.empty()) {
        PrintMessage(problem);
        return kExitUsage;
    }
    std::string message;
    const std::optional<std::string> description =
        DescriptionFromUtf8(options.description, message);
    if (!description) {
        PrintMessage(message);
        return kExitFailed;
    }
    BatchOptions o = options;
    if (o.log.empty()) {
        const fs::path folder = sys::PathFromUtf8(o.templ).parent_path();
        o.log = sys::Utf8FromPath((folder.empty() ? fs::path(".") : folder) /
                                  "pelidor-batch.jsonl");
    }
    std::string error;
    const auto selection = ResolveDriveArgument(o.drive, &error);
    if (!selection) {
        PrintMessage(error);
        return kExitFailed;
    }
    // The log is opened before the first disk is read: a batch that cannot keep its record
    // does not start. Lines are only ever appended.
    // Opened as image files are: a FIFO or a device there is refused, never waited on.
    // TEMPLATE's folder is made when it is missing; one that cannot be is named.
    const fs::path folder = sys::PathFromUtf8(o.templ).parent_path();
    std::error_code made;
    if (!folder.empty() && !fs::is_directory(folder, made)) {
        fs::create_directories(folder, made);
        if (made) {
            PrintMessage("The folder " + sys::Utf8FromPath(folder) +
                         " cannot be made: " + made.message() + ".");
            return kExitFailed;
        }
    }
    std::string why;
    const auto log = OpenLog(o.log, why);
    if (!log) {
        PrintMessage("The log " + o.log + " cannot be written: " + why + ".");
        return kExitFailed;
    }
    g_stop = 0;
    const unsigned counter =
        o.start != 0 ? o.start
                     : FirstFreeCounter(sys::Utf8FromPath(folder.empty() ? fs::path(".") : folder),
                                        sys::Utf8FromPath(sys::PathFromUtf8(o.templ).filename()));
    return Batch(o, *description, *selection, log.get(), counter).Run();
}

}  // namespace pelidor::cli
