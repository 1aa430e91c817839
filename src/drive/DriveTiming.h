// A model of the time a floppy drive takes, for the simulated disk: it only counts modelled
// milliseconds and never sleeps. The disk spins at its medium's speed (300 rpm is 200 ms a
// revolution, 360 rpm 166.7 ms) with the sectors of a track evenly spaced around it; the head
// steps ~3 ms per cylinder and then settles; switching heads costs nothing. A request is
// served as a drive with a track cache serves it: each asked sector of a track is read as it
// next passes under the head, so a whole track takes one revolution wherever it starts, while
// a request whose first sector has just passed (it "starts behind the head") waits almost a
// whole revolution.
#pragma once

#include <cstdint>

#include "core/Media.h"

namespace pelidor::platform {

// Sectors per track of the medium `mediaCode`, from the media table; the default medium's for
// a code no medium has.
inline std::uint32_t SectorsPerTrackOf(int mediaCode) {
    return GeometryOfCode(mediaCode).sectorsPerTrack;
}

struct DriveTimingParameters {
    double revolutionMs = 200.0;  // 300 rpm
    double stepMs = 3.0;          // per cylinder
    double settleMs = 15.0;       // after the last step
    double commandMs = 1.0;       // from one request's end to the next request reaching the drive
};

// The drive a medium is read in turns at the medium's own speed (the media table's Rpm: a
// 5.25" high-density drive turns faster than the others); the default medium's drive for a
// code no medium has.
inline DriveTimingParameters TimingOf(int mediaCode) {
    const MediaEntry* media = MediaByCode(mediaCode);
    DriveTimingParameters p;
    p.revolutionMs = 60000.0 / (media != nullptr ? media : &DefaultMedia())->Rpm;
    return p;
}

// Heads of the medium `mediaCode`; the default medium's for a code no medium has.
inline std::uint32_t HeadsOf(int mediaCode) { return GeometryOfCode(mediaCode).heads; }

// Cylinders of the medium `mediaCode`; the default medium's for a code no medium has.
inline std::uint32_t CylindersOf(int mediaCode) { return GeometryOfCode(mediaCode).cylinders; }

// The least time any request pattern can take to read a whole disk of `mediaCode`: one turn
// per track and one step with its settle per further cylinder.
inline double PhysicalLimitMs(int mediaCode) {
    const DriveTimingParameters p = TimingOf(mediaCode);
    const Geometry& g = GeometryOfCode(mediaCode);
    const std::uint32_t cylinders = g.cylinders;
    return static_cast<double>(g.heads) * cylinders * p.revolutionMs +
           (cylinders - 1) * (p.stepMs + p.settleMs);
}

class DriveClock {
public:
    explicit DriveClock(std::uint32_t sectorsPerTrack = DefaultMedia().DiskGeometry.sectorsPerTrack,
                        DriveTimingParameters p = {},
                        std::uint32_t heads = DefaultMedia().DiskGeometry.heads)
        : spt_(sectorsPerTrack == 0 ? 1 : sectorsPerTrack), heads_(heads == 0 ? 1 : heads), p_(p) {}

    // Sets the sectors per track of the disk now in the drive.
    void SetSectorsPerTrack(std::uint32_t spt) { spt_ = spt == 0 ? 1 : spt; }
    std::uint32_t SectorsPerTrack() const { return spt_; }

    // Counts one request for `count` logical sectors from `first` (the clock's heads per
    // cylinder).
    void Request(std::uint64_t first, std::uint64_t count);

    double ElapsedMs() const { return nowMs_; }
    std::uint64_t Requests() const { return requests_; }
    // Back to time 0 with the head on cylinder 0.
    void Reset();

private:
    std::uint32_t spt_;
    std::uint32_t heads_;
    DriveTimingParameters p_;
    double nowMs_ = 0.0;
    std::uint64_t cylinder_ = 0;
    std::uint64_t requests_ = 0;
};

}  // namespace pelidor::platform
