// A failing disk on real system calls: pelidor-faultfs mounted over an image file in a
// temporary folder, optionally behind a loop device, taken down again by the destructor.
// Tests run pelidor-cli on file() (a virtual drive) or loopDevice() (a block device) and read
// the request log to see which sectors were touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor::test {

// The faults of a FaultDisk, by 512-byte sector number.
struct SectorFaults {
    std::vector<std::uint32_t> bad;         // every read touching one fails (EIO)
    std::vector<std::uint32_t> weak;        // the first `weakFailures` reads touching one fail
    int weakFailures = 1;
    std::vector<std::uint32_t> lostWrites;  // writes succeed but are not stored
    std::optional<std::uint64_t> removeAfterReads;  // then ENOMEDIUM for every request
};

// One request the disk served, from its log.
struct DiskRequest {
    bool write = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string result;  // "ok", "EIO", "ENOMEDIUM", "lost" (a write that lost sectors) ...
};

// Why no FaultDisk can be made here (no pelidor-faultfs built, no /dev/fuse, no fusermount3,
// not root); empty when one can.
std::string FaultDiskUnavailable();

// In a test body or SetUp: skips the test when no FaultDisk can be made, as an ordinary user
// always, else as PELIDOR_SKIP_FOR_MISSING_TOOL does (FUSE is a tool the setup installs).
#define PELIDOR_SKIP_WITHOUT_FAULT_DISK()                                                    \
    do {                                                                                     \
        if (!::pelidor::test::RunsAsRoot()) {                                                \
            GTEST_SKIP() << "a fault disk needs root (FUSE mount and loop devices)";         \
        }                                                                                    \
        if (const std::string why = ::pelidor::test::FaultDiskUnavailable(); !why.empty()) { \
            PELIDOR_SKIP_FOR_MISSING_TOOL(why);                                              \
        }                                                                                    \
    } while (0)

// A loop device over a file (root only), detached by the destructor.
class LoopDevice {
public:
    LoopDevice(const std::filesystem::path& file, bool readOnly);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // "/dev/loopN"; empty when none could be attached.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string error_;
};

class FaultDisk {
public:
    enum class Loop { kNone, kReadWrite, kReadOnly };

    // Mounts the fixture over `backing` (a file that stays where it is and receives the
    // writes that are not lost) and, with `loop`, attaches a loop device to it. ok() tells
    // whether all of it worked; error() says what did not.
    FaultDisk(const std::filesystem::path& backing, const SectorFaults& faults,
              Loop loop = Loop::kNone);
    // Detaches the loop device and unmounts.
    ~FaultDisk();
    FaultDisk(const FaultDisk&) = delete;
    FaultDisk& operator=(const FaultDisk&) = delete;

    bool ok() const { return error_.empty(); }
    // Whether the fixture is mounted (ok() may still be false: no loop device could be had).
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // MOUNT/disk: the backing file's bytes with the faults.
    std::filesystem::path file() const { return mount_ / "disk"; }
    // "/dev/loopN", empty without a loop device.
    std::string loopDevice() const { return loop_ ? loop_->path() : std::string(); }
    // What pelidor-cli is given as DRIVE: the loop device if there is one, else file().
    std::string drive() const { return loop_ ? loop_->path() : file().string(); }

    // Every request served so far, in order.
    std::vector<DiskRequest> Requests() const;
    // The sectors that some read request touched.
    std::set<std::uint32_t> SectorsRead() const;

private:
    TempDir dir_;
    std::filesystem::path mount_;
    std::filesystem::path log_;
    std::optional<LoopDevice> loop_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace pelidor::test
