#include "ScriptedPort.h"

#include <gtest/gtest.h>

namespace pelidor::test {

bool ScriptedPort::Answer(Kind kind, const Message& question) {
    bool answer = false;
    if (answers.empty()) {
        ADD_FAILURE() << "unscripted question: " << question.text;
    } else {
        answer = answers.front();
        answers.pop_front();
    }
    events.push_back({kind, question.text, answer ? 1 : 0, question.id});
    return answer;
}

void ScriptedPort::ShowMessage(const Message& message) {
    events.push_back({Kind::Message, message.text, 0, message.id});
}
bool ScriptedPort::AskYesNo(const Message& question) { return Answer(Kind::YesNo, question); }
bool ScriptedPort::WarnOkCancel(const Message& question) {
    return Answer(Kind::OkCancel, question);
}
bool ScriptedPort::WarnRetryCancel(const Message& question) {
    return Answer(Kind::RetryCancel, question);
}
void ScriptedPort::Beep() { events.push_back({Kind::Beep, {}}); }
void ScriptedPort::SetTransferCaption(const Message& caption) {
    events.push_back({Kind::Caption, caption.text, 0, caption.id});
}
void ScriptedPort::SetProgressRange(int maximum) { events.push_back({Kind::Range, {}, maximum}); }
void ScriptedPort::SetProgressPosition(int position) {
    events.push_back({Kind::Position, {}, position});
}
void ScriptedPort::SetPercentText(const std::string& text) {
    events.push_back({Kind::Percent, text});
}
void ScriptedPort::ShowTransferWindow() { events.push_back({Kind::ShowWindow, {}}); }
void ScriptedPort::ShowBadSectorCheck(bool checking) {
    events.push_back({Kind::BadSectorCheck, {}, checking ? 1 : 0});
}
void ScriptedPort::ClearFileList() { events.push_back({Kind::ClearList, {}}); }
void ScriptedPort::AddFileListLine(const std::string& line) {
    events.push_back({Kind::ListLine, line});
}
void ScriptedPort::ShowFileListLabel(const Message& caption) {
    events.push_back({Kind::ListLabel, caption.text, 0, caption.id});
}
void ScriptedPort::ScrollFileListUp(int lines) { events.push_back({Kind::ScrollList, {}, lines}); }
void ScriptedPort::ProcessEvents() {
    const int pump = pumps_++;
    events.push_back({Kind::Pump, {}, pump});
    if (onPump) {
        onPump(pump);
    }
}
void ScriptedPort::EnableFromImage() { events.push_back({Kind::EnableFromImage, {}}); }

std::vector<ScriptedPort::Event> ScriptedPort::Of(Kind kind) const {
    std::vector<Event> out;
    for (const auto& e : events) {
        if (e.kind == kind) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<std::string> ScriptedPort::TextsOf(Kind kind) const {
    std::vector<std::string> out;
    for (const auto& e : Of(kind)) {
        out.push_back(e.text);
    }
    return out;
}

std::vector<int> ScriptedPort::ValuesOf(Kind kind) const {
    std::vector<int> out;
    for (const auto& e : Of(kind)) {
        out.push_back(e.value);
    }
    return out;
}

std::vector<std::string> ScriptedPort::Boxes() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.kind == Kind::Message || e.kind == Kind::YesNo || e.kind == Kind::OkCancel ||
            e.kind == Kind::RetryCancel) {
            out.push_back(e.text);
        }
    }
    return out;
}

}  // namespace pelidor::test
