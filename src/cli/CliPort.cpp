#include "cli/CliPort.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "cli/Cli.h"
#include "transfer/MediaDetection.h"
#include "transfer/TransferEngines.h"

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

void CliPort::ShowMessage(const std::string& text) {
    FinishProgress();
    std::cout << std::flush;
    PrintMessage(text);
}

bool IsDiskQuestion(const std::string& text) {
    return text == kInsertFormattedDisk || text == kWriteProtectedWarning;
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

bool CliPort::AskYesNo(const std::string& text) {
    return Ask(text, "[y/N]", 'y', assumeYes_);
}
bool CliPort::WarnOkCancel(const std::string& text) {
    if (IsDiskQuestion(text)) {
        // OK means "look at the drive again": only a person who can change the disk may say
        // so. Answered for them it would ask again for ever.
        return Ask(text, "[r(etry)/C(ancel)]", 'r', false);
    }
    return Ask(text, "[o(k)/C(ancel)]", 'o', assumeYes_);
}
bool CliPort::WarnRetryCancel(const std::string& text) {
    return Ask(text, "[r(etry)/C(ancel)]", 'r', false);
}

void CliPort::SetTransferCaption(const std::string& caption) {
    caption_ = caption;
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

void CliPort::DrawProgress() {
    if (!progressOnTty_ || maximum_ <= 0) {
        return;
    }
    constexpr int kWidth = 40;
    const long long clamped = std::clamp(position_, 0, maximum_);
    const int filled = static_cast<int>(clamped * kWidth / maximum_);
    std::cerr << '\r' << (caption_.empty() ? "" : TerminalText(caption_) + " ") << '['
              << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] " << percent_
              << "\x1b[K" << std::flush;
    barDrawn_ = true;
}

void CliPort::AddFileListLine(const std::string& line) {
    std::cout << TerminalText(line) << '\n';
}

}  // namespace pelidor::cli
