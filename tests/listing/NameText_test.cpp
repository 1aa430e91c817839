// Windows-1252 and UTF-16 to UTF-8, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "listing/NameText.h"

namespace pelidor::test {
namespace {

TEST(NameText, Windows1252EveryByte) {
    // The high half of the code page, checked against its published table at a few points
    // that differ from Latin-1 and at the five undefined bytes.
    struct Row {
        std::uint8_t byte;
        const char* utf8;
    } rows[] = {
        {0x41, "A"},      {0x80, "€"},      {0x81, "\uFFFD"}, {0x8A, "Š"},
        {0x8D, "\uFFFD"}, {0x8F, "\uFFFD"}, {0x90, "\uFFFD"}, {0x91, "‘"},
        {0x99, "™"},      {0x9D, "\uFFFD"}, {0x9F, "Ÿ"},      {0xA0, "\u00A0"},
        {0xE5, "å"},      {0xFF, "ÿ"},      {0x1B, "\uFFFD"}, {0x7F, "\uFFFD"},
    };
    for (const auto& row : rows) {
        std::string out;
        AppendWindows1252(out, row.byte);
        EXPECT_EQ(out, row.utf8) << "byte " << int{row.byte};
    }
    // Every byte gives exactly one character of valid UTF-8.
    for (int b = 0; b < 256; ++b) {
        std::string out;
        AppendWindows1252(out, static_cast<std::uint8_t>(b));
        ASSERT_FALSE(out.empty());
        const auto lead = static_cast<std::uint8_t>(out[0]);
        const std::size_t expected = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        EXPECT_EQ(out.size(), expected) << "byte " << b;
    }
}

TEST(NameText, Utf16Decoding) {
    struct Row {
        std::u16string units;
        const char* utf8;
    } rows[] = {
        {u"Ādam", "Ādam"},
        {u"\U0001F600", "😀"},
        {std::u16string(1, char16_t(0xDC00)) + u"x", "\uFFFDx"},  // low surrogate first
        {std::u16string(1, char16_t(0xD800)), "\uFFFD"},          // high surrogate at the end
        {u"\u0085", "\uFFFD"},                                    // C1 control
        {u"\uFFFF", "\uFFFF"},
    };
    for (const auto& row : rows) {
        std::string out;
        AppendUtf16(out, row.units);
        EXPECT_EQ(out, row.utf8);
    }
}

}  // namespace
}  // namespace pelidor::test
