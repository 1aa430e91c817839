#include "Cli.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace pelidor::cli {

void PrintMessage(const std::string& text) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            joined += ' ';
        } else {
            joined += c;
        }
    }
    std::cerr << "pelidor-cli: " << joined << std::endl;
}

int Run(int argc, char** argv) {
    CLI::App app{"pelidor-cli: save, restore, list and describe floppy disk images (.pld)",
                 "pelidor-cli"};
    app.set_version_flag("--version", std::string("pelidor-cli ") + PELIDOR_VERSION);
    app.require_subcommand(1);

    int exitCode = kExitDone;
    AddInfoCommand(app, exitCode);
    AddDescribeCommand(app, exitCode);
    AddConvertCommand(app, exitCode);
    AddDrivesCommand(app, exitCode);
    AddListCommand(app, exitCode);
    AddSaveCommand(app, exitCode);
    AddRestoreCommand(app, exitCode);
    AddFormatCommand(app, exitCode);
    AddRescueCommand(app, exitCode);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return exitCode;
}

}  // namespace pelidor::cli
