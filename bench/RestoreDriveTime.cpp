// pelidor-bench-restore-time: the modelled drive time (platform/DriveTiming) of a restore of
// each medium onto the simulated floppy drive, written in 100-sector chunks as any drive is,
// and in whole tracks as a floppy drive is (RawDrive::WantsWholeTrackWrites), beside the
// physical limit: one revolution per track plus a step and its settling per cylinder. The
// model turns every disk at 300 rpm (200 ms); a 1.2MB drive turns at 360 rpm, so its limit
// is given at both.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/Description.h"
#include "image/ImageHeader.h"
#include "platform/DriveTiming.h"
#include "platform/SimulatedDisk.h"
#include "transfer/SilentPort.h"
#include "transfer/TransferEngines.h"
#include "transfer/TransferState.h"

int main() {
    using namespace pelidor;
    const auto image = std::filesystem::temp_directory_path() /
                       ("pelidor-bench-restore-" + std::to_string(getpid()) + ".pld");
    const platform::DriveTimingParameters timing;
    std::printf("%-18s %8s %14s %14s %14s\n", "medium", "tracks", "100-sector", "whole tracks",
                "limit");
    for (const MediaEntry& media : MediaTable) {
        {
            const auto header = SerializeHeader(HeaderForMedia(media));
            std::ofstream out(image, std::ios::binary);
            out.write(reinterpret_cast<const char*>(header.data()), header.size());
            const std::vector<char> sectors(media.Bytes(), 0x5A);
            out.write(sectors.data(), static_cast<std::streamsize>(sectors.size()));
        }
        double ms[2] = {0, 0};
        std::uint64_t requests[2] = {0, 0};
        for (int wholeTracks = 0; wholeTracks < 2; ++wholeTracks) {
            platform::SimulatedPlatform sim(2);
            platform::SetCurrentPlatform(&sim);
            sim.Disk(0).InsertFormatted(media);
            sim.Disk(0).SetWantsWholeTrackWrites(wholeTracks == 1);
            TransferState state;
            state.DetectedMedia = HeaderForMedia(media);
            SilentPort port;
            sim.Disk(0).Clock().Reset();
            RestoreImage(state, port, 0, state.DetectedMedia, image.string(), false);
            ms[wholeTracks] = sim.Disk(0).Clock().ElapsedMs();
            requests[wholeTracks] = sim.Disk(0).Clock().Requests();
            platform::SetCurrentPlatform(nullptr);
        }
        const std::uint32_t spt = platform::SectorsPerTrackOf(media.MediaCode);
        const std::uint32_t tracks = media.SectorCount / spt;
        const std::uint32_t cylinders = tracks / 2;
        const double steps = (cylinders - 1) * (timing.stepMs + timing.settleMs);
        const double limit = tracks * timing.revolutionMs + steps;
        std::printf("%-18s %8u %8.1f s %3llu r %8.1f s %3llu r %10.1f s", media.MediaName, tracks,
                    ms[0] / 1000, static_cast<unsigned long long>(requests[0]), ms[1] / 1000,
                    static_cast<unsigned long long>(requests[1]), limit / 1000);
        if (media.MediaCode == 2) {
            std::printf(" (at 360 rpm: %.1f s)", (tracks * 60000.0 / 360 + steps) / 1000);
        }
        std::printf("\n");
    }
    std::filesystem::remove(image);
    std::printf("(s: modelled seconds; r: requests to the drive)\n");
    return 0;
}
