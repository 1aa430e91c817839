// pelidor-cli's user port decides what a question is by its message id alone: a question about
// the disk in the drive is never answered by --yes or --force, however it is worded, and a text
// without an id is never taken for one of those questions, even when it reads the same.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "core/Message.h"
#include "engine/MediaDetection.h"
#include "engine/Questions.h"

namespace pelidor::cli {
namespace {

// Standard input from /dev/null while the port is made, so that no question waits for a
// person even when the tests run on a terminal; standard error captured.
class UnattendedPort {
  public:
    UnattendedPort() {
#ifndef _WIN32
        savedInput_ = ::dup(STDIN_FILENO);
        const int empty = ::open("/dev/null", O_RDONLY);
        ::dup2(empty, STDIN_FILENO);
        ::close(empty);
#endif
        oldErr_ = std::cerr.rdbuf(captured_.rdbuf());
    }
    ~UnattendedPort() {
        std::cerr.rdbuf(oldErr_);
#ifndef _WIN32
        ::dup2(savedInput_, STDIN_FILENO);
        ::close(savedInput_);
#endif
    }
    std::string Said() const { return captured_.str(); }

  private:
    std::ostringstream captured_;
    std::streambuf* oldErr_ = nullptr;
    int savedInput_ = -1;
};

Message Reworded(Message message) {
    message.text = "Kindly insert a disk that has been formatted.";
    return message;
}

TEST(CliPort, DiskQuestionsAreKnownByTheirIdNotTheirText) {
    struct Row {
        const char* what;
        Message question;
        bool retryCancel;  // asked with Retry/Cancel rather than OK/Cancel
        bool answered;     // what --yes gives without a terminal
        const char* note;
    };
    const Row rows[] = {
        {"formatted disk", Say(MessageId::InsertFormattedDisk), false, false, "[refused"},
        {"reworded formatted disk", Reworded(Say(MessageId::InsertFormattedDisk)), false, false,
         "[refused"},
        {"write protected", Say(MessageId::WriteProtected), true, false, "[refused"},
        {"reworded write protected", Reworded(Say(MessageId::WriteProtected)), true, false,
         "[refused"},
        // The same words without the id are an ordinary OK/Cancel warning.
        {"untyped text of the disk question", Message(kInsertFormattedDisk), false, true,
         "[answered yes]"},
        {"save question", SaveQuestion("A:", "/tmp/x.pld"), false, true, "[answered yes]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UnattendedPort terminal;
        CliPort port(/*assumeYes=*/true);
        ASSERT_FALSE(port.Interactive());
        const bool answer =
            row.retryCancel ? port.WarnRetryCancel(row.question) : port.WarnOkCancel(row.question);
        EXPECT_EQ(answer, row.answered);
        EXPECT_EQ(terminal.Said().find(MessageLine(row.question.text + " " + row.note)), 0u)
            << terminal.Said();
    }
}

TEST(CliPort, AYesNoQuestionIsAnsweredByYesWhateverItsText) {
    UnattendedPort terminal;
    CliPort yes(/*assumeYes=*/true);
    EXPECT_TRUE(yes.AskYesNo(OverwriteQuestion()));
    Message reworded = OverwriteQuestion();
    reworded.text = "Replace the file?";
    EXPECT_TRUE(yes.AskYesNo(reworded));
    CliPort no(/*assumeYes=*/false);
    EXPECT_FALSE(no.AskYesNo(OverwriteQuestion()));
    EXPECT_NE(terminal.Said().find("Replace the file? [answered yes]"), std::string::npos);
    EXPECT_NE(terminal.Said().find("[refused: no terminal to ask on]"), std::string::npos);
}

}  // namespace
}  // namespace pelidor::cli
