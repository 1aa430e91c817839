// pelidor-cli save and restore on virtual drives (floppy image files made by mkfs.fat and
// mtools) and, as root, on loop devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliRunner.h"
#include "cli/Cli.h"
#include "image/Description.h"
#include "support/TempDir.h"

namespace pelidor {
namespace {

using test::RunCli;
using test::TempDir;

class TransferCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("mcopy")) {
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        }
    }
    // A FAT12 floppy image of `kilobytes` with a few files on it.
    std::filesystem::path MakeFloppy(const std::string& name, int kilobytes, bool withFiles) {
        const auto path = dir / name;
        const std::string p = "'" + path.string() + "'";
        EXPECT_EQ(
            test::RunCommand("mkfs.fat -C " + p + " " + std::to_string(kilobytes) + " >/dev/null"),
            0);
        if (withFiles) {
            const auto src = dir / "A long file name.txt";
            if (!std::filesystem::exists(src)) {
                test::WriteAll(src, std::vector<std::uint8_t>(5000, 'x'));
            }
            EXPECT_EQ(test::RunCommand("mcopy -i " + p + " '" + src.string() + "' ::/"), 0);
            EXPECT_EQ(test::RunCommand("mmd -i " + p + " ::/Folder"), 0);
        }
        return path;
    }

    TempDir dir;
};

TEST_F(TransferCommands, SaveThenRestoreGivesAnIdenticalDisk) {
    for (int kb : {1440, 1200, 720, 360}) {
        SCOPED_TRACE(kb);
        const auto source = MakeFloppy("source" + std::to_string(kb) + ".img", kb, true);
        const auto target = MakeFloppy("target" + std::to_string(kb) + ".img", kb, false);
        const auto image = dir / ("disk" + std::to_string(kb) + ".pld");

        auto saved = RunCli({"save", source.string(), image.string(), "--description", "CLI"});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        EXPECT_NE(saved.out.find("sectors saved"), std::string::npos) << saved.out;
        std::uint16_t length = 0;
        EXPECT_EQ(ReadDescription(image, length), "CLI");

        auto restored = RunCli({"restore", image.string(), target.string(), "--yes"});
        ASSERT_EQ(restored.exitCode, 0) << restored.err;
        EXPECT_EQ(test::ReadAll(target), test::ReadAll(source));
    }
}

TEST_F(TransferCommands, QuestionsAreRefusedWithoutYesOrForce) {
    const auto source = MakeFloppy("source.img", 720, true);
    const auto target = MakeFloppy("target.img", 720, false);
    const auto image = dir / "disk.pld";
    test::WriteAll(image, {1, 2, 3});

    auto saved = RunCli({"save", source.string(), image.string()});
    EXPECT_EQ(saved.exitCode, 1);
    EXPECT_EQ(test::ReadAll(image), (std::vector<std::uint8_t>{1, 2, 3}));
    saved = RunCli({"save", source.string(), image.string(), "--force"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;

    const auto before = test::ReadAll(target);
    auto restored = RunCli({"restore", image.string(), target.string()});
    EXPECT_EQ(restored.exitCode, 1);
    EXPECT_NE(restored.err.find("THIS WILL WRITE THE IMAGE CONTAINED IN FILE, "), std::string::npos)
        << restored.err;
    EXPECT_EQ(test::ReadAll(target), before);
}

TEST_F(TransferCommands, RestoreRefusesAnotherMedium) {
    const auto source = MakeFloppy("source.img", 1440, true);
    const auto target = MakeFloppy("target.img", 720, false);
    const auto image = dir / "disk.pld";
    ASSERT_EQ(RunCli({"save", source.string(), image.string()}).exitCode, 0);
    const auto before = test::ReadAll(target);
    auto restored = RunCli({"restore", image.string(), target.string(), "--yes", "--check"});
    EXPECT_EQ(restored.exitCode, 1);
    // The restore question comes first (answered by --yes), then the refusal.
    const std::string refusal = "pelidor-cli: Target disk is not the same format as image file.\n";
    ASSERT_GE(restored.err.size(), refusal.size());
    EXPECT_EQ(restored.err.substr(restored.err.size() - refusal.size()), refusal);
    EXPECT_EQ(test::ReadAll(target), before);
}

TEST_F(TransferCommands, MissingImageAndUnknownDrive) {
    const auto target = MakeFloppy("target.img", 720, false);
    auto missing = dir / "missing.pld";
    auto r = RunCli({"restore", missing.string(), target.string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pelidor-cli: ERROR opening file  " + missing.string() + "\n");
    r = RunCli({"save", (dir / "nothing-here.img").string(), (dir / "x.pld").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.pld"));
}

TEST(SectorLocation, NamesCylinderHeadAndSector) {
    struct Row {
        std::uint32_t sector;
        int media;
        const char* text;
    } rows[] = {
        {0, 1, "sector 0 (cylinder 0, head 0, sector 1)"},
        {17, 1, "sector 17 (cylinder 0, head 0, sector 18)"},
        {18, 1, "sector 18 (cylinder 0, head 1, sector 1)"},
        {2879, 1, "sector 2879 (cylinder 79, head 1, sector 18)"},
        {2399, 2, "sector 2399 (cylinder 79, head 1, sector 15)"},
        {719, 4, "sector 719 (cylinder 39, head 1, sector 9)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(cli::SectorLocationText(row.sector, row.media), row.text);
    }
}

// Real block devices: loop devices over the same kind of files (root only).
TEST_F(TransferCommands, RoundTripOnLoopDevices) {
#ifdef _WIN32
    GTEST_SKIP() << "loop devices are Linux block devices";
#else
    if (geteuid() != 0 || !test::HaveProgram("losetup")) {
        GTEST_SKIP() << "loop devices need root and losetup";
    }
#endif
    const auto source = MakeFloppy("source.img", 1440, true);
    const auto target = MakeFloppy("target.img", 1440, false);
    const auto out = dir / "loops";
    if (test::RunCommand("losetup -f --show '" + source.string() + "' > '" + out.string() +
                         "' && losetup -f --show '" + target.string() + "' >> '" + out.string() +
                         "'") != 0) {
        GTEST_SKIP() << "no loop device could be set up here";
    }
    const auto bytes = test::ReadAll(out);
    const std::string text(bytes.begin(), bytes.end());
    const auto nl = text.find('\n');
    const std::string loopA = text.substr(0, nl);
    const std::string loopB = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
    const auto image = dir / "disk.pld";
    auto saved = RunCli({"save", loopA, image.string()});
    auto restored = RunCli({"restore", image.string(), loopB, "--yes", "--check"});
    test::RunCommand("losetup -d " + loopA + " " + loopB);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(test::ReadAll(target), test::ReadAll(source));
}

}  // namespace
}  // namespace pelidor
