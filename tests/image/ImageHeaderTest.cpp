/*
 * Checks the 22-byte image header in both directions, from a medium to bytes and back, along with
 * the lookups that find a medium by code or size. The layout is pinned once against literal bytes,
 * after which each entry of MediaTable makes the round trip. ParseHeader is only held to the
 * length of its input; whether the name is a known one is a separate question, put to
 * MediaNameIsKnown.
 */
#include "image/ImageHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelidor {
namespace {

TEST(ImageHeader, SavedHeaderOfA144DiskIsTheDocumentedBytes) {
    // The sector count comes first, low byte first: 0x40, 0x0B is 0x0B40 = 2880. The 15 characters
    // of the name are padded with zeros to 17, and the last zero is the compressed flag.
    const std::vector<std::uint8_t> expected = {0x40, 0x0B, 0x01, 0x01, '1',  '.', '4', '4',
                                                'M',  'B',  ' ',  '3',  '.',  '5', ' ', 'D',
                                                'i',  's',  'k',  0x00, 0x00, 0x00};
    const auto bytes = SerializeHeader(HeaderForMedia(MediaTable[0]));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);

    const auto parsed = ParseHeader(expected);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->SectorCount, 2880);
    EXPECT_EQ(parsed->SectorsPerCluster, 1);
    EXPECT_EQ(parsed->MediaCode, 1);
    EXPECT_EQ(parsed->MediaNameText(), "1.44MB 3.5 Disk");
    EXPECT_EQ(parsed->CompressedFlag, 0);
}

TEST(ImageHeader, EveryMediumRoundTripsThroughTheBytes) {
    for (const auto& m : MediaTable) {
        const TImageHeader h = HeaderForMedia(m);
        const auto bytes = SerializeHeader(h);
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), m.SectorCount) << m.MediaName;
        // An empty optional never equals a header, so this also fails if parsing is refused.
        EXPECT_EQ(ParseHeader(bytes), h) << m.MediaName;
        // Compares addresses: the lookups must return the table's own entry, not an equal one.
        // This also requires sizes and codes to be unique within the table.
        EXPECT_EQ(MediaByByteSize(m.Bytes()), &m);
        EXPECT_EQ(MediaByCode(m.MediaCode), &m);
    }
    EXPECT_EQ(MediaByCode(0), nullptr);
    EXPECT_EQ(MediaByCode(11), nullptr);
    // One sector more than the 1.44 MB size; the size must match exactly, with no rounding to the
    // nearest medium.
    EXPECT_EQ(MediaByByteSize(1474560 + 512), nullptr);
}

TEST(ImageHeader, FewerThan22BytesHaveNoHeader) {
    const std::vector<std::uint8_t> bytes(21, 0);
    EXPECT_FALSE(ParseHeader(bytes).has_value());
}

TEST(ImageHeader, NameFieldWithoutZeroByteGivesAll17Characters) {
    // All 22 bytes are 'x', including the flag right after the name, so a reader that searched for
    // a zero beyond the field would return more than 17 characters.
    std::vector<std::uint8_t> bytes(22, 'x');
    const auto h = ParseHeader(bytes);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->MediaNameText(), std::string(17, 'x'));
    EXPECT_FALSE(MediaNameIsKnown(h->MediaNameText()));
}

struct NameCase {
    const char* label;
    // A std::string rather than a C string, so the embeddedZero case keeps its zero as a 16th
    // character and must not match the 15-character name.
    std::string name;
    bool known;
};
// Test names show the case's name, not the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class MediaNameIsKnownTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MediaNameIsKnownTest, MatchesOnlyTheFourNamesExactly) {
    EXPECT_EQ(MediaNameIsKnown(GetParam().name), GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MediaNameIsKnownTest,
    ::testing::Values(NameCase{"m144", "1.44MB 3.5 Disk", true},
                      NameCase{"m12", "1.2MB 5.25 Disk", true},
                      NameCase{"m720", "720KB 3.5 Disk", true},
                      NameCase{"m360", "360KB 5.25 Disk", true},
                      NameCase{"lowerCaseMb", "1.44mb 3.5 Disk", false},
                      NameCase{"trailingBlank", "1.44MB 3.5 Disk ", false},
                      NameCase{"leadingBlank", " 1.44MB 3.5 Disk", false},
                      NameCase{"doubleBlank", "720KB  3.5 Disk", false},
                      NameCase{"seventeenBytesNoZero", "1.44MB 3.5 Disk12", false},
                      NameCase{"prefixOnly", "1.44MB 3.5", false},
                      NameCase{"embeddedZero", std::string("1.44MB 3.5 Disk\0", 16), false},
                      NameCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pelidor
