// The damage a rescue left in an image: the sectors its ddrescue map (IMAGE.map beside the
// image, or the map named with --map) does not hold as read. list, extract and info --hash
// read them so that a damaged file is named and the command ends with status 3, never as a
// whole file of zeros with status 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace pelidor::cli {

struct RescueDamage {
    std::string mapPath;
    int mediaCode = 0;
    std::vector<std::uint32_t> sectors;  // not read ('?', '*', '/', '-'), ascending
};

// The map of `image`: `mapOption` when given (it must exist), else IMAGE.map when it exists.
// In order: no map → nullopt, `failed` false; a map named with --map that is not there, an
// image that cannot be read, a map that does not parse or does not fit the image's medium →
// the message printed, nullopt, `failed` true. Otherwise the sectors it does not hold as read
// (maybe none).
std::optional<RescueDamage> ReadRescueDamage(const std::string& image,
                                             const std::string& mapOption, bool& failed);

// Lists `damage`'s sectors on standard error ("sector N (...)", one a line), after a message
// naming the map, then the files they belong to (DescribeFilesHitInImage); the exit status:
// kExitBadSectors when there is any, else kExitDone.
int ReportRescueDamage(const std::string& image, const RescueDamage& damage);

// The --map option of list, extract and info.
void AddRescueMapOption(CLI::App& cmd, std::string& mapPath);

}  // namespace pelidor::cli
