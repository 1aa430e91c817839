// libFuzzer target: the whole image listing over arbitrary image file bytes, and both root
// listing policies over arbitrary directory bytes.
//
// Each input is listed as a whole image file (header, payload, trailer), and as the root
// directory of an otherwise valid raw image whose medium the first byte chooses, so that the
// directory walk is reached by nearly every input; the bytes are also decoded as a root
// directory by the drive listing's policy and rendered as its lines. The media are small ones
// (SmallMedia.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/RootListing.h"
#include "image/ImageHeader.h"
#include "listing/ImageListing.h"
#include "engine/SilentPort.h"
#include "SmallMedia.h"

using pelidor::SilentPort;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto media = pelidor::fuzz::UseSmallMedia();
    SilentPort port;
    pelidor::ListImageBytes(std::span(data, size), port);
    for (const auto& entry :
         pelidor::fat::ListRootEntries(std::span(data, size), pelidor::fat::ListingPolicy::Drive)
             .entries) {
        (void)pelidor::fat::ListLine(entry.name, entry.attributes,
                                     pelidor::fat::ListingPolicy::Drive);
    }

    if (size == 0) {
        return 0;
    }
    const pelidor::MediaEntry& medium = media[data[0] % media.size()];
    const auto place = pelidor::RootDirectoryFor(medium.MediaCode);
    // The sectors up to the root directory's end and one more: the listing never looks
    // further.
    auto header = pelidor::HeaderForMedia(medium);
    header.SectorCount = static_cast<std::uint16_t>(place->End() / pelidor::kSectorSize + 1);
    const auto head = pelidor::SerializeHeader(header);
    std::vector<std::uint8_t> file(head.begin(), head.end());
    file.resize(pelidor::kHeaderSize + std::size_t{header.SectorCount} * pelidor::kSectorSize, 0);
    // The rest of the input fills the root directory and runs on into the sector after it.
    const std::size_t room = file.size() - pelidor::kHeaderSize - place->offset;
    const std::size_t n = std::min(size - 1, room);
    std::copy_n(data + 1, n, file.begin() + pelidor::kHeaderSize + place->offset);
    pelidor::ListImageBytes(file, port);
    return 0;
}
