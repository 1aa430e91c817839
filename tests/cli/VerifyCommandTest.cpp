// pelidor-cli verify and restore --verify on virtual drives (floppy image files made by
// mkfs.fat and mcopy): what a changed disk is reported as, and that a verify writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "CliRunner.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

using test::RunCli;

class VerifyCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("mcopy")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        }
        drive = MakeFloppy("drive.img", 1440);
        const auto file = dir / "Report 1993.txt";
        test::WriteAll(file, std::vector<std::uint8_t>(3000, 'r'));
        ASSERT_EQ(test::RunCommand("mcopy -i '" + drive.string() + "' '" + file.string() + "' ::/"),
                  0);
        image = dir / "disk.pld";
        const auto saved = RunCli({"save", drive.string(), image.string()});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
    }

    std::filesystem::path MakeFloppy(const std::string& name, int kilobytes) {
        const auto path = dir / name;
        EXPECT_EQ(test::RunCommand("mkfs.fat -C '" + path.string() + "' " +
                                   std::to_string(kilobytes) + " >/dev/null"),
                  0);
        return path;
    }

    // Changes one byte of sector `sector` of the drive file.
    void Spoil(std::uint32_t sector) {
        auto bytes = test::ReadAll(drive);
        bytes[sector * 512 + 3] ^= 0x55;
        test::WriteAll(drive, bytes);
    }

    test::TempDir dir;
    std::filesystem::path drive;
    std::filesystem::path image;
};

TEST_F(VerifyCommand, ASameDiskIsSame) {
    const auto r = RunCli({"verify", image.string(), drive.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "same\n");
}

// mcopy puts the file at the first data sector (33); sector 0 is the boot sector.
TEST_F(VerifyCommand, ChangedSectorsAreListedWithWhatTheyHold) {
    Spoil(33);
    Spoil(0);
    const auto before = test::ReadAll(drive);
    const auto r = RunCli({"verify", image.string(), drive.string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out,
              "2 sectors differ (0 of them unreadable)\n"
              "sector 0 (cylinder 0, head 0, sector 1)\n"
              "sector 33 (cylinder 0, head 1, sector 16)\n"
              "what they hold:\n"
              "  sector 0: boot sector\n"
              "  sector 33: file /Report 1993.txt, bytes 0-511\n");
    EXPECT_EQ(test::ReadAll(drive), before) << "a verify writes nothing";

    const auto json = RunCli({"verify", image.string(), drive.string(), "--json"});
    EXPECT_EQ(json.exitCode, 1);
    for (const char* part :
         {"\"same\": false", "\"differing\": 2", "\"unreadable\": 0",
          "{\"sector\": 33, \"cylinder\": 0, \"head\": 1, \"sector-in-track\": 16, "
          "\"unreadable\": false}",
          // Each run of sectors is an object a script reads without parsing the sentence.
          "\"files\": [{\"kind\": \"boot-sector\", \"path\": null, \"first-byte\": null, "
          "\"last-byte\": null, \"first-sector\": 0, \"last-sector\": 0, \"sectors\": 1, "
          "\"text\": \"sector 0: boot sector\"}, {\"kind\": \"file\", \"path\": "
          "\"/Report 1993.txt\", \"first-byte\": 0, \"last-byte\": 511, \"first-sector\": 33, "
          "\"last-sector\": 33, \"sectors\": 1, \"text\": \"sector 33: file /Report 1993.txt, "
          "bytes 0-511\"}], \"file-system-note\": null}"}) {
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    }
}

// A disk whose boot sector is gone still has its size: it is compared, not refused.
TEST_F(VerifyCommand, ADiskWithoutABootSectorIsComparedByItsSize) {
    auto bytes = test::ReadAll(drive);
    std::fill_n(bytes.begin(), 512, 0xF6);
    test::WriteAll(drive, bytes);
    const auto r = RunCli({"verify", image.string(), drive.string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.rfind("1 sectors differ (0 of them unreadable)\n"
                          "sector 0 (cylinder 0, head 0, sector 1)\n",
                          0),
              0u)
        << r.out;
}

TEST_F(VerifyCommand, RefusalsSayWhy) {
    const auto small = MakeFloppy("small.img", 720);
    const auto notes = dir / "notes.txt";
    test::WriteAll(notes, {'n', 'o', 't', 'e', 's', '\n'});
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {"another medium", {"verify", image.string(), small.string()},
         "Target disk is not the same format as image file."},
        {"not an image", {"verify", notes.string(), drive.string()},
         "This file does not appear to be a correct image file."},
        {"what was looked for", {"verify", notes.string(), drive.string()},
         notes.string() + " is none of the image formats (6 bytes): "},
        {"no drive", {"verify", image.string(), (dir / "none.img").string()}, "does not exist"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = RunCli(row.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Bare sectors are an image too: a floppy image file compared with itself is the same.
TEST_F(VerifyCommand, ComparesWithBareSectors) {
    const auto r = RunCli({"verify", drive.string(), drive.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "same\n");
}

TEST_F(VerifyCommand, RestoreVerifyReadsTheDiskBack) {
    const auto target = MakeFloppy("target.img", 1440);
    const auto r = RunCli({"restore", image.string(), target.string(), "--yes", "--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0 sectors not written, 0 not the same when read back"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(test::ReadAll(target), test::ReadAll(drive));
}

}  // namespace
}  // namespace pelidor
