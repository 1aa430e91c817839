// pelidor-cli save and restore on virtual drives (floppy image files made by mkfs.fat and
// mtools) and, as root, on loop devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "CliRunner.h"
#include "cli/Cli.h"
#include "image/Description.h"
#include "image/ImageHeader.h"
#include "support/ScopedMediaTable.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

using test::RunCli;
using test::TempDir;

class TransferCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("mcopy")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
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

// save --description stores what describe --set stores: Windows-1252 with CR LF. A text it
// cannot hold is refused before the disk is read, and no image is written.
TEST_F(TransferCommands, SaveStoresTheDescriptionAsTheWindowDoes) {
    const auto source = MakeFloppy("described.img", 720, false);
    const auto image = dir / "described.pld";
    auto saved = RunCli({"save", source.string(), image.string(), "--description",
                         "Gr\u00FC\u00DFe\nzweite Zeile"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    std::uint16_t length = 0;
    EXPECT_EQ(ReadDescription(image, length), "Gr\xFC\xDF" "e\r\nzweite Zeile");

    const auto refused = dir / "refused.pld";
    auto omega = RunCli({"save", source.string(), refused.string(), "--description", "\u03A9"});
    EXPECT_EQ(omega.exitCode, 1);
    EXPECT_NE(omega.err.find("U+03A9"), std::string::npos) << omega.err;
    EXPECT_FALSE(std::filesystem::exists(refused));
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
    // Refused before the restore question is asked, naming both media.
    EXPECT_EQ(restored.err, "pelidor-cli: Target disk is not the same format as image file. The "
                            "disk in " + target.string() + " is a 720KB 3.5 Disk of 1440 "
                            "sectors; " + image.string() + " holds a 1.44MB 3.5 Disk of 2880 "
                            "sectors.\n");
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

// Drives whose disk no answer can make usable: a blank disk (all zero bytes, so no boot
// sector at all), a disk whose boot sector is not a FAT one, and, as root, a loop device
// with nothing attached (an empty drive). --force and --yes answer the overwrite and restore
// questions, never "Please put a Formatted disk in selected drive.": without a terminal the
// command is refused at once, with that one line, instead of asking for ever.
TEST_F(TransferCommands, DiskQuestionsAreNeverAnsweredUnattended) {
    const auto formatted = MakeFloppy("formatted.img", 720, true);
    const auto image = dir / "disk.pld";
    ASSERT_EQ(RunCli({"save", formatted.string(), image.string()}).exitCode, 0);
    const auto imageBytes = test::ReadAll(image);

    // Each drive, and the --media the save's refusal then suggests from the drive's size.
    std::vector<std::string> drives;
    std::map<std::string, std::string> suggested;
    const auto blank = dir / "blank.img";
    test::WriteAll(blank, std::vector<std::uint8_t>(MediaTable[0].Bytes(), 0));
    drives.push_back(blank.string());
    suggested[blank.string()] = "1.44M";
    const auto garbage = dir / "garbage.img";
    test::WriteAll(garbage, std::vector<std::uint8_t>(MediaTable[2].Bytes(), 0xF6));
    drives.push_back(garbage.string());
    suggested[garbage.string()] = "720K";
    std::string emptyLoop;
#ifndef _WIN32
    const auto found = dir / "loop";
    if (geteuid() == 0 && test::HaveProgram("losetup") &&
        test::RunCommand("losetup -f > '" + found.string() + "' 2>/dev/null") == 0) {
        const auto bytes = test::ReadAll(found);
        emptyLoop.assign(bytes.begin(), bytes.end());
        emptyLoop = emptyLoop.substr(0, emptyLoop.find('\n'));
        if (!emptyLoop.empty()) {
            drives.push_back(emptyLoop);
        }
    }
#endif
    const std::string refusal =
        "pelidor-cli: Please put a Formatted disk in selected drive. [refused: no terminal to "
        "ask on]\n";
    for (const auto& drive : drives) {
        SCOPED_TRACE(drive);
        const auto out = dir / "out.pld";
        // A loop is stopped by the CPU time limit rather than hanging the test.
        auto r = RunCli({"save", drive, out.string(), "--force"}, "ulimit -t 20;");
        EXPECT_EQ(r.exitCode, 1);
        if (suggested.count(drive) != 0) {
            // Then the medium of the drive's size, which only a person may confirm.
            EXPECT_EQ(r.err.substr(0, refusal.size()), refusal);
            EXPECT_NE(r.err.find("does not say which medium it is"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("--media " + suggested[drive] + ".\n"), std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(r.err, refusal);
        }
        EXPECT_FALSE(std::filesystem::exists(out));

        // A disk whose boot sector names no medium is a restore target of the drive's size
        // (RestoreTargetsAreCheckedBeforeTheQuestion); a drive without one is asked for a disk.
        if (emptyLoop == drive) {
            r = RunCli({"restore", image.string(), drive, "--yes"}, "ulimit -t 20;");
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, refusal);
        }
        EXPECT_EQ(test::ReadAll(image), imageBytes);
    }

    // A file of no medium's size is no drive at all: refused before any question.
    const auto odd = dir / "odd.img";
    test::WriteAll(odd, std::vector<std::uint8_t>(1000, 0));
    auto r = RunCli({"save", odd.string(), (dir / "x.pld").string(), "--force"}, "ulimit -t 20;");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("1000 bytes"), std::string::npos) << r.err;
}

// On a terminal (a pseudo-terminal made by script(1)) the person at it answers the disk
// question: Retry looks at the drive again, Cancel gives up.
TEST_F(TransferCommands, DiskQuestionOnATerminalIsRetryOrCancel) {
#ifdef _WIN32
    GTEST_SKIP() << "script(1) makes the terminal";
#else
    if (!test::HaveProgram("script")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("script(1) is needed for a terminal");
    }
    const auto blank = dir / "blank.img";
    test::WriteAll(blank, std::vector<std::uint8_t>(MediaTable[0].Bytes(), 0));
    const auto answers = dir / "answers";
    test::WriteAll(answers, {'r', '\n', 'c', '\n'});
    const auto log = dir / "log";
    const std::string command = std::string(PELIDOR_CLI_PATH) + " save '" + blank.string() +
                                "' '" + (dir / "out.pld").string() + "' --force";
    const int status = test::RunCommand("ulimit -t 20; script -qec \"" + command +
                                        "\" /dev/null < '" + answers.string() + "' > '" +
                                        log.string() + "'");
    EXPECT_EQ(status, 1);
    const auto bytes = test::ReadAll(log);
    const std::string seen(bytes.begin(), bytes.end());
    const std::string question =
        "pelidor-cli: Please put a Formatted disk in selected drive. [r(etry)/C(ancel)] ";
    std::size_t asked = 0;
    for (auto at = seen.find(question); at != std::string::npos; at = seen.find(question, at + 1)) {
        ++asked;
    }
    EXPECT_EQ(asked, 2u) << seen;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pld"));
#endif
}

// --yes and --force answer their questions on a terminal as they do without one (noted after
// the question), so a loop typed at the prompt runs unattended; nothing is read from the
// terminal for them. The disk question stays the person's (DiskQuestionOnATerminalIsRetryOrCancel).
TEST_F(TransferCommands, YesAndForceAnswerOnATerminalToo) {
#ifdef _WIN32
    GTEST_SKIP() << "script(1) makes the terminal";
#else
    if (!test::HaveProgram("script")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("script(1) is needed for a terminal");
    }
    const auto source = MakeFloppy("source.img", 720, true);
    const auto target = MakeFloppy("target.img", 720, false);
    const auto image = dir / "disk.pld";
    const auto raw = dir / "disk.img";
    test::WriteAll(image, {1, 2, 3});
    test::WriteAll(raw, {4, 5, 6});
    // Any answer typed would be a refusal: the flags must not wait for one.
    const auto answers = dir / "answers";
    test::WriteAll(answers, {'n', '\n', 'n', '\n'});
    struct Row {
        std::vector<std::string> args;
        const char* question;
    };
    const Row rows[] = {
        {{"save", source.string(), image.string(), "--force"}, "over write it ?"},
        {{"restore", image.string(), target.string(), "--yes"}, "THIS WILL WRITE"},
        {{"convert", image.string(), raw.string(), "--force"}, "over write it ?"},
        {{"format", target.string(), "--yes"}, "THIS WILL FORMAT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        std::string command = PELIDOR_CLI_PATH;
        for (const std::string& a : row.args) {
            command += " '" + a + "'";
        }
        const auto log = dir / "log";
        const int status = test::RunCommand("ulimit -t 20; script -qec \"" + command +
                                            "\" /dev/null < '" + answers.string() + "' > '" +
                                            log.string() + "'");
        const auto bytes = test::ReadAll(log);
        const std::string seen(bytes.begin(), bytes.end());
        EXPECT_EQ(status, 0) << seen;
        EXPECT_NE(seen.find(row.question), std::string::npos) << seen;
        EXPECT_NE(seen.find("[answered yes]"), std::string::npos) << seen;
    }
#endif
}

// restore checks what it can before "THIS WILL WRITE ...": the target's medium (a blank or
// unformatted disk has its drive's size, or --media's), the image against it and its validity,
// and whether the disk can be written. A refusal never follows the question.
TEST_F(TransferCommands, RestoreTargetsAreCheckedBeforeTheQuestion) {
    const auto source = MakeFloppy("source.img", 720, true);
    const auto image = dir / "disk.pld";
    ASSERT_EQ(RunCli({"save", source.string(), image.string()}).exitCode, 0);
    const auto sourceBytes = test::ReadAll(source);
    const std::size_t bytes720 = sourceBytes.size();
    const auto broken = dir / "broken.pld";
    auto brokenBytes = test::ReadAll(image);
    brokenBytes.resize(brokenBytes.size() - 1000);
    test::WriteAll(broken, brokenBytes);

    struct Row {
        const char* name;
        std::vector<std::uint8_t> disk;  // the target drive file's bytes
        bool readOnly;
        std::string imagePath;
        std::vector<std::string> more;  // further arguments
        const char* refusal;            // nullptr: restored
    };
    const std::vector<std::uint8_t> zeros(bytes720, 0);
    const std::vector<std::uint8_t> unformatted(bytes720, 0xF6);
    const std::vector<std::uint8_t> zeros144(MediaTable[0].Bytes(), 0);
    const Row rows[] = {
        {"blank disk", zeros, false, image.string(), {}, nullptr},
        {"unformatted disk", unformatted, false, image.string(), {}, nullptr},
        {"blank 1.44MB disk named 720K", zeros144, false, image.string(), {"--media", "720K"},
         nullptr},
        {"blank 1.44MB disk", zeros144, false, image.string(), {},
         "Target disk is not the same format as image file. The disk in DRIVE is a 1.44MB 3.5 "
         "Disk of 2880 sectors; IMAGE holds a 720KB 3.5 Disk of 1440 sectors."},
        {"write-protected disk", zeros, true, image.string(), {}, "Disk is write protected."},
        {"damaged image", zeros, false, broken.string(), {},
         "This file does not appear to be a correct image file."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto drive = dir / "drive.img";
        std::filesystem::remove(drive);
        test::WriteAll(drive, row.disk);
        if (row.readOnly) {
            std::filesystem::permissions(drive, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read);
        }
        std::vector<std::string> args{"restore", row.imagePath, drive.string(), "--yes"};
        args.insert(args.end(), row.more.begin(), row.more.end());
        const auto r = RunCli(args);
        if (row.refusal == nullptr) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            const auto written = test::ReadAll(drive);
            ASSERT_GE(written.size(), bytes720);
            EXPECT_TRUE(std::equal(sourceBytes.begin(), sourceBytes.end(), written.begin()));
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        std::string refusal = row.refusal;
        if (const auto at = refusal.find("DRIVE"); at != std::string::npos) {
            refusal.replace(at, 5, drive.string());
        }
        if (const auto at = refusal.find("IMAGE"); at != std::string::npos) {
            refusal.replace(at, 5, row.imagePath);
        }
        EXPECT_EQ(r.err.rfind("pelidor-cli: " + refusal, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("THIS WILL WRITE"), std::string::npos) << r.err;
        EXPECT_EQ(test::ReadAll(drive), row.disk);
        std::filesystem::permissions(drive, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
}

// On a terminal the progress bar is redrawn on one line that fits the terminal's width (the
// last column stays free, so nothing wraps), and a transfer that ran to its end shows 100%.
TEST_F(TransferCommands, ProgressFitsTheTerminalAndEndsAtAHundred) {
#ifdef _WIN32
    GTEST_SKIP() << "script(1) makes the terminal";
#else
    if (!test::HaveProgram("script") || !test::HaveProgram("stty")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("script(1) and stty are needed for a terminal");
    }
    const auto source = MakeFloppy("source.img", 1440, true);
    const auto target = MakeFloppy("target.img", 1440, false);
    const auto image = dir / "disk.pld";
    struct Row {
        std::vector<std::string> args;
        bool full;  // the last bar drawn is at 100%
    };
    const Row rows[] = {
        {{"save", source.string(), image.string(), "--force"}, true},
        {{"restore", image.string(), target.string(), "--yes"}, true},
        {{"rescue", source.string(), (dir / "rescued.pld").string()}, true},
    };
    for (const int columns : {40, 80}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.args[0] + " at " + std::to_string(columns) + " columns");
            std::string command = "stty cols " + std::to_string(columns) + "; " + PELIDOR_CLI_PATH;
            for (const std::string& a : row.args) {
                command += " '" + a + "'";
            }
            const auto log = dir / "log";
            const int status = test::RunCommand("ulimit -t 20; script -qec \"" + command +
                                                "\" /dev/null < /dev/null > '" + log.string() +
                                                "'");
            const auto bytes = test::ReadAll(log);
            const std::string seen(bytes.begin(), bytes.end());
            EXPECT_EQ(status, 0) << seen;
            std::filesystem::remove(dir / "rescued.pld");
            std::filesystem::remove(dir / "rescued.pld.map");
            // Every piece between two carriage returns or line feeds fits.
            std::string lastBar;
            std::size_t start = 0;
            while (start < seen.size()) {
                const std::size_t end = seen.find_first_of("\r\n", start);
                std::string piece = seen.substr(start, end == std::string::npos ? end : end - start);
                if (const auto at = piece.find("\x1b[K"); at != std::string::npos) {
                    piece.erase(at);
                    EXPECT_LT(piece.size(), static_cast<std::size_t>(columns)) << piece;
                    lastBar = piece;
                }
                start = end == std::string::npos ? seen.size() : end + 1;
            }
            ASSERT_FALSE(lastBar.empty()) << seen;
            if (row.full) {
                EXPECT_NE(lastBar.find("] 100%"), std::string::npos) << lastBar;
            }
        }
    }
#endif
}

// A disk whose boot sector names no medium is saved as the medium --media names, or, on a
// terminal, as the one the drive's size suggests once the user says yes (after declining to
// put another disk in). The image holds the drive's bytes after the medium's header.
TEST_F(TransferCommands, SaveTakesTheMediumNamedOrConfirmed) {
    const auto garbage = dir / "garbage.img";
    test::WriteAll(garbage, std::vector<std::uint8_t>(MediaTable[2].Bytes(), 0xF6));
    const auto named = dir / "named.pld";
    auto r = RunCli({"save", garbage.string(), named.string(), "--media", "720K"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto bytes = test::ReadAll(named);
    ASSERT_EQ(bytes.size(), kHeaderSize + MediaTable[2].Bytes());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 4),
              MediaTable[2].MediaName);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + kHeaderSize, bytes.end()),
              test::ReadAll(garbage));
    r = RunCli({"save", garbage.string(), named.string(), "--media", "5.76M"});
    EXPECT_EQ(r.exitCode, 2) << r.err;

#ifndef _WIN32
    if (!test::HaveProgram("script")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("script(1) is needed for a terminal");
    }
    const auto blank = dir / "blank.img";
    test::WriteAll(blank, std::vector<std::uint8_t>(MediaTable[0].Bytes(), 0));
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        const auto answers = dir / "answers";
        test::WriteAll(answers, {'c', '\n', static_cast<std::uint8_t>(answer[0]), '\n'});
        const auto log = dir / "log";
        const auto confirmed = dir / "confirmed.pld";
        const std::string command = std::string(PELIDOR_CLI_PATH) + " save '" + blank.string() +
                                    "' '" + confirmed.string() + "'";
        const int status = test::RunCommand("ulimit -t 20; script -qec \"" + command +
                                            "\" /dev/null < '" + answers.string() + "' > '" +
                                            log.string() + "'");
        const auto seenBytes = test::ReadAll(log);
        const std::string seen(seenBytes.begin(), seenBytes.end());
        EXPECT_NE(seen.find("the drive's size is that of a 1.44MB 3.5 Disk. Save it as a 1.44MB "
                            "3.5 Disk ? [y/N]"),
                  std::string::npos)
            << seen;
        if (answer[0] == 'n') {
            EXPECT_EQ(status, 1);
            EXPECT_FALSE(std::filesystem::exists(confirmed));
        } else {
            EXPECT_EQ(status, 0) << seen;
            EXPECT_EQ(std::filesystem::file_size(confirmed),
                      kHeaderSize + MediaTable[0].Bytes());
        }
    }
#endif
}

// Whatever A: is on this machine (often no floppy drive at all), the messages about it name
// the drive once: "drive A: ...", never "A::".
// rescue with hostile file names: an escape sequence and a line feed in IMAGE reach neither
// the terminal nor the JSON raw, the map's command-line comment stays one line so the next
// run reads its own map, and a byte that is not UTF-8 becomes U+FFFD in the JSON.
TEST_F(TransferCommands, RescuePrintsHostileNamesSafelyAndReadsItsOwnMapAgain) {
    const auto source = MakeFloppy("source.img", 1440, true);
    const auto image = dir / "red\x1b[31m\nline\xff.pld";
    const auto text = RunCli({"rescue", source.string(), image.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("map "), std::string::npos) << text.out;
    const auto map = test::ReadAll(image.string() + ".map");
    const std::string mapText(map.begin(), map.end());
    EXPECT_NE(mapText.find("red\\x1B[31m\\x0Aline"), std::string::npos) << mapText;

    const auto json = RunCli({"rescue", source.string(), image.string(), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("red\\u001b[31m\\nline\xEF\xBF\xBD.pld"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"recovered-this-run\": 0"), std::string::npos) << json.out;
}

// The map and IMAGE named as one file (by another spelling, through a link) are refused
// before the drive is read; a link at IMAGE is followed, and it stays a link.
TEST_F(TransferCommands, RescueRefusesTheImageAsItsMapAndFollowsALinkedImage) {
    const auto source = MakeFloppy("source.img", 1440, true);
    const auto image = dir / "disk.pld";
    for (const auto& map : {image.string(), (dir / "." / "disk.pld").string()}) {
        SCOPED_TRACE(map);
        const auto r = RunCli({"rescue", source.string(), image.string(), "--map", map});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("cannot be the image file itself"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(image));
    }

    ASSERT_EQ(RunCli({"rescue", source.string(), image.string()}).exitCode, 0);
    const auto bytes = test::ReadAll(image);
    const auto linked = dir / "linked.pld";
    std::filesystem::create_symlink(image, linked);
    const auto r = RunCli({"rescue", source.string(), linked.string(), "--map",
                           image.string() + ".map"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    EXPECT_TRUE(test::ReadAll(image) == bytes);

    const auto refused = RunCli({"rescue", source.string(), image.string(), "--map",
                                 linked.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot be the image file itself"), std::string::npos)
        << refused.err;
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    EXPECT_TRUE(test::ReadAll(image) == bytes);
}

// IMAGE's extension chooses what save and rescue write, as it does for convert: the disk's
// bare sectors for the names emulators use, an image file for .pld and for any other name. A
// description meant for bare sectors is not dropped in silence.
TEST_F(TransferCommands, TheExtensionChoosesBareSectorsOrAnImageFile) {
    const auto source = MakeFloppy("source.dsk", 720, true);
    const auto disk = test::ReadAll(source);
    struct Row {
        const char* name;
        bool bare;
    };
    const Row rows[] = {{"a.img", true},  {"a.IMA", true},  {"a.vfd", true},   {"a.flp", true},
                        {"a.dsk", true},  {"a.bin", true},  {"a.raw", true},   {"a.pld", false},
                        {"noext", false}, {"a.txt", false}, {"a.img.pld", false}};
    for (const Row& row : rows) {
        for (const char* command : {"save", "rescue"}) {
            SCOPED_TRACE(std::string(command) + " " + row.name);
            const auto image = dir / (std::string(command) + "-" + row.name);
            const auto r = RunCli({command, source.string(), image.string()});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto bytes = test::ReadAll(image);
            const std::size_t start = row.bare ? 0 : kHeaderSize;
            ASSERT_EQ(bytes.size(), start + disk.size());
            EXPECT_TRUE(std::equal(disk.begin(), disk.end(), bytes.begin() + start));
        }
    }
    // A rescue into bare sectors is resumed like one into an image file: its medium is
    // told by the size, and a medium named otherwise is refused.
    const auto again = RunCli({"rescue", source.string(), (dir / "rescue-a.img").string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const auto other = RunCli(
        {"rescue", source.string(), (dir / "rescue-a.img").string(), "--media", "1.44M"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_NE(other.err.find("it holds a 720KB 3.5 Disk, not a 1.44MB 3.5 Disk"),
              std::string::npos)
        << other.err;

    const auto described = dir / "described.img";
    const auto r =
        RunCli({"save", source.string(), described.string(), "--description", "Box 3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("pelidor-cli: Warning: " + described.string() +
                         " holds bare sectors, which keep no description; the description "
                         "is not saved (an image file, .pld, keeps it).\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::ReadAll(described), disk);
}

// The rescue map beside a rescued image (IMAGE.map, or --map) tells list, list --recursive,
// extract and info --hash which sectors hold the rescue's fill instead of the disk's bytes:
// the files they hit are named, with status 3, for an image file and bare sectors alike.
TEST_F(TransferCommands, ARescueMapNamesTheDamagedFilesOfItsImage) {
    const auto source = MakeFloppy("source.img", 720, true);
    // The file's first sector on a 720K disk: after the boot sector, two FATs of 3 sectors
    // and a root folder of 7.
    const std::uint32_t hit = 14;
    const std::string mapText = "# made by hand\n0x00000000 +\n0x00000000 " +
                                std::to_string(hit * 512) + " +\n" + std::to_string(hit * 512) +
                                " 512 -\n" + std::to_string(hit * 512 + 512) + " " +
                                std::to_string(1440 * 512 - hit * 512 - 512) + " +\n";
    for (const char* name : {"rescued.pld", "rescued.img"}) {
        const auto image = dir / name;
        ASSERT_EQ(RunCli({"rescue", source.string(), image.string()}).exitCode, 0);
        // Undamaged, as the rescue left it: status 0.
        EXPECT_EQ(RunCli({"list", image.string(), "--recursive"}).exitCode, 0);
        const std::vector<std::uint8_t> text(mapText.begin(), mapText.end());
        test::WriteAll(image.string() + ".map", text);
        const auto elsewhere = dir / "elsewhere.map";
        test::WriteAll(elsewhere, text);
        const auto moved = dir / (std::string("moved-") + name);
        std::filesystem::copy_file(image, moved, std::filesystem::copy_options::overwrite_existing);

        const std::vector<std::vector<std::string>> rows = {
            {"list", image.string()},
            {"list", image.string(), "--recursive"},
            {"extract", image.string(), (dir / (std::string("out-") + name)).string()},
            {"info", image.string(), "--hash"},
            {"extract", moved.string(), (dir / (std::string("moved-out-") + name)).string(),
             "--map", elsewhere.string()},
        };
        for (const auto& args : rows) {
            SCOPED_TRACE(std::string(name) + " " + args[0] + " " + args.back());
            if (args[0] == "info" && std::string(name) == "rescued.img") {
                continue;  // info reads image files
            }
            const auto r = RunCli(args);
            EXPECT_EQ(r.exitCode, 3) << r.err;
            EXPECT_NE(r.err.find("sector 14 (cylinder 0, head 1, sector 6)"), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("A long file name.txt"), std::string::npos) << r.err;
        }
        // A map that does not fit the image is refused, not ignored.
        test::WriteAll(elsewhere, {'x', '\n'});
        const auto refused = RunCli({"list", moved.string(), "--map", elsewhere.string()});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("cannot be used"), std::string::npos) << refused.err;
    }
}

TEST(DriveMessages, NameTheDriveWithOneColon) {
    TempDir dir;
    const auto image = (dir / "x.pld").string();
    for (const auto& args : {std::vector<std::string>{"save", "A:", image},
                             std::vector<std::string>{"list", "A:"}}) {
        const auto r = RunCli(args, "ulimit -t 20;");
        EXPECT_EQ(r.err.find("::"), std::string::npos) << r.err;
    }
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

// The text follows the medium's row: a toy medium of three sectors a track is counted in its
// own geometry, and a code no medium has in the default medium's.
TEST(SectorLocation, FollowsTheMediaTable) {
    EXPECT_EQ(cli::SectorLocationText(20, 0), "sector 20 (cylinder 0, head 1, sector 3)");
    test::ScopedMediaTable toy(test::kTableWithToy);
    EXPECT_EQ(cli::SectorLocationText(11, test::kToyMedium.MediaCode),
              "sector 11 (cylinder 1, head 1, sector 3)");
}

// Real block devices: loop devices over the same kind of files (root only).
TEST_F(TransferCommands, RoundTripOnLoopDevices) {
#ifdef _WIN32
    GTEST_SKIP() << "loop devices are Linux block devices";
#else
    PELIDOR_SKIP_WITHOUT_LOOP_DEVICES();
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
