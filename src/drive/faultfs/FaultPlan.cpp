/*
 * Builds a fault plan from option text and applies it to byte ranges of a disk. Set handles one
 * option and Load feeds it the lines of a file, so both accept the same values. FaultState then
 * answers requests from its copy of the plan, using up weak-sector failures and counting reads as
 * it goes. DecideRead changes that state, so concurrent callers must serialise it, as main.cpp
 * does with its lock.
 */
#include "FaultPlan.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace pelidor::faultfs {

namespace {

// The whole text must be decimal digits: empty text, signs, spaces, trailing characters and values
// beyond 64 bits are refused.
bool ParseNumber(const std::string& text, std::uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// "N", "N-M" or a comma-separated list of those; calls `add` for every sector.
template <typename Add>
bool ParseSectors(const std::string& text, Add add) {
    // In "3,7-9" the first item ends at index 1 and the second at the text's end, which moves
    // start to 6 and stops the loop. Using <= makes an empty text or a trailing comma yield an
    // empty item, which is refused. Items ahead of a refused one have already been added.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (!ParseNumber(item.substr(0, dash), first) ||
            !ParseNumber(dash == std::string::npos ? item : item.substr(dash + 1), last) ||
            last < first || last > 0xFFFFFFFFu) {
            return false;
        }
        // The counter is 64 bits wide because a 32-bit one would wrap after 0xFFFFFFFF and never
        // end the loop.
        for (std::uint64_t s = first; s <= last; ++s) {
            add(static_cast<std::uint32_t>(s));
        }
        start = comma + 1;
    }
    return true;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// Repeated sector options add to the sets, while a repeated weak sector takes the newest count and
// the other options replace their value.
bool FaultPlan::Set(const std::string& key, const std::string& value, std::string* error) {
    bool ok = true;
    if (key == "bad") {
        ok = ParseSectors(value, [this](std::uint32_t s) { bad.insert(s); });
    } else if (key == "lose-write") {
        ok = ParseSectors(value, [this](std::uint32_t s) { lostWrites.insert(s); });
    } else if (key == "weak") {
        // SECTORS[:K]: the first K reads (default 1) touching each sector fail.
        const std::size_t colon = value.find(':');
        // The upper limit keeps the count within an int. "5-6:3" gives sectors 5 and 6 three
        // failures each.
        std::uint64_t times = 1;
        ok = (colon == std::string::npos || (ParseNumber(value.substr(colon + 1), times) &&
                                             times > 0 && times < 1'000'000)) &&
             ParseSectors(value.substr(0, colon), [this, times](std::uint32_t s) {
                 weak[s] = static_cast<int>(times);
             });
    } else if (key == "remove-after") {
        std::uint64_t n = 0;
        ok = ParseNumber(value, n);
        removeAfter = n;
    } else if (key == "slow") {
        ok = ParseNumber(value, slowMs);
    } else if (key == "log") {
        logPath = value;
    } else if (key == "name") {
        // The name becomes a single entry directly under the mount root, so it cannot hold a slash
        // or be a dot entry.
        ok = !value.empty() && value.find('/') == std::string::npos && value != "." &&
             value != "..";
        name = value;
    } else {
        if (error != nullptr) {
            *error = "unknown option '" + key + "'";
        }
        return false;
    }
    if (!ok && error != nullptr) {
        *error = "bad value '" + value + "' for " + key;
    }
    return ok;
}

// Stops at the first line Set refuses; the options from earlier lines stay in the plan.
bool FaultPlan::Load(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error != nullptr) {
            *error = "cannot read " + path;
        }
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t space = line.find_first_of(" \t");
        const std::string key = line.substr(0, space);
        // A key alone on its line gets an empty value, which the numeric and sector options
        // refuse.
        const std::string value = space == std::string::npos ? "" : Trim(line.substr(space));
        if (!Set(key, value, error)) {
            return false;
        }
    }
    return true;
}

Outcome FaultState::DecideRead(std::uint64_t offset, std::uint64_t length) {
    if (Removed()) {
        return Outcome::kNoMedium;
    }
    // Counted after the removal check, and whether or not the read fails: with a limit of 2, two
    // reads are decided and the third finds no medium.
    ++reads_;
    // Without this return, a zero length at offset 0 would wrap the subtraction below.
    if (length == 0) {
        return Outcome::kOk;
    }
    const auto first = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(offset / kSectorBytes, 0xFFFFFFFFu));
    // Inclusive: 100 bytes at offset 1000 end at byte 1099, so they touch sectors 1 and 2.
    const std::uint64_t last = (offset + length - 1) / kSectorBytes;
    const auto bad = plan_.bad.lower_bound(first);
    bool fails = bad != plan_.bad.end() && *bad <= last;
    // Runs even when a bad sector has already failed the read, so every weak sector in range uses
    // up a failure. With counts 1 and 2 on two sectors read together, two reads fail and the third
    // passes.
    for (auto it = plan_.weak.lower_bound(first); it != plan_.weak.end() && it->first <= last;
         ++it) {
        if (it->second > 0) {
            --it->second;
            fails = true;
        }
    }
    return fails ? Outcome::kIoError : Outcome::kOk;
}

// Walks the write sector by sector and joins neighbouring stored pieces. For 2048 bytes at offset
// 0 with sector 1 lost, the result is [0, 512) and [1024, 2048); it is empty when every sector is
// lost.
std::vector<std::pair<std::uint64_t, std::uint64_t>> FaultState::StoredRanges(
    std::uint64_t offset, std::uint64_t length) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const std::uint64_t end = offset + length;
    std::uint64_t at = offset;
    while (at < end) {
        const std::uint64_t sectorEnd = std::min(end, (at / kSectorBytes + 1) * kSectorBytes);
        // The range test comes before the cast, which would otherwise wrap a large sector number
        // onto a small listed one.
        const bool lost = at / kSectorBytes <= 0xFFFFFFFFu &&
                          plan_.lostWrites.count(static_cast<std::uint32_t>(at / kSectorBytes));
        if (!lost) {
            if (!ranges.empty() && ranges.back().second == at) {
                ranges.back().second = sectorEnd;
            } else {
                ranges.emplace_back(at, sectorEnd);
            }
        }
        at = sectorEnd;
    }
    return ranges;
}

}  // namespace pelidor::faultfs
