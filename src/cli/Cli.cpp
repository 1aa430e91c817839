#include "Cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <iostream>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

namespace pelidor::cli {

std::string MessageLine(const std::string& text) {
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
    return "pelidor-cli: " + TerminalText(joined);
}

void PrintMessage(const std::string& text) {
    std::cerr << MessageLine(text) << std::endl;
}

void PrintMessages(const std::vector<Message>& messages) {
    for (const Message& message : messages) {
        PrintMessage(message.text);
    }
}

int Run(int argc, char** argv) {
    CLI::App app{"pelidor-cli: save, restore, list and describe floppy disk images (.pld)",
                 "pelidor-cli"};
    app.set_version_flag("--version", std::string("pelidor-cli ") + PELIDOR_VERSION);
    app.require_subcommand(1);
    // Paths inside an image start with '/' ("mkdir disk.img /GAMES"): they are arguments, never
    // Windows-style options, which CLI11 would otherwise take on Windows.
    app.allow_windows_style_options(false);

    int exitCode = kExitDone;
    using AddCommand = void (*)(CLI::App&, int&);
    static constexpr std::pair<std::string_view, AddCommand> kCommands[] = {
        {"info", AddInfoCommand},       {"describe", AddDescribeCommand},
        {"convert", AddConvertCommand}, {"drives", AddDrivesCommand},
        {"list", AddListCommand},       {"save", AddSaveCommand},
        {"restore", AddRestoreCommand}, {"format", AddFormatCommand},
        {"rescue", AddRescueCommand},   {"extract", AddExtractCommand},
        {"verify", AddVerifyCommand},   {"new", AddNewCommand},
        {"add", AddAddCommand},         {"mkdir", AddMkdirCommand},
        {"delete", AddDeleteCommand},   {"rename", AddRenameCommand},
        {"label", AddLabelCommand},     {"attrib", AddAttribCommand},
        {"mount", AddMountCommand},
        {"verify-manifest", AddVerifyManifestCommand},
        {"catalog", AddCatalogCommand},
    };
    // A command named first is parsed by its own parser alone: building all of them costs a
    // run that lists one image a fifth of its time, and `--version` alone needs none. Anything
    // else (--help, a mistyped name) gets every command, so help and errors name them all.
    const auto* named = argc > 1 ? std::find_if(std::begin(kCommands), std::end(kCommands),
                                                [&](const auto& c) { return c.first == argv[1]; })
                                 : std::end(kCommands);
    if (named != std::end(kCommands)) {
        named->second(app, exitCode);
    } else if (argc == 2 && std::string_view(argv[1]) == "--version") {
        // CLI11 answers it while parsing, before it asks for a command.
    } else {
        for (const auto& command : kCommands) {
            command.second(app, exitCode);
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        // The message can quote an argument (a path from a script): it goes to the terminal
        // through the same filter as every other text.
        std::ostringstream usage;
        app.exit(e, std::cout, usage);
        std::cerr << TerminalText(usage.str()) << std::flush;
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        PrintMessage("Not enough memory to finish the operation.");
        return kExitFailed;
    } catch (const std::exception& e) {
        // A command that failed in a way it does not name itself still ends with a message
        // and a status a script can test, never with an abort.
        PrintMessage(std::string("The operation failed: ") + e.what());
        return kExitFailed;
    } catch (...) {
        PrintMessage("The operation failed.");
        return kExitFailed;
    }
    return exitCode;
}

}  // namespace pelidor::cli
