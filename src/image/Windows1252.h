// Windows-1252, the code page in which image files hold their descriptions (and in which FAT
// short names are shown), converted to and from UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelidor {

// The characters of bytes 0x80-0x9F. The five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) hold 0 here.
// clang-format off
inline constexpr std::array<char16_t, 32> kWindows1252High{{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
}};
// clang-format on

// The character of one Windows-1252 byte as Windows' MultiByteToWideChar gives it: every byte
// has one, and the five undefined bytes map to U+0081, U+008D, U+008F, U+0090 and U+009D.
char16_t Windows1252Character(unsigned char byte);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF; the caller has replaced
// anything it does not want written, surrogates included).
void AppendUtf8(std::string& out, char32_t cp);

// Decodes the UTF-8 sequence that starts at `text[i]` and moves `i` past it. -1 for a
// malformed sequence (an overlong form, a surrogate, a value above U+10FFFF, a stray or
// missing continuation byte); `i` has then moved past one byte only.
long DecodeUtf8(std::string_view text, std::size_t& i);

// UTF-8 for Windows-1252 bytes. Every byte gives exactly one character; CR, LF, other control
// characters and zero bytes are kept as they are.
std::string Windows1252ToUtf8(std::string_view bytes);

// Windows-1252 bytes for UTF-8 text. A character the code page cannot hold becomes '?', and so
// does every byte of a malformed UTF-8 sequence; `lossy` (when given) is set to whether that
// happened. Windows1252ToUtf8 followed by this gives back the bytes it started from.
std::string Utf8ToWindows1252(std::string_view utf8, bool* lossy);

// Why Utf8ToWindows1252Exact gave no bytes: the first place in the text that cannot be
// converted.
struct Windows1252Refusal {
    bool Malformed = false;  // the bytes there are no UTF-8 sequence
    std::size_t Offset = 0;  // byte offset of that place in the UTF-8 text
    char32_t Character = 0;  // when not Malformed: the character the code page lacks
};

// Windows-1252 bytes for UTF-8 text, with nothing lost: nullopt, and `refusal` filled when
// given, when the text is not valid UTF-8 or holds a character Windows-1252 cannot hold.
std::optional<std::string> Utf8ToWindows1252Exact(std::string_view utf8,
                                                  Windows1252Refusal* refusal);

// A sentence for the user naming the refused place: "The text holds the character U+03A9
// (Ω), which Windows-1252 cannot hold." or "The text is not valid UTF-8 (byte 0xC3 at
// offset 2)."
std::string Windows1252RefusalText(std::string_view utf8, const Windows1252Refusal& refusal);

}  // namespace pelidor
