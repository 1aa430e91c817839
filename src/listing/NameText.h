// Turning the bytes of directory entries into the UTF-8 text of a list line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelidor {

// The character shown in place of a byte or code unit that has no printable character:
// control characters (so a damaged name can neither break a list line in two nor reach a
// terminal as an escape sequence), the five bytes that Windows-1252 leaves undefined, and
// unpaired UTF-16 surrogates.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the UTF-8 form of one code point; control characters (U+0000-U+001F, U+007F-U+009F),
// surrogates and values above U+10FFFF are appended as the replacement character.
void AppendCodePoint(std::string& out, char32_t codePoint);

// Appends one byte read as a Windows-1252 character.
void AppendWindows1252(std::string& out, std::uint8_t byte);

// Appends UTF-16 code units, pairing surrogates; every unit given is part of the text (the
// caller has already stopped at a terminating zero).
void AppendUtf16(std::string& out, std::span<const char16_t> units);

// Appends UTF-8 text, each control character (C0, DEL, C1) replaced by the replacement
// character; other bytes are copied as they are.
void AppendUtf8Name(std::string& out, std::string_view name);

}  // namespace pelidor
