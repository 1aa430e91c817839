// A user port for tests: it answers questions from a script and records, in order,
// everything the user would have seen.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/UserPort.h"

namespace pelidor::test {

class ScriptedPort : public UserPort {
public:
    enum class Kind {
        Message, YesNo, OkCancel, RetryCancel, Beep,
        Caption, Range, Position, Percent, ShowWindow, BadSectorCheck,
        ClearList, ListLine, ListLabel, ScrollList, Pump, EnableFromImage,
    };
    struct Event {
        Kind kind;
        std::string text;  // message, question, caption, percent text, list line, label
        int value = 0;     // range, position, scroll lines, check on (1) / off (0), answer
        MessageId id = MessageId::Untyped;  // a box's, caption's or label's message
    };

    // Answers for the questions, consumed in order (true: Yes / OK / Retry). A question with
    // no scripted answer fails the test and is answered false (No / Cancel).
    std::deque<bool> answers;
    // Runs inside ProcessEvents with the number of the pump (0 for the first), for example
    // to press Cancel at a chosen moment.
    std::function<void(int pump)> onPump;

    std::vector<Event> events;

    void ShowMessage(const Message& message) override;
    bool AskYesNo(const Message& question) override;
    bool WarnOkCancel(const Message& question) override;
    bool WarnRetryCancel(const Message& question) override;
    void Beep() override;
    void SetTransferCaption(const Message& caption) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPosition(int position) override;
    void SetPercentText(const std::string& text) override;
    void ShowTransferWindow() override;
    void ShowBadSectorCheck(bool checking) override;
    void ClearFileList() override;
    void AddFileListLine(const std::string& line) override;
    void ShowFileListLabel(const Message& caption) override;
    void ScrollFileListUp(int lines) override;
    void ProcessEvents() override;
    void EnableFromImage() override;

    // The recorded events of one kind, in order.
    std::vector<Event> Of(Kind kind) const;
    std::vector<std::string> TextsOf(Kind kind) const;
    std::vector<int> ValuesOf(Kind kind) const;
    std::size_t Count(Kind kind) const { return Of(kind).size(); }
    // Message texts of every box (messages and questions), in order.
    std::vector<std::string> Boxes() const;

private:
    bool Answer(Kind kind, const Message& question);
    int pumps_ = 0;
};

}  // namespace pelidor::test
