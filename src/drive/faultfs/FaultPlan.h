// The faults pelidor-faultfs plays on its one disk file, sector by sector (512 bytes), and the
// decision for each request. No FUSE here: main.cpp turns requests into calls of Decide*.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelidor::faultfs {

constexpr std::uint64_t kSectorBytes = 512;

struct FaultPlan {
    std::set<std::uint32_t> bad;                 // every read touching them fails (EIO)
    std::map<std::uint32_t, int> weak;           // reads touching them fail this many times more
    std::set<std::uint32_t> lostWrites;          // writes to them succeed but store nothing
    std::optional<std::uint64_t> removeAfter;    // after this many reads: ENOMEDIUM for all
    std::uint64_t slowMs = 0;                    // every read first waits this long
    std::string logPath;                         // one line per read and write
    std::string name = "disk";                   // the file's name in the mount

    // Sets one option: `key` is an option name without its dashes ("bad", "weak",
    // "lose-write", "remove-after", "slow", "log", "name"). False with `error` set when `key` is
    // unknown or `value` does not parse.
    bool Set(const std::string& key, const std::string& value, std::string* error);
    // Reads a file of "key value" lines (blank lines and lines starting with '#' ignored).
    bool Load(const std::string& path, std::string* error);
};

// What happens to one request.
enum class Outcome { kOk, kIoError, kNoMedium };

// The state of the disk while it is mounted: the plan, and how many reads have been served.
class FaultState {
public:
    explicit FaultState(FaultPlan plan) : plan_(std::move(plan)) {}

    const FaultPlan& plan() const { return plan_; }
    // Whether the disk has been removed (every request fails with ENOMEDIUM).
    bool Removed() const { return plan_.removeAfter && reads_ >= *plan_.removeAfter; }
    // Decides a read of `length` bytes at `offset`: a request that touches a bad sector, or
    // a weak one with failures left, fails as a whole (each weak sector touched uses up one
    // failure), as a drive answers a multi-sector read.
    Outcome DecideRead(std::uint64_t offset, std::uint64_t length);
    Outcome DecideWrite() const { return Removed() ? Outcome::kNoMedium : Outcome::kOk; }
    // The byte ranges [first, second) of a write of `length` bytes at `offset` that are
    // stored; the rest fall on sectors whose writes are lost.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> StoredRanges(std::uint64_t offset,
                                                                      std::uint64_t length) const;

private:
    FaultPlan plan_;
    std::uint64_t reads_ = 0;
};

}  // namespace pelidor::faultfs
