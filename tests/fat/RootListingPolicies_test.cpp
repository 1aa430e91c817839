// The image listing and the drive listing over the same root directory bytes: one row per
// way in which the two views differ (and a row where they agree), each with the lines a user
// sees in either view.
#include "fat/RootListing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelidor::fat {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Short(const char (&name11)[12], std::uint8_t attributes = 0x20, std::uint8_t flags = 0) {
    Bytes e(32, 0);
    std::copy(name11, name11 + 11, e.begin());
    e[11] = attributes;
    e[12] = flags;
    return e;
}

std::uint8_t SumOf(const Bytes& shortEntry) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
    }
    return sum;
}

// One slot holding all of `name` (at most 12 units), ended by 0x0000 and padded with 0xFFFF.
Bytes Slot(std::u16string_view name, std::uint8_t checksum, std::uint8_t attributes = 0x0F) {
    static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    Bytes e(32, 0);
    e[0] = 0x41;
    e[11] = attributes;
    e[13] = checksum;
    for (std::size_t k = 0; k < 13; ++k) {
        const char16_t u = k < name.size() ? name[k] : (k == name.size() ? 0 : 0xFFFF);
        e[kAt[k]] = static_cast<std::uint8_t>(u);
        e[kAt[k] + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return e;
}

Bytes Join(std::initializer_list<Bytes> entries) {
    Bytes out;
    for (const auto& e : entries) {
        out.insert(out.end(), e.begin(), e.end());
    }
    out.resize(out.size() + 32, 0);  // the end marker
    return out;
}

std::vector<std::string> Lines(const Bytes& dir, ListingPolicy policy) {
    std::vector<std::string> lines;
    for (const DirEntry& e : ListRootEntries(dir, policy).entries) {
        lines.push_back(ListLine(e.name, e.attributes, policy));
    }
    return lines;
}

struct Row {
    const char* name;
    Bytes directory;
    std::vector<std::string> image;
    std::vector<std::string> drive;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Bytes kFile = Short("FILE    TXT");

std::vector<Row> Rows() {
    return {
        {"SameWhereNothingDiffers",
         Join({Slot(u"Letter.doc", SumOf(Short("LETTER  DOC"))), Short("LETTER  DOC"), kFile}),
         {"Letter.doc", "FILE.TXT"},
         {"Letter.doc", "FILE.TXT"}},
        // A stale long name (its checksum is another name's): the image view shows it for
        // the file that follows, the drive view the file's own short name.
        {"LongNameChecksum",
         Join({Slot(u"Old name.txt", SumOf(Short("OLDNAM~1TXT"))), kFile}),
         {"Old name.txt"},
         {"FILE.TXT"}},
        // A slot with a reserved high attribute bit: a slot only to the drive view; the image
        // view takes it for a volume label and skips it.
        {"SlotAttributeHighBits",
         Join({Slot(u"Masked.txt", SumOf(Short("MASKED  TXT")), 0x4F), Short("MASKED  TXT")}),
         {"MASKED.TXT"},
         {"Masked.txt"}},
        {"CodePage", Join({Short("\x80\x9C\xE9     TXT")}), {"€œé.TXT"}, {"Ç£\u0398.TXT"}},
        {"InnerBlank", Join({Short("AB CD   TXT")}), {"ABCD.TXT"}, {"AB CD.TXT"}},
        {"ExtensionAfterABlank", Join({Short("NOTES    TX")}), {"NOTES"}, {"NOTES. TX"}},
        {"CaseFlags", Join({Short("LOWER   TXT", 0x20, 0x18)}), {"LOWER.TXT"}, {"lower.txt"}},
        {"FolderSuffix", Join({Short("DOCS       ", 0x10)}), {"DOCS   <DIR>"}, {"DOCS   <Dir>"}},
        {"FolderWithMoreBits", Join({Short("ARCH       ", 0x30)}), {"ARCH   <DIR>"}, {"ARCH"}},
        {"DotEntries", Join({Short(".          ", 0x10), kFile}), {"FILE.TXT"},
         {".   <Dir>", "FILE.TXT"}},
        // A control character reaches neither view's line.
        {"ControlCharacter", Join({Short("A\x1B" "B     TXT")}), {"A\uFFFDB.TXT"},
         {"A\uFFFDB.TXT"}},
    };
}

class RootListingPolicies : public ::testing::TestWithParam<Row> {};

TEST_P(RootListingPolicies, EachViewKeepsItsLines) {
    const Row& row = GetParam();
    EXPECT_EQ(Lines(row.directory, ListingPolicy::Image), row.image);
    EXPECT_EQ(Lines(row.directory, ListingPolicy::Drive), row.drive);
}

INSTANTIATE_TEST_SUITE_P(Differences, RootListingPolicies, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The drive view keeps a control character in the name (as a system's file search reports
// it) and replaces it only in the line; the image view's name is already clean.
TEST(RootListingPolicies, DriveNamesKeepControlsUntilTheLine) {
    const Bytes dir = Join({Short("A\x1B" "B     TXT")});
    EXPECT_EQ(ListRootEntries(dir, ListingPolicy::Drive).entries.at(0).name, "A\x1B" "B.TXT");
    EXPECT_EQ(ListRootEntries(dir, ListingPolicy::Image).entries.at(0).name, "A\uFFFDB.TXT");
}

}  // namespace
}  // namespace pelidor::fat
