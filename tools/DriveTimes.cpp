// pelidor-drive-times: the modelled drive time of a clean disk of each medium for the rescue's
// first pass, the save and a restore, beside the physical limit (one turn per track
// plus the steps). It runs the real engines on the simulated disk, whose clock only counts
// modelled milliseconds (drive/DriveTiming), so it takes well under a second.
//
// Output, one tab-separated row per medium and operation after a header row; lines that start
// with '#' are comments:
//   medium  operation  requests  modelled_s  limit_s  vs_limit_pct
//   1.44MB  rescue-pass1  160  33.5  33.4  +0.3
// medium is 1.44MB, 1.2MB, 720KB or 360KB; operation is rescue-pass1, save, restore (whole
// tracks, as a floppy drive is written) or restore-100 (one write per 100-sector step, as
// any other drive is written);
// seconds with one decimal; vs_limit_pct is (modelled / limit - 1) x 100 with a sign.
// Exit status 0, or 1 when an engine failed (the row is then missing and stderr says why).
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "image/ImageHeader.h"
#include "drive/DriveTiming.h"
#include "drive/SimulatedDisk.h"
#include "engine/RescueEngine.h"
#include "engine/TransferEngines.h"
#include "engine/SilentPort.h"

namespace {

namespace fs = std::filesystem;
using namespace pelidor;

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

void PrintRow(const MediaEntry& media, const char* operation, platform::DriveClock& clock) {
    const double limit = platform::PhysicalLimitMs(media.MediaCode);
    std::printf("%s\t%s\t%llu\t%.1f\t%.1f\t%+.1f\n", media.SizeName, operation,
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
    const platform::Drive a{sim, 0};
    platform::DriveClock& clock = sim.Disk(0).Clock();
    SilentPort port;
    int status = 0;

    std::printf("# modelled drive time of a clean disk; limit: one turn per track plus the "
                "steps\n# rescue-pass1 and save: one request per track; restore: whole tracks "
                "(a floppy drive); restore-100: 100 sectors per request (any other drive)\n");
    std::printf("medium\toperation\trequests\tmodelled_s\tlimit_s\tvs_limit_pct\n");
    for (const MediaEntry& media : MediaTable) {
        const fs::path image = scratch.path() / (std::string(media.SizeName) + ".pld");
        TransferState state;

        sim.Disk(0).InsertFormatted(media);
        RescueOptions rescue;
        rescue.imagePath = (scratch.path() / "rescued.pld").string();
        rescue.mapPath = rescue.imagePath + ".map";
        rescue.media = &media;
        clock.Reset();
        if (RescueDisk(state, port, a, rescue).outcome == RescueOutcome::Done) {
            PrintRow(media, "rescue-pass1", clock);  // a clean disk needs no second pass
        } else {
            status = 1;
        }
        fs::remove(rescue.imagePath);
        fs::remove(rescue.mapPath);

        TImageHeader header = HeaderForMedia(media);
        state.DetectedMedia = header;  // as detection leaves it before a save
        clock.Reset();
        if (SaveImage(state, port, a, header, image.string(), "")) {
            PrintRow(media, "save", clock);
        } else {
            status = 1;
        }

        for (const bool wholeTracks : {true, false}) {
            sim.Disk(0).SetWantsWholeTrackWrites(wholeTracks);
            header = HeaderForMedia(media);
            clock.Reset();
            if (RestoreImage(state, port, a, header, image.string(), false)) {
                PrintRow(media, wholeTracks ? "restore" : "restore-100", clock);
            } else {
                status = 1;
            }
        }
        sim.Disk(0).SetWantsWholeTrackWrites(false);
    }
    return status;
}
