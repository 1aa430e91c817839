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
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DriveArgument.h"
#include "cli/SaveMedium.h"
#include "cli/SectorHashes.h"
#include "cli/VerifySupport.h"
#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "image/Windows1252.h"
#include "platform/Platform.h"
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

// The hidden images in `folder` that batches whose processes are gone left behind: a batch
// killed between saving a disk and naming its image leaves the whole image there. They are
// named to the user, and never removed or written over.
std::vector<fs::path> LeftBehindImages(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= kHiddenPrefix.size() + 4 || name.rfind(kHiddenPrefix, 0) != 0 ||
            name.compare(name.size() - 4, 4, ".pld") != 0) {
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

// A hidden name of this process for the image being saved that no file has: one that a batch
// with the same process number left behind is not written over.
fs::path HiddenImageName(const fs::path& folder) {
    const std::string base = std::string(kHiddenPrefix) + std::to_string(ProcessId());
    fs::path name = folder / (base + ".pld");
    // A name that cannot be looked at (a folder that may not be searched) ends the search:
    // writing there fails with its own message.
    std::error_code ec;
    for (int n = 2; fs::symlink_status(name, ec).type() != fs::file_type::not_found && !ec;
         ++n) {
        name = folder / (base + "-" + std::to_string(n) + ".pld");
    }
    return name;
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

// Gives `from` the name `to` unless something is there already (EEXIST); the error otherwise.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    const DWORD e = GetLastError();
    return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST : EIO;
#else
    // link() never replaces: the name is taken, or EEXIST.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
#endif
}

std::string LogLine(const std::string& file, const std::string& label, const TImageHeader& media,
                    std::size_t unreadable, const std::string& sha256) {
    return "{\"file\": " + JsonString(file) + ", \"label\": " + JsonString(label) +
           ", \"media\": " + JsonString(media.MediaNameText()) +
           ", \"sectors\": " + std::to_string(media.SectorCount) +
           ", \"unreadable\": " + std::to_string(unreadable) + ", \"sha256\": \"" + sha256 +
           "\"}\n";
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
          std::FILE* log)
        : o_(o), description_(std::move(description)), selection_(selection), log_(log) {}

    int Run() {
        const fs::path parent = fs::path(o_.templ).parent_path();
        const fs::path folder = parent.empty() ? fs::path(".") : parent;
        for (const fs::path& image : LeftBehindImages(folder)) {
            PrintMessage("An earlier batch stopped before it named its last image: " +
                         image.string() + " holds that disk. Rename it to keep it.");
        }
        temp_ = HiddenImageName(folder);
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
        std::error_code ec;
        fs::remove(temp_, ec);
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
                             : !ChooseSaveMedium(o_.media, selection_, state, port)) {
            failed_ = true;
            PrintMessage("This disk was not saved.");
            return TakeFingerprint(selection_);
        }
        const MediumFingerprint fingerprint = TakeFingerprint(selection_);
        const TransferResult saved = SaveDisk(state, port, selection_.drive(),
                                              state.DetectedMedia, temp_.string(), description_);
        port.FinishProgress();
        std::vector<std::uint8_t> sectors;
        int mediaCode = 0;
        if (saved.outcome != TransferResult::Outcome::Done ||
            !ReadImageSectors(temp_.string(), sectors, &mediaCode)) {
            failed_ = true;
            PrintMessage("This disk was not saved.");
            return fingerprint;
        }
        const std::string label = LabelOf(sectors);
        const auto hashes = HashSectors(sectors);
        BatchFields fields{counter_, SafeFileLabel(label), Today()};
        std::string name;
        for (;; ++fields.counter) {
            name = *ExpandBatchTemplate(o_.templ, fields);
            const int error = RenameNoReplace(temp_, name);
            if (error == 0) {
                break;
            }
            if (error != EEXIST) {
                PrintMessage("The image of this disk could not be named " + name + ": " +
                             std::strerror(error) + ". It stays as " + temp_.string() +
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
        const std::string line = LogLine(name, label, state.DetectedMedia,
                                         state.BadSectors.size(), hashes ? hashes->sha256 : "");
        if (std::fputs(line.c_str(), log_) < 0 || std::fflush(log_) != 0) {
            PrintMessage("The log " + LogPath() + " could not be written: " +
                         std::strerror(errno) + ". The batch stops.");
            failed_ = true;
            stopped_ = true;
        }
#ifndef _WIN32
        ::fsync(::fileno(log_));
#endif
        return fingerprint;
    }

    std::string LogPath() const { return o_.log; }

    const BatchOptions& o_;
    std::string description_;
    DriveSelection& selection_;
    std::FILE* log_;
    fs::path temp_;
    unsigned counter_ = 1;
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
        const fs::path folder = fs::path(o.templ).parent_path();
        o.log = ((folder.empty() ? fs::path(".") : folder) / "pelidor-batch.jsonl").string();
    }
    std::string error;
    const auto selection = ResolveDriveArgument(o.drive, &error);
    if (!selection) {
        PrintMessage(error);
        return kExitFailed;
    }
    // The log is opened before the first disk is read: a batch that cannot keep its record
    // does not start. Lines are only ever appended.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(o.log.c_str(), "ab"),
                                                         &std::fclose);
    if (!log) {
        PrintMessage("The log " + o.log + " cannot be written: " + std::strerror(errno) + ".");
        return kExitFailed;
    }
    g_stop = 0;
    return Batch(o, *description, *selection, log.get()).Run();
}

}  // namespace pelidor::cli
