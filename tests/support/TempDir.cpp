#include "TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace pelidor::test {

namespace {

// A name no other test run is likely to pick: the random part is fresh for every attempt.
std::string RandomName() {
    static std::mt19937_64 generator{std::random_device{}()};
    std::ostringstream name;
    name << "pelidor-test-" << std::hex << generator();
    return name.str();
}

#ifdef _WIN32
// The non-empty parts of a list such as PATH or PATHEXT, split at ';'.
std::vector<std::string> SplitList(const char* list) {
    std::vector<std::string> parts;
    const std::string text = list != nullptr ? list : "";
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}
#endif

}  // namespace

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / RandomName();
        std::error_code ec;
        // create_directory is false when the name exists: then another name is tried.
        if (std::filesystem::create_directory(candidate, ec) && !ec) {
            // Only the owner may look inside, as with mkdtemp.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have made the folder read-only; give the rights back before removing it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
#ifdef _WIN32
    // The command processor's exit code, as it is.
    return status;
#else
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
#endif
}

bool HaveProgram(const std::string& name) {
#ifdef _WIN32
    // Searched as the command processor would: every PATH folder, with each PATHEXT ending.
    const char* pathext = std::getenv("PATHEXT");
    std::vector<std::string> endings = SplitList(pathext != nullptr ? pathext : ".COM;.EXE;.BAT");
    endings.insert(endings.begin(), "");
    for (const auto& dir : SplitList(std::getenv("PATH"))) {
        for (const auto& ending : endings) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(std::filesystem::path(dir) / (name + ending),
                                                 ec)) {
                return true;
            }
        }
    }
    return false;
#else
    return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
#endif
}

}  // namespace pelidor::test
