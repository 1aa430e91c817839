// A checksum manifest of image files: one line per file in the form sha256sum prints and
// `sha256sum -c` checks ("HEX  PATH"; a path holding a backslash, line feed or carriage return
// escaped as sha256sum escapes it, the line then starting with a backslash). The checksum is of
// the whole file, as sha256sum gives it, not of the sectors (info --hash gives those).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelidor::cli {

struct ManifestEntry {
    std::string sha256;  // 64 lower-case hex digits
    std::string path;    // unescaped
};

// The SHA-256 of the whole file at `path` in lower-case hex; nullopt with the user's message
// in `message` when it cannot be opened or read (never a folder, FIFO or device, never more
// than a limit far above any floppy's image) or hashed.
std::optional<std::string> FileSha256(const std::string& path, std::string& message);

// The manifest line of a file, its line feed included; the path goes through TerminalText after
// sha256sum's escaping.
std::string ManifestLine(const std::string& sha256, const std::string& path);

// A line of a manifest (its line feed removed; a carriage return before it is ignored): the
// checksum and the path. "HEX *PATH" (sha256sum's binary mode) is taken as well. nullopt for a
// line of any other form: not 64 hex digits, no separator, a bad escape.
std::optional<ManifestEntry> ParseManifestLine(std::string_view line);

// info --manifest: the manifest lines of `paths`, in order, on standard output; a file that
// cannot be hashed is named on standard error and left out. The exit status: 0, or 1 when a
// file was left out.
int PrintManifest(const std::vector<std::string>& paths);

}  // namespace pelidor::cli
