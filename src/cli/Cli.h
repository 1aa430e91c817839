// pelidor-cli: shared pieces of the subcommands.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Message.h"
#include "engine/JsonText.h"

namespace CLI {
class App;
class Option;
}

namespace pelidor::fat {
struct SectorRun;
}

namespace pelidor {
struct FilesHit;
struct MediaEntry;
struct SectorAddress;
}  // namespace pelidor

namespace pelidor::cli {

enum ExitCode : int {
    kExitDone = 0,
    kExitFailed = 1,        // the operation failed or was refused; the message says why
    kExitUsage = 2,         // wrong usage
    kExitBadSectors = 3,    // done, but sectors could not be read or written
};

// Runs pelidor-cli with the given arguments; returns the exit status.
int Run(int argc, char** argv);

// Writes "pelidor-cli: " and the message to standard error; the lines of a message that the
// window shows on several lines are joined with a blank. The text goes through TerminalText.
void PrintMessage(const std::string& text);
// PrintMessage of each message's English text, in order.
void PrintMessages(const std::vector<Message>& messages);
// The line PrintMessage writes, without its line feed.
std::string MessageLine(const std::string& text);

// Every text that comes from a file, a disk or a path, as it may reach a terminal: control
// characters other than tab and line feed (C0, DEL, C1), and each byte that is not part of a
// valid UTF-8 sequence, become U+FFFD, so no escape sequence gets through. Everything
// pelidor-cli prints for people goes through here; `describe --raw` alone prints bytes as
// they are stored.
std::string TerminalText(std::string_view text);

// JSON strings and sector runs as JSON objects (engine/JsonText).
using pelidor::JsonString;
using pelidor::SectorRunJson;
// The members of a sector's JSON object, without its braces: "sector": N, "cylinder": C,
// "head": H, "sector-in-track": S.
std::string SectorAddressJsonFields(const SectorAddress& address);


// A description typed or read as UTF-8 made into what the window stores: line breaks (LF,
// CR LF or CR) as CR LF, converted to Windows-1252, then TrimTrailingBreaks. nullopt, with
// `message` set, when the text is not valid UTF-8, holds a character Windows-1252 cannot
// hold (the message names it) or is longer than 65,535 bytes once converted.
std::optional<std::string> DescriptionFromUtf8(std::string_view utf8, std::string& message);
// A stored description as text for people: converted from Windows-1252, each line break
// (CR LF, CR or LF) as one LF.
std::string DescriptionToUtf8(std::string_view stored);

// "sector N (cylinder C, head H, sector S)" for logical sector `sector` of the medium
// `mediaCode` (the default medium's geometry for a code no medium has), as the unreadable or
// unwritten sectors of a transfer are listed.
std::string SectorLocationText(std::uint32_t sector, int mediaCode);

// Writes what unreadable sectors belong to, one line each through TerminalText: the lines of
// FilesHitText (the files, then why they cannot be named). Save and rescue share it.
void PrintFilesHit(std::ostream& out, const FilesHit& hit);

// The --media option, checked against the media table's option names ("1.44M" ...); the
// medium a name means is MediaByOptionName's (core/Media.h).
CLI::Option* AddMediaOption(CLI::App& cmd, std::string& media, const std::string& help);

// The help of an IMAGE that save and rescue write: what its extension chooses.
inline constexpr const char* kWrittenImageHelp =
    ".img, .ima, .vfd, .flp, .dsk, .bin, .raw: bare sectors; .imd: ImageDisk, each sector's "
    "status kept; .imz, .zip: a zip of the bare sectors; any other name: an image file (.pld)";

// Each subcommand adds itself to `app`; its callback stores the exit status in `exitCode`.
void AddInfoCommand(CLI::App& app, int& exitCode);
void AddDescribeCommand(CLI::App& app, int& exitCode);
void AddConvertCommand(CLI::App& app, int& exitCode);
void AddDrivesCommand(CLI::App& app, int& exitCode);
void AddListCommand(CLI::App& app, int& exitCode);
void AddSaveCommand(CLI::App& app, int& exitCode);
void AddRestoreCommand(CLI::App& app, int& exitCode);
void AddFormatCommand(CLI::App& app, int& exitCode);
void AddRescueCommand(CLI::App& app, int& exitCode);
void AddExtractCommand(CLI::App& app, int& exitCode);
void AddVerifyCommand(CLI::App& app, int& exitCode);
void AddVerifyManifestCommand(CLI::App& app, int& exitCode);
// The commands that make and change images (EditCommands.cpp).
void AddNewCommand(CLI::App& app, int& exitCode);
void AddAddCommand(CLI::App& app, int& exitCode);
void AddMkdirCommand(CLI::App& app, int& exitCode);
void AddDeleteCommand(CLI::App& app, int& exitCode);
void AddRenameCommand(CLI::App& app, int& exitCode);
void AddLabelCommand(CLI::App& app, int& exitCode);
void AddAttribCommand(CLI::App& app, int& exitCode);
// An image's files as a folder (MountCommand.cpp).
void AddMountCommand(CLI::App& app, int& exitCode);
// The catalogue of many images (CatalogCommand.cpp).
void AddCatalogCommand(CLI::App& app, int& exitCode);

}  // namespace pelidor::cli
