#include "core/Geometry.h"

#include <algorithm>

namespace pelidor {
namespace {

std::uint32_t AtLeastOne(std::uint32_t v) { return std::max<std::uint32_t>(v, 1); }

}  // namespace

SectorAddress SectorAddress::Of(std::uint32_t lba, const Geometry& geometry) {
    const std::uint32_t spt = AtLeastOne(geometry.sectorsPerTrack);
    const std::uint32_t heads = AtLeastOne(geometry.heads);
    SectorAddress a;
    a.lba = lba;
    a.cylinder = lba / (spt * heads);
    a.head = (lba / spt) % heads;
    a.sector = lba % spt + 1;
    return a;
}

std::uint32_t SectorAddress::Lba(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector,
                                 const Geometry& geometry) {
    const std::uint32_t spt = AtLeastOne(geometry.sectorsPerTrack);
    const std::uint32_t heads = AtLeastOne(geometry.heads);
    return (cylinder * heads + head) * spt + AtLeastOne(sector) - 1;
}

std::string SectorAddress::Text() const {
    return "sector " + std::to_string(lba) + " (cylinder " + std::to_string(cylinder) +
           ", head " + std::to_string(head) + ", sector " + std::to_string(sector) + ")";
}

}  // namespace pelidor
