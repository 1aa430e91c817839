#include "cli/CliPort.h"

#ifndef _WIN32
#include <sys/ioctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "cli/Cli.h"

namespace pelidor::cli {

CliPort::CliPort(bool assumeYes)
    : assumeYes_(assumeYes),
      interactive_(isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1),
      progressOnTty_(isatty(STDERR_FILENO) == 1) {}

CliPort::~CliPort() {
    FinishProgress();
}

void CliPort::FinishProgress() {
    if (barDrawn_) {
        std::cerr << '\n' << std::flush;
        barDrawn_ = false;
    }
}

void CliPort::ShowMessage(const Message& message) {
    FinishProgress();
    std::cout << std::flush;
    PrintMessage(message.text);
}

bool IsDiskQuestion(const Message& question) {
    return question.id == MessageId::InsertFormattedDisk || question.id == MessageId::WriteProtected;
}

bool CliPort::Ask(const std::string& text, const char* choices, char yesKey,
                  bool unattendedAnswer) {
    FinishProgress();
    std::cout << std::flush;
    // --yes and --force answer for the user wherever they are given, on a terminal too: a
    // loop typed at the prompt runs as one in a script does.
    if (!interactive_ || unattendedAnswer) {
        PrintMessage(text +
                     (unattendedAnswer ? " [answered yes]" : " [refused: no terminal to ask on]"));
        return unattendedAnswer;
    }
    std::cerr << MessageLine(text) << ' ' << choices << ' ' << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::cerr << '\n';
        return false;
    }
    const auto first =
        std::find_if(answer.begin(), answer.end(), [](char c) { return c != ' ' && c != '\t'; });
    return first != answer.end() && (*first == yesKey || *first == yesKey - 'a' + 'A');
}

bool CliPort::AskYesNo(const Message& question) {
    return Ask(question.text, "[y/N]", 'y', assumeYes_ && !IsDiskQuestion(question));
}
bool CliPort::WarnOkCancel(const Message& question) {
    if (IsDiskQuestion(question)) {
        // OK means "look at the drive again": only a person who can change the disk may say
        // so. Answered for them it would ask again for ever.
        return Ask(question.text, "[r(etry)/C(ancel)]", 'r', false);
    }
    return Ask(question.text, "[o(k)/C(ancel)]", 'o', assumeYes_);
}
bool CliPort::WarnRetryCancel(const Message& question) {
    return Ask(question.text, "[r(etry)/C(ancel)]", 'r', false);
}

void CliPort::SetTransferCaption(const Message& caption) {
    caption_ = caption.text;
}
void CliPort::SetProgressRange(int maximum) {
    maximum_ = std::max(0, maximum);
    DrawProgress();
}
void CliPort::SetProgressPosition(int position) {
    position_ = position;
    DrawProgress();
}
void CliPort::SetPercentText(const std::string& text) {
    percent_ = text;
    DrawProgress();
}
void CliPort::ShowBadSectorCheck(bool checking) {
    FinishProgress();
    if (checking) {
        PrintMessage("Checking disk for bad sectors");
    }
}

namespace {

// The columns of the terminal on standard error; 80 when it does not say.
int TerminalColumns() {
#ifndef _WIN32
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return 80;
}

// The characters of UTF-8 `text` (its bytes that do not continue a character).
std::size_t Columns(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `text` cut to at most `columns` characters, never inside one.
std::string CutToColumns(const std::string& text, std::size_t columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns) {
            return text.substr(0, i);
        }
    }
    return text;
}

}  // namespace

std::string ProgressLine(const std::string& caption, int position, int maximum,
                         const std::string& engineText, int columns) {
    const long long clamped = std::clamp(position, 0, std::max(maximum, 1));
    // The engine's text begins with its own percentage (the window's label), which may lag
    // the bar (a save's last step) or be reset when it is full (a restore's "0%"); the bar's
    // share counts, unless the engine says more (a pass with nothing to do is 100%).
    int percent = static_cast<int>(clamped * 100 / std::max(maximum, 1));
    const std::size_t sign = engineText.find('%');
    if (sign != std::string::npos && sign > 0 && sign <= 3 &&
        std::all_of(engineText.begin(), engineText.begin() + static_cast<long>(sign),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        percent = std::clamp(std::max(percent, std::stoi(engineText.substr(0, sign))), 0, 100);
    }
    // What follows the engine's percentage (a rescue's counts) is kept.
    std::string rest = engineText.substr(std::min(sign + 1, engineText.size()));
    rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string tail = " " + std::to_string(percent) + "%" + (rest.empty() ? "" : " " + rest);
    std::string head = caption.empty() ? "" : caption + " ";
    // The last column stays empty, so the terminal never wraps the line: \r redraws it.
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
    constexpr std::size_t kMostBar = 40;
    constexpr std::size_t kLeastBar = 10;
    // The caption gives way first: the bar and the percentage are what change.
    const std::size_t fixed = Columns(tail) + 2 + kLeastBar;
    if (Columns(head) + fixed > room) {
        head = fixed < room ? CutToColumns(head, room - fixed) : std::string();
    }
    const std::size_t used = Columns(head) + Columns(tail) + 2;
    const std::size_t bar = used + kLeastBar <= room ? std::min(kMostBar, room - used) : kLeastBar;
    const std::size_t filled = static_cast<std::size_t>(percent) * bar / 100;
    const std::string line = head + "[" + std::string(filled, '#') +
                             std::string(bar - filled, '-') + "]" + tail;
    return CutToColumns(line, room);
}

void CliPort::DrawProgress() {
    if (!progressOnTty_ || maximum_ <= 0) {
        return;
    }
    std::cerr << '\r'
              << ProgressLine(TerminalText(caption_), position_, maximum_, TerminalText(percent_),
                              TerminalColumns())
              << "\x1b[K" << std::flush;
    barDrawn_ = true;
}

void CliPort::AddFileListLine(const std::string& line) {
    std::cout << TerminalText(line) << '\n';
}

}  // namespace pelidor::cli
