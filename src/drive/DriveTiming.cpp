#include "drive/DriveTiming.h"

#include <algorithm>
#include <cmath>

namespace pelidor::platform {

void DriveClock::Reset() {
    nowMs_ = 0.0;
    cylinder_ = 0;
    requests_ = 0;
}

void DriveClock::Request(std::uint64_t first, std::uint64_t count) {
    ++requests_;
    nowMs_ += p_.commandMs;
    const double rev = p_.revolutionMs;
    const double slot = rev / spt_;
    std::uint64_t s = first;
    const std::uint64_t end = first + count;
    while (s < end) {
        const std::uint64_t track = s / spt_;
        const std::uint64_t cylinder = track / heads_;
        if (cylinder != cylinder_) {
            const std::uint64_t distance =
                cylinder > cylinder_ ? cylinder - cylinder_ : cylinder_ - cylinder;
            nowMs_ += static_cast<double>(distance) * p_.stepMs + p_.settleMs;
            cylinder_ = cylinder;
        }
        const std::uint64_t trackEnd = std::min(end, (track + 1) * spt_);
        // Each sector of this track is read the next time its start passes under the head;
        // the request leaves the track when the last of them has been read.
        const double phase = std::fmod(nowMs_, rev);
        double done = nowMs_;
        for (std::uint64_t i = s % spt_; i < s % spt_ + (trackEnd - s); ++i) {
            double wait = std::fmod(static_cast<double>(i) * slot - phase + rev, rev);
            if (rev - wait < 1e-9) {
                wait = 0.0;  // exactly at its start: rounding must not cost a revolution
            }
            done = std::max(done, nowMs_ + wait + slot);
        }
        nowMs_ = done;
        s = trackEnd;
    }
}

}  // namespace pelidor::platform
