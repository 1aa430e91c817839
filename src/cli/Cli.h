// pelidor-cli: shared pieces of the subcommands.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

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
// window shows on several lines are joined with a blank.
void PrintMessage(const std::string& text);

// "sector N (cylinder C, head H, sector S)" for logical sector `sector` of the medium
// `mediaCode` (1..4), as the unreadable or unwritten sectors of a transfer are listed.
std::string SectorLocationText(std::uint32_t sector, int mediaCode);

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

}  // namespace pelidor::cli
