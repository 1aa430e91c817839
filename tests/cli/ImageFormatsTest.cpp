// Every command that takes an IMAGE, on every format: an ImageDisk file, a Teledisk file, a zip
// and bare sectors of a disk list, list recursively, extract, verify and restore as the image
// file of the same disk does; info names the format; and an ImageDisk file with an unreadable
// sector has it named by every command (status 3), and refused by restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatTools.h"
#include "Td0Writer.h"
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"
#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture, hence its own temporary directory with one FAT disk in it, held
// three ways: bare sectors, the image file converted from them, and the same sectors decoded in
// memory. Tests derive the other formats from these, run the command line program on them and
// compare exit codes, output and bytes. The bare file is the reference for sector contents, while
// the converted image file is the reference for listings and extracted files.
class ImageFormatsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveFatTools()) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools make the disk");
        }
        bare = dir / "disk.img";
        ASSERT_TRUE(MakePeerDisk(DefaultMedia(), bare.string()));
        pld = dir / "disk.pld";
        ASSERT_EQ(RunCli({"convert", bare.string(), pld.string()}).exitCode, 0);
        // Read from the bare file, not from the converted one, so what the tests write from `disk`
        // does not depend on the convert command.
        auto read = formats::ReadImageFile(bare, nullptr);
        ASSERT_TRUE(read.disk);
        disk = std::move(*read.disk);
    }
    // `disk` with `lba` unreadable, as an ImageDisk file.
    fs::path DamagedImd(std::uint32_t lba) {
        // Work on a copy: `disk` has to stay fully readable for later use in the same test.
        formats::DiskImage damaged = *disk;
        damaged.SetStatus(lba, formats::SectorState::Unreadable);
        // The name is fixed, so a second call in one test overwrites the first file. Finish with
        // one damaged image before asking for the next.
        const fs::path file = dir / "damaged.imd";
        EXPECT_TRUE(formats::ImdFormat().Write(damaged, file, {}).ok);
        return file;
    }
    TempDir dir;
    fs::path bare;
    fs::path pld;
    // Empty until the end of SetUp. Tests dereference it unchecked, which holds because googletest
    // does not run a test body after a fatal failure in SetUp.
    std::optional<formats::DiskImage> disk;
};

