#include "ImageHeader.h"

#include <algorithm>

namespace pelidor {

std::string TImageHeader::MediaNameText() const {
    const auto end = std::find(MediaName.begin(), MediaName.end(), '\0');
    return std::string(MediaName.begin(), end);
}

void TImageHeader::SetMediaName(std::string_view name) {
    MediaName.fill('\0');
    const std::size_t n = std::min(name.size(), MediaName.size() - 1);
    std::copy_n(name.begin(), n, MediaName.begin());
}

std::optional<TImageHeader> ParseHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    TImageHeader h;
    h.SectorCount = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    h.SectorsPerCluster = bytes[2];
    h.MediaCode = bytes[3];
    for (std::size_t i = 0; i < kMediaNameFieldSize; ++i) {
        h.MediaName[i] = static_cast<char>(bytes[4 + i]);
    }
    h.CompressedFlag = bytes[21];
    return h;
}

std::array<std::uint8_t, kHeaderSize> SerializeHeader(const TImageHeader& header) {
    std::array<std::uint8_t, kHeaderSize> out{};
    out[0] = static_cast<std::uint8_t>(header.SectorCount & 0xFF);
    out[1] = static_cast<std::uint8_t>(header.SectorCount >> 8);
    out[2] = header.SectorsPerCluster;
    out[3] = header.MediaCode;
    for (std::size_t i = 0; i < kMediaNameFieldSize; ++i) {
        out[4 + i] = static_cast<std::uint8_t>(header.MediaName[i]);
    }
    out[21] = header.CompressedFlag;
    return out;
}

TImageHeader HeaderForMedia(const MediaEntry& media) {
    TImageHeader h;
    h.SectorCount = media.SectorCount;
    h.SectorsPerCluster = media.SectorsPerCluster;
    h.MediaCode = media.MediaCode;
    h.SetMediaName(media.MediaName);
    h.CompressedFlag = 0;
    return h;
}

}  // namespace pelidor
