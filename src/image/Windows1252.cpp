#include "image/Windows1252.h"

#include <cstdint>

namespace pelidor {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

long DecodeUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return -1;
    }
    if (i + length > text.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        const std::uint8_t next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += length;
    return static_cast<long>(cp);
}

namespace {

// The Windows-1252 byte for a character; -1 when the code page has none.
int Windows1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<int>(cp);
    }
    for (int b = 0x80; b <= 0x9F; ++b) {
        if (Windows1252Character(static_cast<unsigned char>(b)) == cp) {
            return b;
        }
    }
    return -1;
}

}  // namespace

char16_t Windows1252Character(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        const char16_t mapped = kWindows1252High[byte - 0x80];
        return mapped != 0 ? mapped : static_cast<char16_t>(byte);
    }
    return byte;  // ASCII and Latin-1 coincide with Windows-1252 here
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        AppendUtf8(out, Windows1252Character(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<std::string> Utf8ToWindows1252Exact(std::string_view utf8,
                                                  Windows1252Refusal* refusal) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const long cp = DecodeUtf8(utf8, i);
        const int b = cp < 0 ? -1 : Windows1252Byte(static_cast<char32_t>(cp));
        if (b < 0) {
            if (refusal != nullptr) {
                refusal->Malformed = cp < 0;
                refusal->Offset = start;
                refusal->Character = cp < 0 ? 0 : static_cast<char32_t>(cp);
            }
            return std::nullopt;
        }
        out += static_cast<char>(b);
    }
    return out;
}

std::string Windows1252RefusalText(std::string_view utf8, const Windows1252Refusal& refusal) {
    static const char* hex = "0123456789ABCDEF";
    if (refusal.Malformed) {
        const auto byte = refusal.Offset < utf8.size()
                              ? static_cast<unsigned char>(utf8[refusal.Offset])
                              : 0;
        return std::string("The text is not valid UTF-8 (byte 0x") + hex[byte >> 4] +
               hex[byte & 0xF] + " at offset " + std::to_string(refusal.Offset) + ").";
    }
    std::string code;
    for (char32_t v = refusal.Character; v != 0 || code.size() < 4; v >>= 4) {
        code.insert(code.begin(), hex[v & 0xF]);
    }
    std::string text = "The text holds the character U+" + code;
    // The character itself only when it is a printable one; it was valid UTF-8, so it can be
    // shown as it came.
    const char32_t c = refusal.Character;
    if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) ||
          (c >= 0x2066 && c <= 0x2069))) {
        text += " (";
        AppendUtf8(text, c);
        text += ")";
    }
    return text + ", which Windows-1252 cannot hold.";
}

std::string Utf8ToWindows1252(std::string_view utf8, bool* lossy) {
    std::string out;
    out.reserve(utf8.size());
    bool lost = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const long cp = DecodeUtf8(utf8, i);
        const int b = cp < 0 ? -1 : Windows1252Byte(static_cast<char32_t>(cp));
        if (b < 0) {
            out += '?';
            lost = true;
        } else {
            out += static_cast<char>(b);
        }
    }
    if (lossy != nullptr) {
        *lossy = lost;
    }
    return out;
}

}  // namespace pelidor
