// pelidor-cli drives: what A: and B: are on this machine.
#include "cli/Cli.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "drive/Platform.h"
#include "engine/MediaDetection.h"

namespace pelidor::cli {

void AddDrivesCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand(
        "drives", "Show what drives A: and B: map to and which medium each holds");
    cmd->callback([&exitCode] {
        platform::Platform& p = platform::NativePlatform();
        // One line per drive, tab-separated: letter, device or file ("-" when none), and the
        // medium found or why none.
        for (int drive = 0; drive < 2; ++drive) {
            const std::string letter = drive == 0 ? "A:" : "B:";
            if (drive == 1 && !p.DriveBPresent()) {
                std::cout << letter << "\t-\tno drive\n";
                continue;
            }
            const DriveProbe probe = ProbeDrive({p, drive});
            std::cout << letter << '\t'
                      << (probe.device.empty() ? "-" : TerminalText(probe.device)) << '\t'
                      << TerminalText(probe.media != nullptr ? probe.media->MediaName
                                                             : probe.reason)
                      << '\n';
        }
        exitCode = kExitDone;
    });
}

}  // namespace pelidor::cli
