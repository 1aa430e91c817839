#include "cli/BatchSave.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DfxmlOut.h"
#include "cli/DriveArgument.h"
#include "cli/SaveMedium.h"
#include "listing/AcquisitionRecord.h"
#include "sys/Utf8Path.h"
#include "engine/MediaDetection.h"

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

// The disk in the drive now, looked at afresh (the disk may have changed since the last look).
MediumFingerprint Fingerprint(DriveSelection& selection) {
    selection.ForgetOpenDevice();
    return TakeFingerprint(selection.drive(), selection.device());
}

enum class Answer { Go, Stop };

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
    DiskChangeWatch watch(saved);
    bool told = false;
    bool inputOpen = true;
    for (;;) {
        if (g_stop) {
            return Answer::Stop;
        }
        if (watch.Changed(Fingerprint(selection))) {
            return Answer::Go;
        }
        if (!told) {
            PrintMessage("Waiting for the disk in " + selection.label() +
                         " to be changed (q and Enter to stop).");
            told = true;
        }
#ifdef _WIN32
        (void)inputOpen;
        Sleep(kDiskPollMilliseconds);
#else
        if (inputOpen) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&in, 1, kDiskPollMilliseconds);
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
            ::poll(nullptr, 0, kDiskPollMilliseconds);
        }
#endif
    }
}

// One line typed on the terminal, without the line feed; nullopt at the end of the input or
// on Ctrl-C.
std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
        if (g_stop) {
            return std::nullopt;
        }
        char c = 0;
#ifdef _WIN32
        const int n = std::cin.get(c) ? 1 : 0;
#else
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
#endif
        if (n <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// Asks for the note of the disk in the drive on the terminal: a line, empty for none.
// nullopt when the batch is to stop (the end of the input, Ctrl-C).
std::optional<std::optional<std::string>> AskNote(const DriveSelection& selection) {
    StopOnInterrupt interrupt;
    std::cerr << "Note for the disk in " << TerminalText(selection.label())
              << " (Enter for none): " << std::flush;
    const std::optional<std::string> line = ReadLine();
    if (!line) {
        std::cerr << '\n';
        return std::nullopt;
    }
    std::string note = *line;
    while (!note.empty() && (note.back() == '\r' || note.back() == ' ')) {
        note.pop_back();
    }
    return note.empty() ? std::optional<std::string>() : std::optional<std::string>(note);
}

}  // namespace

int RunBatchSave(const BatchOptions& options) {
    if (const std::string problem = BatchTemplateProblem(options.templ); !problem.empty()) {
        PrintMessage(problem);
        return kExitUsage;
    }
    if (options.askNote && !CliPort(false).Interactive()) {
        PrintMessage("--note without a text asks for each disk's note on a terminal; give the "
                     "note as --note=TEXT.");
        return kExitUsage;
    }
    std::string message;
    const std::optional<std::string> description =
        DescriptionFromUtf8(options.description, message);
    if (!description) {
        PrintMessage(message);
        return kExitFailed;
    }
    std::string error;
    const auto selection = ResolveDriveArgument(options.drive, &error);
    if (!selection) {
        PrintMessage(error);
        return kExitFailed;
    }
    BatchSettings settings;
    settings.templ = options.templ;
    settings.log = options.log;
    settings.description = *description;
    settings.drive = options.drive;
    settings.device = selection->device();
    settings.program = std::string("pelidor-cli ") + PELIDOR_VERSION;
    settings.start = options.start;
    settings.record = options.record;
    // A message ends the progress line of the save that runs, as the port's own messages do.
    CliPort* saving = nullptr;
    auto session = BatchSession::Open(
        settings,
        [&saving](const Message& message) {
            if (saving != nullptr) {
                saving->FinishProgress();
            }
            PrintMessage(message.text);
        },
        [](const BatchSettings& s, const BatchDisk& disk) {
            return WriteBatchRecord(s, disk, PELIDOR_VERSION);
        },
        error);
    if (!session) {
        PrintMessage(error);
        return kExitFailed;
    }
    g_stop = 0;
    DriveSelection& drive = *selection;
    for (;;) {
        std::optional<std::string> note = options.note;
        if (options.askNote) {
            const auto asked = AskNote(drive);
            if (!asked) {
                break;
            }
            note = *asked;
        }
        session->StartDisk(note);
        TransferState state;
        CliPort port(false);
        drive.ForgetOpenDevice();
        MediumFingerprint saved;
        // --media names the medium of every disk, as it does for one save (disks whose boot
        // sectors are blank or not FAT); there is no question to ask between the prompts.
        if (options.media.empty() ? !DetectMedia(state, port, drive.drive())
                                  : !ChooseSaveMedium(options.media, drive, state, port,
                                                      /*force=*/false)) {
            session->NotSaved(options.media.empty()
                                  ? "the medium of the disk could not be told (--media names it)"
                                  : "the disk could not be saved as --media " + options.media);
            saved = Fingerprint(drive);
        } else {
            saved = Fingerprint(drive);
            saving = &port;
            const BatchDisk disk = session->SaveDisk(state, port, drive.drive());
            port.FinishProgress();
            saving = nullptr;
            if (disk.saved) {
                std::cout << disk.medium << ": " << disk.sectors << " sectors saved to "
                          << TerminalText(disk.image) << ", " << disk.unreadable.size()
                          << " unreadable\n"
                          << std::flush;
                for (const std::uint32_t s : state.BadSectors) {
                    std::cerr << SectorLocationText(s, disk.mediaCode) << '\n';
                }
            }
        }
        if (session->Stopped()) {
            break;
        }
        StopOnInterrupt interrupt;
        PrintMessage("Put the next disk in " + drive.label() +
                     " and press Enter, or q and Enter to stop.");
        if (ReadAnswer() == Answer::Stop || WaitForAnotherDisk(drive, saved) == Answer::Stop) {
            break;
        }
    }
    std::cout << session->SavedCount() << " disks saved\n" << std::flush;
    return session->Failed()          ? kExitFailed
           : session->HadUnreadable() ? kExitBadSectors
                                      : kExitDone;
}

}  // namespace pelidor::cli
