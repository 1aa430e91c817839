// Replacing a file without ever losing it: the new contents are written to a temporary file
// beside it, flushed to the disk, and renamed over the old file in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pelidor {

// Test seam: makes the next ReplaceFileContents fail at one step, as if the system had.
enum class ReplaceFault { None, Create, Write, Sync, Rename };

struct ReplaceResult {
    bool Ok = true;
    std::string Error;  // what failed, with the system's reason; empty when Ok
    // The step that failed: Create when the temporary file could not be made at all (nothing
    // was written), otherwise a later step; None when Ok.
    ReplaceFault FailedAt = ReplaceFault::None;
};

// Writes the concatenation of `parts` to `tempPath` (created or emptied; never a symbolic
// link), flushes and syncs it, gives it the permissions of `target` when `target` exists, and
// renames it over `target`. On failure `target` is unchanged and `tempPath` is removed when
// this call created or emptied it (a folder or other object already at `tempPath` is left).
// `tempPath` must lie in the same folder as `target`.
ReplaceResult ReplaceFileContents(const std::filesystem::path& target,
                                  const std::filesystem::path& tempPath,
                                  const std::vector<std::span<const std::uint8_t>>& parts);

void InjectReplaceFaultForTest(ReplaceFault fault);

}  // namespace pelidor
