#include "cli/RescueDamage.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "cli/Cli.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "engine/FilesHit.h"
#include "engine/RescueMap.h"

namespace pelidor::cli {
std::optional<RescueDamage> ReadRescueDamage(const std::string& image,
                                             const std::string& mapOption, bool& failed) {
    failed = false;
    namespace fs = std::filesystem;
    const std::string mapPath = mapOption.empty() ? image + ".map" : mapOption;
    std::error_code ec;
    if (!fs::is_regular_file(mapPath, ec)) {
        if (!mapOption.empty()) {
            PrintMessage("The rescue map " + mapPath + " is not there, or not a file.");
            failed = true;
        }
        return std::nullopt;
    }
    auto refuse = [&](const std::string& why) -> std::optional<RescueDamage> {
        PrintMessage("The rescue map " + mapPath + " cannot be used for " + image + ": " + why +
                     ".");
        failed = true;
        return std::nullopt;
    };
    const formats::ReadResult read = formats::ReadImageFile(image, &formats::PldFormat());
    if (!read.disk || read.disk->Medium() == nullptr) {
        PrintMessages(read.messages);
        failed = true;
        return std::nullopt;
    }
    std::string why;
    const auto map = ReadMapFile(mapPath, read.disk->SectorCount(), &why);
    if (!map) {
        return refuse(why);
    }
    RescueDamage damage;
    damage.mapPath = mapPath;
    damage.mediaCode = read.disk->Medium()->MediaCode;
    for (std::uint32_t s = 0; s < map->SectorCount(); ++s) {
        if (map->At(s) != RescueStatus::Good) {
            damage.sectors.push_back(s);
        }
    }
    return damage;
}

int ReportRescueDamage(const std::string& image, const RescueDamage& damage) {
    if (damage.sectors.empty()) {
        return kExitDone;
    }
    std::cout.flush();
    PrintMessage("The rescue map " + damage.mapPath + " holds " +
                 std::to_string(damage.sectors.size()) + " sectors of " + image +
                 " as not read; they hold what the rescue filled in, not the disk's bytes:");
    for (const std::uint32_t s : damage.sectors) {
        std::cerr << SectorLocationText(s, damage.mediaCode) << '\n';
    }
    PrintFilesHit(std::cerr, DescribeFilesHitInImage(image, damage.sectors));
    std::cerr.flush();
    return kExitBadSectors;
}

void AddRescueMapOption(CLI::App& cmd, std::string& mapPath) {
    cmd.add_option("--map", mapPath,
                   "The rescue map of IMAGE (default: IMAGE.map, when it is there): the "
                   "sectors it holds as not read are damage");
}

}  // namespace pelidor::cli
