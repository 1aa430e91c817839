// What the system tests share: pelidor-cli run with a time limit (and as another user),
// floppies whose every data sector can be told apart, and the sectors and description of an
// image file as the image reader sees them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "image/ImageHeader.h"

namespace pelidor::test {

// pelidor-cli with `args`, quoted for the shell.
std::string CliCommandLine(const std::vector<std::string>& args);
// Runs pelidor-cli with `args` as RunCli does, under `wrapper` (shell words put before the
// program, e.g. a setpriv command; may be empty), stopped after `seconds`: a run that does not
// end in time has exitCode -1 and says so at the end of `err`.
CliResult RunCliLimited(const std::vector<std::string>& args, const std::string& wrapper = "",
                        int seconds = 60);

// A FAT12 floppy image file of `media` made by mkfs.fat, whose data area is filled with a
// pattern unique to each sector and to `seed`: a sector read from the wrong place, or a
// neighbour lost with a bad one, shows as a difference. Empty path when mkfs.fat fails.
std::filesystem::path MakePatternFloppy(const std::filesystem::path& path, const MediaEntry& media,
                                        std::uint32_t seed);
// A freshly formatted, empty FAT12 floppy image file of `media`.
std::filesystem::path MakeBlankFloppy(const std::filesystem::path& path, const MediaEntry& media);

// The sectors of the image file `image` (its payload decoded); empty when it is not a valid
// image.
std::vector<std::uint8_t> ImageSectors(const std::filesystem::path& image);
// The media code in the image's header; 0 when it has none.
int ImageMediaCode(const std::filesystem::path& image);
// The description stored in `image`, as stored (Windows-1252, CR LF).
std::string StoredDescription(const std::filesystem::path& image);

// The lines of `text` of the form "sector N (cylinder C, ...)": pelidor-cli's list of bad
// sectors, not the lines that say what they held ("sector N: file ...").
std::vector<std::string> SectorLines(const std::string& text);
// The start of `text`, for a failure message (a save with thousands of bad sectors lists
// them all).
std::string Excerpt(const std::string& text);
// Whether `text` contains `word`, ignoring letter case.
bool Mentions(const std::string& text, const std::string& word);

}  // namespace pelidor::test
