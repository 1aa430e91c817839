/*
 * Builds shell commands, runs them and turns what they leave on disk into values a test can
 * compare. RunCliLimited gets its program part from CliCommandLine and reads the captured output
 * back with Slurp. MakePatternFloppy starts from the disk MakeBlankFloppy formats and overwrites
 * only its data area, while the image readers go through the image library, not the command line.
 * Failures come back as empty or special values, not as test assertions, so callers must check for
 * them.
 */
#include "SystemSupport.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "image/Description.h"
#include "image/ImageFile.h"
#include "FatTools.h"
#include "support/TempDir.h"

namespace pelidor::test {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Exit status of timeout(1) when it had to stop the command.
constexpr int kTimedOut = 124;

}  // namespace

std::string CliCommandLine(const std::vector<std::string>& args) {
    std::string command = Quote(PELIDOR_CLI_PATH);
    for (const auto& a : args) {
        command += ' ' + Quote(a);
    }
    return command;
}

// `wrapper` goes into the command unquoted so that the shell splits it into words; the arguments
// are quoted one by one.
CliResult RunCliLimited(const std::vector<std::string>& args, const std::string& wrapper,
                        int seconds) {
    TempDir capture;
    // The shell opens the capture files before the wrapper switches user.
    const std::string command = "timeout -k 5 " + std::to_string(seconds) + " " + wrapper + " " +
                                CliCommandLine(args) + " </dev/null >" +
                                Quote((capture / "out").string()) + " 2>" +
                                Quote((capture / "err").string());
    CliResult r;
    r.exitCode = RunCommand(command);
    r.out = Slurp(capture / "out");
    r.err = Slurp(capture / "err");
    // timeout exits with 124 when its first signal ended the command, and with 137 (128 + SIGKILL)
    // when the command was still running 5 seconds later and had to be killed.
    if (r.exitCode == kTimedOut || r.exitCode == 128 + 9) {
        r.exitCode = -1;
        r.err += "[stopped after " + std::to_string(seconds) + " s]\n";
    }
    return r;
}

std::filesystem::path MakeBlankFloppy(const std::filesystem::path& path, const MediaEntry& media) {
    // mkfs.fat -C creates the file itself and refuses one that already exists.
    std::filesystem::remove(path);
    // The size is given in blocks of 1024 bytes, so 1474560 bytes become 1440. --invariant keeps
    // the volume ID and times constant.
    if (RunCommand("mkfs.fat --invariant -C " + Quote(path.string()) + " " +
                   std::to_string(media.Bytes() / 1024) + " >/dev/null") != 0) {
        return {};
    }
    return path;
}

std::filesystem::path MakePatternFloppy(const std::filesystem::path& path, const MediaEntry& media,
                                        std::uint32_t seed) {
    if (MakeBlankFloppy(path, media).empty()) {
        return {};
    }
    auto bytes = ReadAll(path);
    // The data area begins after the reserved sectors, the FATs and the root directory; the
    // boot sector, FATs and root directory stay as mkfs.fat wrote them so the disk is found.
    const std::size_t reserved = bytes[14] | (bytes[15] << 8);
    const std::size_t fatSectors = bytes[22] | (bytes[23] << 8);
    // Each root entry takes 32 bytes, rounded up to whole sectors: 224 entries make 14. With 1
    // reserved sector and 2 FATs of 9 sectors, the data then starts at sector 1 + 18 + 14 = 33.
    const std::size_t rootSectors = ((bytes[17] | (bytes[18] << 8)) * 32 + 511) / 512;
    const std::size_t dataStart = reserved + bytes[16] * fatSectors + rootSectors;
    // The standard fixes the output of mt19937, so a seed gives the same pattern with every
    // library.
    std::mt19937 random(seed);
    for (std::size_t s = dataStart; s < media.SectorCount; ++s) {
        std::uint8_t* sector = bytes.data() + s * 512;
        for (std::size_t i = 0; i < 512; ++i) {
            sector[i] = static_cast<std::uint8_t>(random());
        }
        // The sector's own number in its first bytes, so no two sectors are alike.
        sector[0] = static_cast<std::uint8_t>(s);
        // Low byte first: sector 300 begins with 44, 1. This must follow the random fill, which
        // would overwrite it.
        sector[1] = static_cast<std::uint8_t>(s >> 8);
    }
    WriteAll(path, bytes);
    return path;
}

std::vector<std::uint8_t> ImageSectors(const std::filesystem::path& image) {
    ImageFileContents contents;
    std::vector<std::uint8_t> sectors;
    if (ReadImageFile(image, contents) == ImageReadStatus::Ok) {
        ExtractSectors(contents, sectors);
    }
    return sectors;
}

int ImageMediaCode(const std::filesystem::path& image) {
    ImageFileContents contents;
    return ReadImageFile(image, contents) == ImageReadStatus::Ok ? contents.Header.MediaCode : 0;
}

std::string StoredDescription(const std::filesystem::path& image) {
    std::uint16_t length = 0;
    return ReadDescription(image, length);
}

std::vector<std::string> SectorLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 matches only at the start of the line.
        if (line.rfind("sector ", 0) == 0 && line.find(" (cylinder ") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string Excerpt(const std::string& text) {
    constexpr std::size_t kShown = 1500;
    return text.size() <= kShown ? text : text.substr(0, kShown) + "\n[...]\n";
}

bool Mentions(const std::string& text, const std::string& word) {
    auto lower = [](std::string s) {
        // tolower is undefined for negative values other than EOF, so each char is taken as
        // unsigned first.
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return lower(text).find(lower(word)) != std::string::npos;
}

}  // namespace pelidor::test
