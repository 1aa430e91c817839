#include "ScriptedPort.h"

#include <gtest/gtest.h>

namespace pelidor::test {

bool ScriptedPort::Answer(Kind kind, const std::string& text) {
    bool answer = false;
    if (answers.empty()) {
        ADD_FAILURE() << "unscripted question: " << text;
    } else {
        answer = answers.front();
        answers.pop_front();
    }
    events.push_back({kind, text, answer ? 1 : 0});
    return answer;
}

void ScriptedPort::ShowMessage(const std::string& text) { events.push_back({Kind::Message, text}); }
bool ScriptedPort::AskYesNo(const std::string& text) { return Answer(Kind::YesNo, text); }
bool ScriptedPort::WarnOkCancel(const std::string& text) { return Answer(Kind::OkCancel, text); }
bool ScriptedPort::WarnRetryCancel(const std::string& text) {
    return Answer(Kind::RetryCancel, text);
}
void ScriptedPort::Beep() { events.push_back({Kind::Beep, {}}); }
void ScriptedPort::SetTransferCaption(const std::string& caption) {
    events.push_back({Kind::Caption, caption});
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
void ScriptedPort::ShowFileListLabel(const std::string& caption) {
    events.push_back({Kind::ListLabel, caption});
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
