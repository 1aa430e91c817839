// What restore --verify shares with pelidor-cli verify (VerifyCommand.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliPort.h"
#include "drive/Platform.h"
#include "engine/TransferState.h"

namespace pelidor::cli {

// The sectors of the image `image` (any format: ImageArgument.h) and its media code. false
// once the reader's message has been printed (not an image, cannot be opened ...). The
// sectors another format marks unreadable or in error are named on standard error first.
bool ReadImageSectors(const std::string& image, std::vector<std::uint8_t>& sectors,
                      int* mediaCode);

// restore --verify: reads the disk in `drive` back past every cache and compares it with
// `image`. The sectors that differ or cannot be read, ascending, after a message that counts
// them and one message per run of sectors naming what they hold; nullopt, after a message,
// when the compare could not be made (the image or the drive cannot be read).
std::optional<std::vector<std::uint32_t>> ReadBackRestoredDisk(TransferState& state,
                                                               CliPort& port,
                                                               platform::Drive drive,
                                                               const std::string& image);

}  // namespace pelidor::cli
