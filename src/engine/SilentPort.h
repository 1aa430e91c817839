// A user port that shows nothing and answers every question with No (Cancel), for code that
// runs an engine or a listing with nobody watching: the fuzz targets and the benchmarks. It
// counts the bytes of every text it is given, so that each one is touched.
#pragma once

#include <cstddef>
#include <string>

#include "engine/UserPort.h"

namespace pelidor {

class SilentPort final : public UserPort {
  public:
    std::size_t bytes = 0;
    void ShowMessage(const Message& m) override { bytes += m.text.size(); }
    bool AskYesNo(const Message&) override { return false; }
    bool WarnOkCancel(const Message&) override { return false; }
    bool WarnRetryCancel(const Message&) override { return false; }
    void Beep() override {}
    void SetTransferCaption(const Message&) override {}
    void SetProgressRange(int) override {}
    void SetProgressPosition(int) override {}
    void SetPercentText(const std::string&) override {}
    void ShowTransferWindow() override {}
    void ShowBadSectorCheck(bool) override {}
    void ClearFileList() override {}
    void AddFileListLine(const std::string& line) override { bytes += line.size(); }
    void ShowFileListLabel(const Message&) override {}
    void ScrollFileListUp(int) override {}
    void ProcessEvents() override {}
    void EnableFromImage() override {}
};

}  // namespace pelidor
