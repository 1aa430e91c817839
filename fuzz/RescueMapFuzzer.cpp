// The rescue map reader and writer over any text:
// - Parse never fails without saying why;
// - a map it takes, written again (with any command line, line feeds and escapes included)
//   and parsed again, gives the same statuses, status line and image digest, and writing that
//   one gives the same text.
// The input's first byte chooses the disk's sector count (a real medium's, or 1 to 240 sectors:
// the map code is the same for any count, and small disks keep the target fast); the rest is
// the map's text and also the command line written into it.
#include "engine/RescueMap.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Media.h"

using namespace pelidor;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool SameMap(const RescueMap& a, const RescueMap& b) {
    if (a.SectorCount() != b.SectorCount() || a.currentPos != b.currentPos ||
        a.currentStatus != b.currentStatus || a.currentPass != b.currentPass ||
        a.imageDigest != b.imageDigest) {
        return false;
    }
    for (std::uint32_t s = 0; s < a.SectorCount(); ++s) {
        if (a.At(s) != b.At(s)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint32_t sectors =
        data[0] < 0x10 ? MediaTable[data[0] & 3].SectorCount : std::uint32_t{data[0]} - 0x0F;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string why;
    const auto map = RescueMap::Parse(text, sectors, &why);
    if (!map) {
        Check(!why.empty());
        return 0;
    }
    Check(map->SectorCount() == sectors);

    const std::string written = map->Serialize(std::string(text));
    const auto again = RescueMap::Parse(written, sectors, &why);
    Check(again.has_value());
    Check(SameMap(*map, *again));
    Check(again->Serialize(std::string(text)) == written);
    return 0;
}
