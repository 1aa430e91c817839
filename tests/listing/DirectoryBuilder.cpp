#include "DirectoryBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "listing/ImageListing.h"

namespace pelidor::test {

Entry ShortEntry(std::string_view name11, std::uint8_t attributes) {
    if (name11.size() != 11) {
        throw std::invalid_argument("a short name has 11 bytes");
    }
    Entry e(32, 0);
    std::copy(name11.begin(), name11.end(), e.begin());
    e[11] = attributes;
    return e;
}

Entry LongNameEntry(std::uint8_t sequence, std::u16string_view part) {
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    Entry e(32, 0);
    e[0] = sequence;
    e[11] = 0x0F;
    for (std::size_t i = 0; i < 13; ++i) {
        const char16_t unit = i < part.size() ? part[i] : (i == part.size() ? 0 : 0xFFFF);
        e[kOffsets[i]] = static_cast<std::uint8_t>(unit & 0xFF);
        e[kOffsets[i] + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    return e;
}

std::vector<Entry> LongNamed(std::u16string_view name, const Entry& shortEntry) {
    const std::size_t parts = (name.size() + 12) / 13;
    std::vector<Entry> out;
    for (std::size_t n = parts; n >= 1; --n) {
        const auto part = name.substr((n - 1) * 13, 13);
        out.push_back(LongNameEntry(static_cast<std::uint8_t>(n | (n == parts ? 0x40 : 0)), part));
    }
    out.push_back(shortEntry);
    return out;
}

std::size_t RootSlotOffset(const MediaEntry& media, std::size_t slot) {
    return kHeaderSize + RootDirectoryFor(media.MediaCode)->offset + slot * 32;
}

std::vector<std::uint8_t> ImageWithRoot(const MediaEntry& media,
                                        const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> bytes(kHeaderSize + media.Bytes(), 0);
    const auto header = SerializeHeader(HeaderForMedia(media));
    std::copy(header.begin(), header.end(), bytes.begin());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::copy(entries[i].begin(), entries[i].end(), bytes.begin() + RootSlotOffset(media, i));
    }
    return bytes;
}

void Append(std::vector<Entry>& entries, const std::vector<Entry>& more) {
    entries.insert(entries.end(), more.begin(), more.end());
}

}  // namespace pelidor::test
