#include "fat/FatNames.h"

#include "image/Windows1252.h"

namespace pelidor::fat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Where the 13 UTF-16 units of a long-name slot lie, in the name's order.
constexpr std::array<std::size_t, 13> kSlotUnitOffsets{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void AppendNameCharacter(std::string& out, char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xD800 && cp <= 0xDFFF) ||
        cp > 0x10FFFF || cp == '/') {
        cp = kReplacement;
    }
    AppendUtf8(out, cp);
}

std::string ShortEntryName(std::span<const std::uint8_t> e) {
    const bool lowerBase = (e[12] & 0x08) != 0;
    const bool lowerExt = (e[12] & 0x10) != 0;
    auto part = [&](std::size_t from, std::size_t length, bool lower, std::string& out) {
        std::size_t end = from + length;
        while (end > from && e[end - 1] == ' ') {
            --end;
        }
        for (std::size_t i = from; i < end; ++i) {
            std::uint8_t c = (i == 0 && e[i] == 0x05) ? std::uint8_t{0xE5} : e[i];
            if (lower && c >= 'A' && c <= 'Z') {
                c = static_cast<std::uint8_t>(c - 'A' + 'a');
            }
            AppendNameCharacter(out, Windows1252Character(c));
        }
    };
    std::string name;
    part(0, 8, lowerBase, name);
    std::string ext;
    part(8, 3, lowerExt, ext);
    if (!ext.empty()) {
        name += '.' + ext;
    }
    return name;
}

std::string VolumeLabelName(std::span<const std::uint8_t> e) {
    std::size_t end = 11;
    while (end > 0 && e[end - 1] == ' ') {
        --end;
    }
    std::string label;
    for (std::size_t i = 0; i < end; ++i) {
        AppendNameCharacter(label, Windows1252Character(e[i]));
    }
    return label;
}

std::uint8_t ShortNameChecksum(std::span<const std::uint8_t> e) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
    }
    return sum;
}

void LongNameCollector::AddSlot(std::span<const std::uint8_t> slot) {
    const int ordinal = slot[0] & 0x1F;
    if ((slot[0] & 0x40) != 0) {
        if (ordinal == 0 || ordinal > kMaxLongNameSlots) {
            expected_ = 0;
            return;
        }
        slots_ = ordinal;
        expected_ = ordinal;
        checksum_ = slot[13];
    } else if (expected_ <= 0 || ordinal != expected_ || slot[13] != checksum_) {
        expected_ = 0;
        return;
    }
    // 1 <= ordinal == expected_ <= slots_ <= kMaxLongNameSlots: inside units_.
    const std::size_t base = static_cast<std::size_t>(ordinal - 1) * 13;
    for (std::size_t k = 0; k < kSlotUnitOffsets.size(); ++k) {
        const std::size_t at = kSlotUnitOffsets[k];
        units_[base + k] = static_cast<char16_t>(slot[at] | (slot[at + 1] << 8));
    }
    expected_ = expected_ == 1 ? -1 : expected_ - 1;
}

LongNameCollector::Match LongNameCollector::Take(std::span<const std::uint8_t> shortEntry,
                                                 std::string& name) {
    const bool complete = expected_ == -1;
    expected_ = 0;
    if (!complete) {
        return Match::None;
    }
    if (checksum_ != ShortNameChecksum(shortEntry)) {
        return Match::BadChecksum;
    }
    std::size_t length = 0;
    const std::size_t total = static_cast<std::size_t>(slots_) * 13;
    while (length < total && units_[length] != 0) {
        ++length;
    }
    name.clear();
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t u = units_[i];
        if (IsHighSurrogate(u) && i + 1 < length && IsLowSurrogate(units_[i + 1])) {
            AppendNameCharacter(name, 0x10000 + ((u - 0xD800) << 10) + (units_[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendNameCharacter(name, u);  // an unpaired surrogate becomes U+FFFD
        }
    }
    return name.empty() ? Match::None : Match::Good;
}

}  // namespace pelidor::fat
