// pelidor-drive-times: the modelled drive time of a clean disk of each medium for the rescue's
// first pass, the window's save and a restore, beside the physical limit (one turn per track
// plus the steps). It runs the real engines on the simulated disk, whose clock only counts
// modelled milliseconds (platform/DriveTiming), so it takes well under a second.
//
// Output, one tab-separated row per medium and operation after a header row; lines that start
// with '#' are comments:
//   medium  operation  requests  modelled_s  limit_s  vs_limit_pct
//   1.44MB  rescue-pass1  160  33.5  33.4  +0.3
// medium is 1.44MB, 1.2MB, 720KB or 360KB; operation is rescue-pass1, save or restore;
// seconds with one decimal; vs_limit_pct is (modelled / limit - 1) x 100 with a sign.
// Exit status 0, or 1 when an engine failed (the row is then missing and stderr says why).
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "image/ImageHeader.h"
#include "platform/DriveTiming.h"
#include "platform/SimulatedDisk.h"
#include "transfer/RescueEngine.h"
#include "transfer/TransferEngines.h"
#include "transfer/UserPort.h"

namespace {

namespace fs = std::filesystem;
using namespace pelidor;

// Answers nothing and shows nothing: a clean disk asks no question.
class QuietPort final : public UserPort {
  public:
    void ShowMessage(const std::string& text) override {
        std::fprintf(stderr, "pelidor-drive-times: %s\n", text.c_str());
    }
    bool AskYesNo(const std::string&) override { return false; }
    bool WarnOkCancel(const std::string&) override { return false; }
    bool WarnRetryCancel(const std::string&) override { return false; }
    void Beep() override {}
    void SetTransferCaption(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressPosition(int) override {}
    void SetPercentText(const std::string&) override {}
    void ShowTransferWindow() override {}
    void ShowBadSectorCheck(bool) override {}
    void ClearFileList() override {}
    void AddFileListLine(const std::string&) override {}
    void ShowFileListLabel(const std::string&) override {}
    void ScrollFileListUp(int) override {}
    void ProcessEvents() override {}
    void EnableFromImage() override {}
};

// A new empty folder under the system's temporary folder, removed by the destructor.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device random;
        for (int i = 0; i < 100 && path_.empty(); ++i) {
            const fs::path p =
                fs::temp_directory_path() / ("pelidor-drive-times-" + std::to_string(random()));
            std::error_code ec;
            if (fs::create_directory(p, ec)) {
                path_ = p;
            }
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) {
            fs::remove_all(path_, ec);
        }
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

const char* ShortName(const MediaEntry& media) {
    switch (media.MediaCode) {
        case 1: return "1.44MB";
        case 2: return "1.2MB";
        case 3: return "720KB";
        default: return "360KB";
    }
}

void PrintRow(const MediaEntry& media, const char* operation, platform::DriveClock& clock) {
    const double limit = platform::PhysicalLimitMs(media.MediaCode);
    std::printf("%s\t%s\t%llu\t%.1f\t%.1f\t%+.1f\n", ShortName(media), operation,
                static_cast<unsigned long long>(clock.Requests()), clock.ElapsedMs() / 1000,
                limit / 1000, (clock.ElapsedMs() / limit - 1) * 100);
}

}  // namespace

int main() {
    ScratchFolder scratch;
    if (scratch.path().empty()) {
        std::fprintf(stderr, "pelidor-drive-times: no temporary folder could be made\n");
        return 1;
    }
    platform::SimulatedPlatform sim;
    platform::SetCurrentPlatform(&sim);
    platform::DriveClock& clock = sim.Disk(0).Clock();
    QuietPort port;
    int status = 0;

    std::printf("# modelled drive time of a clean disk; limit: one turn per track plus the "
                "steps\n# rescue-pass1: one request per track; save: the window's save, one "
                "sector per request; restore: 100 sectors per request\n");
    std::printf("medium\toperation\trequests\tmodelled_s\tlimit_s\tvs_limit_pct\n");
    for (const MediaEntry& media : MediaTable) {
        const fs::path image = scratch.path() / (std::string(ShortName(media)) + ".pld");
        TransferState state;

        sim.Disk(0).InsertFormatted(media);
        RescueOptions rescue;
        rescue.imagePath = (scratch.path() / "rescued.pld").string();
        rescue.mapPath = rescue.imagePath + ".map";
        rescue.media = &media;
        clock.Reset();
        if (RescueDisk(state, port, 0, rescue).outcome == RescueOutcome::Done) {
            PrintRow(media, "rescue-pass1", clock);  // a clean disk needs no second pass
        } else {
            status = 1;
        }
        fs::remove(rescue.imagePath);
        fs::remove(rescue.mapPath);

        TImageHeader header = HeaderForMedia(media);
        clock.Reset();
        if (SaveImage(state, port, 0, header, image.string(), "")) {
            PrintRow(media, "save", clock);
        } else {
            status = 1;
        }

        header = HeaderForMedia(media);
        clock.Reset();
        if (RestoreImage(state, port, 0, header, image.string(), false)) {
            PrintRow(media, "restore", clock);
        } else {
            status = 1;
        }
    }
    platform::SetCurrentPlatform(nullptr);
    return status;
}
