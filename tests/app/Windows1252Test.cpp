#include <gtest/gtest.h>

#include <string>

#include "image/Windows1252.h"

namespace pelidor {
namespace {

struct Row {
    const char* name;
    std::string bytes;  // Windows-1252
    std::string utf8;
};

// Every kind of byte: ASCII, line breaks, the 0x80-0x9F block (defined and undefined),
// Latin-1, and a zero byte.
const Row kRows[] = {
    {"ascii", "Disk 1", "Disk 1"},
    {"line breaks kept", "a\r\nb\rc\nd", "a\r\nb\rc\nd"},
    {"euro", "\x80", "\u20AC"},
    {"quotes and dashes", "\x91\x92\x93\x94\x96\x97", "\u2018\u2019\u201C\u201D\u2013\u2014"},
    {"caron letters", "\x8A\x9A\x8E\x9E\x9F", "\u0160\u0161\u017D\u017E\u0178"},
    {"undefined bytes", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
    {"latin-1", "caf\xE9 \xA0\xFF", "caf\u00E9 \u00A0\u00FF"},
    {"control and zero", std::string("\x1B\x00\x7F", 3), std::string("\x1B\x00\x7F", 3)},
};

TEST(Windows1252, ConvertsEveryByteBothWays) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Windows1252ToUtf8(row.bytes), row.utf8);
        bool lossy = true;
        EXPECT_EQ(Utf8ToWindows1252(row.utf8, &lossy), row.bytes);
        EXPECT_FALSE(lossy);
    }
}

TEST(Windows1252, AllBytesRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    bool lossy = true;
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all), &lossy), all);
    EXPECT_FALSE(lossy);
}

TEST(Windows1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    struct Lossy {
        const char* name;
        std::string utf8;
        std::string bytes;
    };
    const Lossy rows[] = {
        {"greek", "\u03A9mega", "?mega"},
        {"cjk", "\u65E5\u672C", "??"},
        {"astral", "x\U0001F600y", "x?y"},
        {"truncated sequence", "ab\xC3", "ab?"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"lone continuation", "\x80z", "?z"},
        {"encoded surrogate", "\xED\xA0\x80", "???"},
    };
    for (const Lossy& row : rows) {
        SCOPED_TRACE(row.name);
        bool lossy = false;
        EXPECT_EQ(Utf8ToWindows1252(row.utf8, &lossy), row.bytes);
        EXPECT_TRUE(lossy);
    }
    EXPECT_EQ(Utf8ToWindows1252("\u03A9", nullptr), "?");
}

TEST(Windows1252, ExactConversionNamesWhatItRefuses) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Utf8ToWindows1252Exact(row.utf8, nullptr), row.bytes);
    }
    struct Refused {
        const char* name;
        std::string utf8;
        std::size_t offset;
        std::string text;
    };
    const Refused rows[] = {
        {"greek", "ab\u03A9c", 2,
         "The text holds the character U+03A9 (\u03A9), which Windows-1252 cannot hold."},
        {"astral", "\U0001F600", 0,
         "The text holds the character U+1F600 (\U0001F600), which Windows-1252 cannot hold."},
        // A C1 control the code page lacks is named by its number only, never sent as itself.
        {"C1 control", "x\xC2\x85", 1,
         "The text holds the character U+0085, which Windows-1252 cannot hold."},
        {"truncated sequence", "ab\xC3", 2, "The text is not valid UTF-8 (byte 0xC3 at offset 2)."},
        {"overlong slash", "\xC0\xAF", 0, "The text is not valid UTF-8 (byte 0xC0 at offset 0)."},
        {"encoded surrogate", "z\xED\xA0\x80", 1,
         "The text is not valid UTF-8 (byte 0xED at offset 1)."},
    };
    for (const Refused& row : rows) {
        SCOPED_TRACE(row.name);
        Windows1252Refusal refusal;
        EXPECT_EQ(Utf8ToWindows1252Exact(row.utf8, &refusal), std::nullopt);
        EXPECT_EQ(refusal.Offset, row.offset);
        EXPECT_EQ(Windows1252RefusalText(row.utf8, refusal), row.text);
    }
}

}  // namespace
}  // namespace pelidor
