// pelidor-cli info --manifest IMAGE...: a checksum manifest of image files in the form
// sha256sum prints and `sha256sum -c` checks; pelidor-cli verify-manifest FILE checks one.
#include "cli/Manifest.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/Cli.h"
#include "listing/SectorHashes.h"
#include "formats/ImageFormat.h"

namespace pelidor::cli {
namespace {

// The largest file a manifest hashes: far above every image of a floppy, so a file named by
// mistake (a whole disk's image) is refused before it is read into memory.
constexpr std::uint64_t kLargestHashedFile = 256ull * 1024 * 1024;

}  // namespace

std::optional<std::string> FileSha256(const std::string& path, std::string& message) {
    Message unread;
    const auto bytes = formats::ReadWholeFile(path, kLargestHashedFile, "hashed", unread);
    if (!bytes) {
        message = unread.text;
        return std::nullopt;
    }
    std::string why;
    const auto hashes = HashSectors(*bytes, &why);
    if (!hashes) {
        message = "The checksums could not be computed: " + why + ".";
        return std::nullopt;
    }
    return hashes->sha256;
}

namespace {

// `path` as sha256sum writes it in a line: a backslash, line feed or carriage return escaped,
// the line then starting with a backslash; through TerminalText.
std::string ShownPath(const std::string& path) {
    std::string name;
    bool escaped = false;
    for (const char c : path) {
        if (c == '\\' || c == '\n' || c == '\r') {
            escaped = true;
            name += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r";
        } else {
            name += c;
        }
    }
    return (escaped ? "\\" : "") + TerminalText(name);
}

}  // namespace

std::string ManifestLine(const std::string& sha256, const std::string& path) {
    const std::string shown = ShownPath(path);
    return !shown.empty() && shown.front() == '\\' ? "\\" + sha256 + "  " + shown.substr(1) + "\n"
                                   : sha256 + "  " + shown + "\n";
}

std::optional<ManifestEntry> ParseManifestLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const bool escaped = !line.empty() && line.front() == '\\';
    if (escaped) {
        line.remove_prefix(1);
    }
    constexpr std::size_t kHexDigits = 64;
    if (line.size() < kHexDigits + 3 || line[kHexDigits] != ' ' ||
        (line[kHexDigits + 1] != ' ' && line[kHexDigits + 1] != '*')) {
        return std::nullopt;
    }
    ManifestEntry entry;
    for (std::size_t i = 0; i < kHexDigits; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) {
            return std::nullopt;
        }
        entry.sha256 += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    }
    const std::string_view name = line.substr(kHexDigits + 2);
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!escaped || name[i] != '\\') {
            entry.path += name[i];
            continue;
        }
        if (++i == name.size()) {
            return std::nullopt;
        }
        switch (name[i]) {
            case '\\': entry.path += '\\'; break;
            case 'n': entry.path += '\n'; break;
            case 'r': entry.path += '\r'; break;
            default: return std::nullopt;
        }
    }
    return entry;
}

int PrintManifest(const std::vector<std::string>& paths) {
    int status = kExitDone;
    for (const std::string& path : paths) {
        std::string message;
        if (const auto sha256 = FileSha256(path, message)) {
            std::cout << ManifestLine(*sha256, path);
        } else {
            PrintMessage(message);
            status = kExitFailed;
        }
    }
    std::cout.flush();
    return status;
}

namespace {

// Checks every line of the manifest at `manifestPath` (sha256sum's form; paths relative to the
// current folder, as `sha256sum -c` takes them): "PATH: OK", "PATH: FAILED" or "PATH: FAILED
// open or read" (with the reason on standard error) on standard output, one line each, then a
// summary on standard error when anything failed. Status 0 when every file is as listed, 1
// when one is not, cannot be read, or the manifest cannot be read or lists nothing.
int RunVerifyManifest(const std::string& manifestPath) {
    std::string message;
    Message unread;
    const auto bytes = formats::ReadWholeFile(manifestPath, kLargestHashedFile, "manifest", unread);
    if (!bytes) {
        PrintMessage(unread.text);
        return kExitFailed;
    }
    std::istringstream text(std::string(bytes->begin(), bytes->end()));
    std::size_t checked = 0, failed = 0, unreadable = 0, malformed = 0;
    for (std::string line; std::getline(text, line);) {
        if (line.empty() || line == "\r") {
            continue;
        }
        const std::optional<ManifestEntry> entry = ParseManifestLine(line);
        if (!entry) {
            ++malformed;
            continue;
        }
        ++checked;
        const auto sha256 = FileSha256(entry->path, message);
        if (!sha256) {
            ++unreadable;
            std::cout << ShownPath(entry->path) << ": FAILED open or read\n";
            PrintMessage(message);
        } else if (*sha256 != entry->sha256) {
            ++failed;
            std::cout << ShownPath(entry->path) << ": FAILED\n";
        } else {
            std::cout << ShownPath(entry->path) << ": OK\n";
        }
    }
    std::cout.flush();
    if (checked == 0) {
        PrintMessage(manifestPath + " lists no file: each line is a SHA-256 in 64 hex digits, "
                     "two blanks and a path, as sha256sum writes them.");
        return kExitFailed;
    }
    if (malformed != 0) {
        PrintMessage(manifestPath + ": " + std::to_string(malformed) +
                     (malformed == 1 ? " line is" : " lines are") +
                     " not a SHA-256 and a path, and were not checked.");
    }
    if (failed != 0 || unreadable != 0) {
        PrintMessage(std::to_string(failed) + " of " + std::to_string(checked) +
                     " files differ from " + manifestPath + ", " + std::to_string(unreadable) +
                     " could not be read.");
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace

void AddVerifyManifestCommand(CLI::App& app, int& exitCode) {
    auto path = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "verify-manifest",
        "Check the files a SHA-256 manifest (info --manifest, sha256sum) lists against it");
    cmd->add_option("FILE", *path,
                    "The manifest: lines of a SHA-256 and a path (relative to the current "
                    "folder)")
        ->required();
    cmd->callback([path, &exitCode] { exitCode = RunVerifyManifest(*path); });
}

}  // namespace pelidor::cli
