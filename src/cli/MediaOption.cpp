// The --media option of format, save and rescue: one spelling of the four media.
#include <CLI/CLI.hpp>

#include <array>

#include "cli/Cli.h"
#include "image/ImageHeader.h"

namespace pelidor::cli {
namespace {

// In media code order: kOptionNames[code - 1].
constexpr std::array<const char*, 4> kOptionNames{"1.44M", "1.2M", "720K", "360K"};

}  // namespace

const MediaEntry* MediaByOptionName(std::string_view name) {
    for (std::size_t i = 0; i < kOptionNames.size(); ++i) {
        if (name == kOptionNames[i]) {
            return MediaByCode(static_cast<int>(i) + 1);
        }
    }
    return nullptr;
}

std::string MediaOptionName(const MediaEntry& media) {
    const int i = media.MediaCode - 1;
    return i >= 0 && i < static_cast<int>(kOptionNames.size()) ? kOptionNames[i] : "";
}

CLI::Option* AddMediaOption(CLI::App& cmd, std::string& media, const std::string& help) {
    return cmd.add_option("--media", media, help)
        ->check(CLI::IsMember(std::vector<std::string>(kOptionNames.begin(), kOptionNames.end())));
}

}  // namespace pelidor::cli
