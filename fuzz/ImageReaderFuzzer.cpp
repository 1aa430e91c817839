// The whole image reader over any bytes: header, payload (raw or run table), trailer.
#include "image/Description.h"
#include "image/ImageFile.h"

#include <cstdlib>

using namespace pelidor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    ImageFileContents contents;
    if (ParseImageBytes(bytes, contents) != ImageReadStatus::Ok) {
        return 0;
    }
    std::vector<std::uint8_t> sectors;
    const SectorStatus status = ExtractSectors(contents, sectors);
    const std::size_t expected = std::size_t{contents.Header.SectorCount} * kSectorSize;
    if (status == SectorStatus::Ok ? sectors.size() != expected : !sectors.empty()) {
        std::abort();  // sectors are exactly SectorCount * 512 bytes, or none
    }
    if (const auto trailer = LocateDescription(bytes, size)) {
        if (trailer->Start + trailer->StoredLength + kDescriptionTrailerOverhead != size ||
            DescriptionText(bytes, size, *trailer).size() > trailer->StoredLength) {
            std::abort();
        }
    }
    return 0;
}
