// The --media option of format, save and rescue: the media table's spellings of the media.
#include <CLI/CLI.hpp>

#include "cli/Cli.h"
#include "image/ImageHeader.h"

namespace pelidor::cli {

CLI::Option* AddMediaOption(CLI::App& cmd, std::string& media, const std::string& help) {
    std::vector<std::string> names;
    for (const MediaEntry& m : KnownMedia()) {
        names.emplace_back(m.OptionName);
    }
    return cmd.add_option("--media", media, help)->check(CLI::IsMember(names));
}

}  // namespace pelidor::cli