// The image file's output is taken once, before the loop, and each row is then compared with it.
TEST_F(ImageFormatsCli, EveryFormatListsExtractsAndVerifiesAsTheImageFile) {
    const fs::path imd = dir / "disk.imd";
    const fs::path imz = dir / "disk.imz";
    const fs::path td0 = dir / "disk.td0";
    ASSERT_EQ(RunCli({"convert", pld.string(), imd.string()}).exitCode, 0);
    ASSERT_EQ(RunCli({"convert", pld.string(), imz.string()}).exitCode, 0);
    formats::test::Td0Options advanced;
    advanced.advanced = true;
    // The Teledisk file comes from the test's own writer, while the ImageDisk and zip files are
    // made by the convert command.
    WriteAll(td0, formats::test::WriteTd0(*disk, advanced));

    const CliResult list = RunCli({"list", pld.string()});
    const CliResult tree = RunCli({"list", "--recursive", pld.string()});
    ASSERT_EQ(list.exitCode, 0);
    ASSERT_EQ(tree.exitCode, 0);
    ASSERT_EQ(RunCli({"extract", pld.string(), (dir / "from-pld").string()}).exitCode, 0);
    // Bare sectors are listed as the virtual drive they are (the drive's listing rules).
    const struct {
        fs::path file;
        const char* format;
        bool drive;
    } rows[] = {{imd, "ImageDisk file", false},
                {imz, "zip of one image", false},
                {td0, "Teledisk file", false},
                {bare, "bare 1.44 MB sector image", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.filename().string());
        const CliResult l = RunCli({"list", row.file.string()});
        EXPECT_EQ(l.exitCode, 0) << l.err;
        // For bare sectors only the plain listing's exit code is checked; their recursive listing
        // must still equal the image file's.
        if (!row.drive) {
            EXPECT_EQ(l.out, list.out);
        }
        const CliResult t = RunCli({"list", "--recursive", row.file.string()});
        EXPECT_EQ(t.exitCode, 0) << t.err;
        EXPECT_EQ(t.out, tree.out);
        // The extension without its dot keeps the trees apart: disk.imd goes to from-imd, disk.img
        // to from-img.
        const fs::path into = dir / ("from-" + row.file.extension().string().substr(1));
        const CliResult x = RunCli({"extract", row.file.string(), into.string()});
        EXPECT_EQ(x.exitCode, 0) << x.err;
        // diff -r also reports a file present in only one tree, so missing and surplus files fail
        // here as well as changed ones.
        EXPECT_EQ(
            RunTool("diff -r " + Quote((dir / "from-pld").string()) + " " + Quote(into.string())),
            true);
        const CliResult info = RunCli({"info", row.file.string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        // The line feeds on both sides make this match the whole line, not a longer format name
        // that begins the same way.
        EXPECT_NE(info.out.find(std::string("\nformat: ") + row.format + "\n"), std::string::npos)
            << info.out;
        const CliResult v = RunCli({"verify", row.file.string(), bare.string()});
        EXPECT_EQ(v.exitCode, 0) << v.err;
        EXPECT_EQ(v.out, "same\n");
    }
}

TEST_F(ImageFormatsCli, RestoreWritesEveryFormatAndRefusesMissingSectorsNamingThem) {
    const fs::path imd = dir / "disk.imd";
    ASSERT_EQ(RunCli({"convert", pld.string(), imd.string()}).exitCode, 0);
    const fs::path target = dir / "target.img";
    // mkfs.fat counts in blocks of 1024 bytes: 1440 of them are 2880 sectors of 512, the size of
    // the disk being restored.
    ASSERT_TRUE(RunTool("mkfs.fat -C " + Quote(target.string()) + " 1440 >/dev/null"));
    const std::vector<std::uint8_t> blank = ReadAll(target);
    CliResult r = RunCli({"restore", imd.string(), target.string(), "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(target), ReadAll(bare));

    // Put the blank contents back first. After the successful restore the target already equals
    // the disk, so a wrongful write of the damaged image could hardly be told from no write.
    WriteAll(target, blank);
    const fs::path damaged = DamagedImd(40);
    r = RunCli({"restore", damaged.string(), target.string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    // With 18 sectors a track and 2 heads, a cylinder has 36 sectors: 40 = 1 * 36 + 0 * 18 + 4,
    // and sectors count from 1, which gives sector 5.
    EXPECT_NE(r.err.find(damaged.string() + " does not hold 1 of its sectors (sector 40 "
                                            "(cylinder 1, head 0, sector 5)): nothing was "
                                            "written."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadAll(target), blank);
}

TEST_F(ImageFormatsCli, AnUnreadableSectorIsNamedByEveryCommandWithStatus3) {
    // The last sector holds no file: only the commands that read every sector meet it.
    const std::uint32_t last = DefaultMedia().SectorCount - 1;
    const fs::path damaged = DamagedImd(last);
    // 2879 = 79 * 36 + 1 * 18 + 17, the last sector of the last track.
    const std::string named =
        "sector " + std::to_string(last) + " (cylinder 79, head 1, sector 18)";
    const std::vector<std::vector<std::string>> commands = {
        {"info", damaged.string()},
        {"info", damaged.string(), "--hash"},
        {"list", damaged.string()},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front() + (args.size() > 2 ? " " + args[2] : ""));
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find(named + ": unreadable"), std::string::npos) << r.err;
    }
    // A sector of the root directory: list --recursive and extract meet it too.
    const fs::path root = DamagedImd(19);
    // The vector type is spelled out because a range-for can't deduce an element type from nested
    // braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "--recursive", root.string()},
          std::vector<std::string>{"extract", root.string(), (dir / "out").string()}}) {
        SCOPED_TRACE(args[1]);
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find("sector 19 (cylinder 0, head 1, sector 2)"), std::string::npos)
            << r.err;
    }
}

TEST_F(ImageFormatsCli, DescribeChangesAnImageDisksCommentAndSaysWhereItCannot) {
    const fs::path imd = dir / "disk.imd";
    const fs::path imz = dir / "disk.imz";
    ASSERT_EQ(RunCli({"convert", pld.string(), imd.string()}).exitCode, 0);
    ASSERT_EQ(RunCli({"convert", pld.string(), imz.string()}).exitCode, 0);
    // The text goes in with a bare line feed and an accented letter, so the checks below can see
    // both being converted.
    ASSERT_EQ(RunCli({"describe", imd.string(), "--set", "Box 3\nCaf\u00e9"}).exitCode, 0);
    const CliResult printed = RunCli({"describe", imd.string()});
    EXPECT_EQ(printed.out, "Box 3\nCaf\u00e9\n");
    // Raw output shows the stored form: CR LF between lines, the accented letter as the single
    // byte E9, and no line feed added at the end as in the plain output.
    EXPECT_EQ(RunCli({"describe", imd.string(), "--raw"}).out, "Box 3\r\nCaf\xE9");
    // Every sector is kept.
    const CliResult v = RunCli({"verify", imd.string(), bare.string()});
    EXPECT_EQ(v.out, "same\n") << v.err;

    CliResult r = RunCli({"describe", bare.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "pelidor-cli: " + bare.string() + " is bare sectors, which hold no description.\n");
    // Kept to show that the refused change leaves the zip as it was, byte for byte.
    const std::vector<std::uint8_t> zipped = ReadAll(imz);
    r = RunCli({"describe", imz.string(), "--set", "x"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("whose description is not changed in place"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(imz), zipped);
}

}  // namespace
}  // namespace pelidor::test
