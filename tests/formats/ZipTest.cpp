// Zip-wrapped images: a zip that Python's zipfile makes of an image of any format is that
// image; what we write, zipfile reads back as one STEM.img member of the bare sectors with the
// description as the comment; and every zip that is not one image (empty, several files, a zip
// in a zip, a bomb, no image inside, damaged) is refused with a message that says so.
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"
#include "formats/pld/PldFormat.h"
#include "formats/zip/ZipFormat.h"

#include "Td0Writer.h"

#include "support/MessageTexts.h"
#include "support/Skips.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelidor::formats {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pelidor::test::ReadAll;
using pelidor::test::RunCommand;
using pelidor::test::TempDir;
using pelidor::test::TextsOf;
using pelidor::test::WriteAll;

Bytes Pattern(const MediaEntry& m) {
    Bytes b(m.Bytes());
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>((i / kSectorSize) % 5 == 0 ? 0 : i * 7 + i / 509);
    }
    return b;
}

Bytes Encoded(const ImageFormat& format, const DiskImage& disk) {
    EncodedImage encoded;
    std::string why;
    EXPECT_TRUE(format.Encode(disk, {}, encoded, why)) << why;
    Bytes out;
    for (const auto& part : encoded.parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Runs Python's zipfile: `script` sees `d`, the folder.
int Python(const TempDir& dir, const std::string& script) {
    const fs::path file = dir / "make.py";
    const std::string text = "import zipfile, sys\nd = sys.argv[1]\n" + script + "\n";
    WriteAll(file, Bytes(text.begin(), text.end()));
    return RunCommand("python3 " + file.string() + " " + dir.path().string());
}

class ZipFormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pelidor::test::HaveProgram("python3")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("python3 (its zipfile makes and reads the zips)");
        }
    }
    TempDir dir_;
};

TEST_F(ZipFormatTest, AZipOfOneImageOfAnyFormatIsThatImage) {
    const MediaEntry& m = DefaultMedia();
    auto disk = DiskImage::FromSectors(m, Pattern(m));
    ASSERT_TRUE(disk);
    disk->SetDescription("Disk 4\r\nCaf\xE9");
    test::Td0Options advanced;
    advanced.advanced = true;
    struct Row {
        const char* member;
        Bytes bytes;
        bool keepsDescription;
    };
    const Row rows[] = {
        {"GAMES.PLD", Encoded(PldFormat(), *disk), true},
        {"games.imd", Encoded(ImdFormat(), *disk), true},
        {"sub/games.img", Bytes(disk->Bytes().begin(), disk->Bytes().end()), false},
        {"games.td0", test::WriteTd0(*disk, advanced), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.member);
        WriteAll(dir_ / "member", row.bytes);
        ASSERT_EQ(Python(dir_, std::string("z = zipfile.ZipFile(d + '/in.zip', 'w', "
                                           "zipfile.ZIP_DEFLATED)\n"
                                           "z.writestr('sub/', '')\n"
                                           "z.write(d + '/member', '") +
                                   row.member + "')\nz.comment = b'from the zip'\nz.close()"),
                  0);
        const ReadResult r = ReadImageFile(dir_ / "in.zip", nullptr);
        ASSERT_TRUE(r.disk) << r.messages.front().text;
        EXPECT_TRUE(std::ranges::equal(r.disk->Bytes(), disk->Bytes()));
        EXPECT_EQ(r.disk->Description(), row.keepsDescription
                                             ? disk->Description()
                                             : std::optional<std::string>("from the zip"));
    }
}

TEST_F(ZipFormatTest, WritesOneMemberOfBareSectorsWithTheDescriptionAsComment) {
    for (const MediaEntry& m : KnownMedia()) {
        SCOPED_TRACE(m.MediaName);
        auto disk = DiskImage::FromSectors(m, Pattern(m));
        ASSERT_TRUE(disk);
        disk->SetDescription("Caf\xE9 box 7");
        const fs::path out = dir_ / "Box 7.imz";
        const WriteResult w = ZipFormat().Write(*disk, out, {});
        ASSERT_TRUE(w.ok) << w.message;
        ASSERT_EQ(Python(dir_,
                         "z = zipfile.ZipFile(d + '/Box 7.imz')\n"
                         "assert z.testzip() is None\n"
                         "assert [i.filename for i in z.infolist()] == ['Box 7.img']\n"
                         "assert z.comment.decode('utf-8') == 'Caf\\u00e9 box 7'\n"
                         "open(d + '/out.img', 'wb').write(z.read('Box 7.img'))"),
                  0);
        EXPECT_EQ(ReadAll(dir_ / "out.img"), Pattern(m));
        const ReadResult back = ReadImageFile(out, nullptr);
        ASSERT_TRUE(back.disk);
        EXPECT_EQ(*back.disk, *disk);
    }
}

TEST_F(ZipFormatTest, RefusesEveryZipThatIsNotOneImage) {
    const std::string in = (dir_ / "in.zip").string();
    struct Row {
        const char* name;
        std::string script;
        std::string message;  // IN stands for the zip's path
    };
    const std::string open = "z = zipfile.ZipFile(d + '/in.zip', 'w', zipfile.ZIP_DEFLATED)\n";
    const Row rows[] = {
        {"empty", open + "z.close()", "IN holds no file."},
        {"only folders", open + "z.writestr('a/', '')\nz.close()", "IN holds no file."},
        {"two images",
         open + "z.writestr('A.IMG', bytes(1474560))\nz.writestr('b/B.IMG', bytes(737280))\n"
                "z.close()",
         "IN holds 2 files (A.IMG, b/B.IMG): only a zip of one image is read."},
        {"a zip in a zip",
         "i = zipfile.ZipFile(d + '/inner.zip', 'w')\ni.writestr('x.img', bytes(1474560))\n"
         "i.close()\n" +
             open + "z.write(d + '/inner.zip', 'inner.zip')\nz.close()",
         "IN:inner.zip is a zip inside a zip, which is not read."},
        {"a bomb", open + "z.writestr('bomb.img', bytes(64 << 20))\nz.close()", "BOMB"},
        {"notes", open + "z.writestr('notes.txt', b'not a disk')\nz.close()", "NOFORMAT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Python(dir_, row.script), 0);
        const ReadResult r = ReadImageFile(in, nullptr);
        ASSERT_FALSE(r.disk);
        std::string expected = row.message;
        if (expected == "NOFORMAT") {
            expected = NoFormatMessage(in + ":notes.txt", 10);
        } else if (expected == "BOMB") {
            ASSERT_EQ(r.messages.size(), 1u);
            EXPECT_EQ(r.messages.front().text.rfind(
                          in + ": bomb.img inflates to more than any floppy image (", 0),
                      0u)
                << r.messages.front().text;
            continue;
        } else {
            expected.replace(0, 2, in);
        }
        EXPECT_EQ(TextsOf(r.messages), std::vector<std::string>{expected});
    }
    // A damaged zip: its signature, then nothing a zip reader can use.
    WriteAll(dir_ / "bad.zip", {'P', 'K', 3, 4, 1, 2, 3});
    const ReadResult bad = ReadImageFile(dir_ / "bad.zip", nullptr);
    ASSERT_FALSE(bad.disk);
    EXPECT_EQ(bad.messages.front().text.rfind(
                  (dir_ / "bad.zip").string() + " is not a zip file that can be read: ", 0),
              0u)
        << bad.messages.front().text;
}

}  // namespace
}  // namespace pelidor::formats
