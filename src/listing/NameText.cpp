#include "NameText.h"

#include "image/Windows1252.h"

namespace pelidor {
namespace {

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

void AppendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xD800 && cp <= 0xDFFF) ||
        cp > 0x10FFFF) {
        cp = kReplacementCharacter;
    }
    AppendUtf8(out, cp);
}

void AppendWindows1252(std::string& out, std::uint8_t byte) {
    // The five undefined bytes come back as C1 control characters, shown as the replacement
    // character like every other control character.
    AppendCodePoint(out, Windows1252Character(byte));
}

void AppendUtf16(std::string& out, std::span<const char16_t> units) {
    out.reserve(out.size() + units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);  // printable ASCII, as most names are
        } else if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendCodePoint(out, u);  // an unpaired surrogate becomes the replacement character
        }
    }
}

void AppendUtf8Name(std::string& out, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(name[i]);
        if (byte == 0xC2 && i + 1 < name.size() && static_cast<std::uint8_t>(name[i + 1]) >= 0x80 &&
            static_cast<std::uint8_t>(name[i + 1]) <= 0x9F) {
            AppendCodePoint(out, kReplacementCharacter);  // a C1 control character
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendCodePoint(out, kReplacementCharacter);
        } else {
            out += static_cast<char>(byte);
        }
    }
}

}  // namespace pelidor
