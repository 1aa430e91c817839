// Reading an open file by offset, as the image readers do: one call for its size and one for
// each range, never through the stream's own position or buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace pelidor::sys {

// The size of the open file `file`; nullopt when the system does not say.
std::optional<std::uint64_t> OpenFileSize(std::FILE* file);

// Reads exactly `size` bytes at `offset` of `file` into `out`; false on a failed read or when
// the file ends first (`out` is then unspecified).
bool ReadFileAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size);

}  // namespace pelidor::sys
