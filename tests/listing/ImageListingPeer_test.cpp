// The image listing against an independent peer: FAT12 disks made by mkfs.fat and mtools,
// listed by `mdir -a -b` (bare names in directory order).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FatTools.h"
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"
#include "listing/ImageListing.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

using Kind = ScriptedPort::Kind;

// mdir shows a short name in lower case when byte 12 of its entry says so; the listing does
// not read that byte, so names are compared with ASCII letters folded.
std::vector<std::string> FoldAscii(std::vector<std::string> lines) {
    for (auto& s : lines) {
        for (char& c : s) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }
    return lines;
}

// An image file around the bare sectors of a disk.
std::vector<std::uint8_t> AsImageFile(const MediaEntry& media,
                                      const std::vector<std::uint8_t>& img) {
    const auto head = SerializeHeader(HeaderForMedia(media));
    std::vector<std::uint8_t> bytes(head.size() + img.size());
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(img.begin(), img.end(), bytes.begin() + head.size());
    return bytes;
}

class PeerListing : public ::testing::TestWithParam<int> {};

TEST_P(PeerListing, SameNamesInSameOrderAsMdir) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    const MediaEntry& media = MediaTable[GetParam()];
    TempDir dir;
    const std::string img = (dir / "disk.img").string();
    ASSERT_TRUE(MakePeerDisk(media, img));
    const auto peer = MdirLines(img, "   <DIR>");
    ASSERT_EQ(peer.size(), kPeerDiskEntries) << "mdir output not understood";

    ScriptedPort port;
    ASSERT_TRUE(ListImageBytes(AsImageFile(media, ReadAll(img)), port));
    const auto lines = port.TextsOf(Kind::ListLine);
    EXPECT_EQ(FoldAscii(lines), FoldAscii(peer));
    // Long names are compared exactly.
    for (const char* name : {"Привет мир.doc", "Αλφάβητο.txt", "My Folder   <DIR>"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), name), lines.end()) << name;
    }
    // The window's listing of a file takes the disk in any format: the bare sectors, and an
    // ImageDisk file of them, list as the image file does.
    const auto disk = formats::ReadImageFile(img, nullptr).disk;
    ASSERT_TRUE(disk);
    const std::string imd = (dir / "disk.imd").string();
    ASSERT_TRUE(formats::ImdFormat().Write(*disk, imd, {}).ok);
    for (const std::string& file : {img, imd}) {
        SCOPED_TRACE(file);
        ScriptedPort other;
        ASSERT_TRUE(ListImageDirectory(file, other));
        EXPECT_EQ(other.TextsOf(Kind::ListLine), lines);
    }
}

std::string MediaLabel(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"M144", "M12", "M720", "M360"};
    return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(Media, PeerListing, ::testing::Values(0, 1, 2, 3), MediaLabel);

// A 720 KB root directory filled to its last entry by mtools: no end marker anywhere.
TEST(PeerListingFull, FullRootDirectory) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    const MediaEntry& media = MediaTable[2];
    TempDir dir;
    for (int i = 0; i < 112; ++i) {
        WriteAll(dir / ("F" + std::to_string(i) + ".TXT"), {'x'});
    }
    ASSERT_TRUE(RunTool("cd " + Quote(dir.path().string()) +
                        " && mkfs.fat --invariant -C disk.img 720 >/dev/null" +
                        " && mcopy -i disk.img F*.TXT ::/"));
    const std::string img = (dir / "disk.img").string();
    const auto peer = MdirLines(img, "   <DIR>");
    ASSERT_EQ(peer.size(), 112u);
    const auto bytes = ReadAll(img);
    ASSERT_NE(bytes[3584 + 111 * 32], 0) << "the last root directory slot should be in use";

    ScriptedPort port;
    ASSERT_TRUE(ListImageBytes(AsImageFile(media, bytes), port));
    EXPECT_EQ(FoldAscii(port.TextsOf(Kind::ListLine)), FoldAscii(peer));
}

}  // namespace
}  // namespace pelidor::test
