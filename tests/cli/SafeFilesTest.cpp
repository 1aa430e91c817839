// pelidor-cli never loses or mangles a file it reads or writes as an image: two writers at
// once, read-only files, folders, FIFOs and devices, stale temporary files, and the one rule
// of what a valid image is, run as a script runs them.
#include "CliRunner.h"

#include "image/Description.h"
#include "sys/FileReplace.h"
#include "image/ImageHeader.h"
#include "support/TempDir.h"
#include "support/Skips.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace pelidor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ReadAll;
using test::RunCli;
using test::RunCommand;
using test::TempDir;
using test::WriteAll;

// Both references pick rows of MediaTable by position, so reordering that table would change which
// medium these tests build. Row 3 is the 360 KB medium of 720 sectors and row 0 the 1.44 MB one of
// 2,880.
const MediaEntry& k360 = MediaTable[3];
const MediaEntry& k144 = MediaTable[0];

// A raw image of `media` whose every sector is filled with `fill` and numbered, so that a
// swap between two images or a shift shows.
Bytes Image(const MediaEntry& media, std::uint8_t fill, const std::string& description = "") {
    // The layout is header, then sectors, then description trailer. The tests compare whole files
    // byte for byte against this result, so it has to match exactly what the program writes.
    const auto head = SerializeHeader(HeaderForMedia(media));
    Bytes b(head.begin(), head.end());
    for (std::size_t s = 0; s < media.SectorCount; ++s) {
        Bytes sector(512, fill);
        // The sector number is stored low byte first in two bytes, because one byte would repeat
        // after 256 sectors. Sector 300 (0x012C) starts with 2C 01, and the rest of it is `fill`.
        sector[0] = static_cast<std::uint8_t>(s);
        sector[1] = static_cast<std::uint8_t>(s >> 8);
        b.insert(b.end(), sector.begin(), sector.end());
    }
    // The result is dereferenced unchecked, so `description` must be one for which
    // MakeDescriptionTrailer returns a value.
    const Bytes t = *MakeDescriptionTrailer(description);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// A POSIX shell expands nothing between single quotes, so blanks and dollar signs in a path stay
// literal. The path itself must hold no single quote, which would end the quoting early.
std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

std::string Cli() {
    return Quote(PELIDOR_CLI_PATH);
}

// A file that is missing or cannot be opened gives an empty string and no error, and RunTogether's
// parsing of the exit statuses allows for that.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in `folder` that are this program's temporary files.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    // Directory iteration has no defined order, so a caller expecting more than one name would
    // have to sort the result before comparing it.
    for (const auto& e : fs::directory_iterator(folder)) {
        if (IsTemporaryFileName(e.path().filename().string())) {
            names.push_back(e.path().filename().string());
        }
    }
    return names;
}

#ifndef _WIN32

// Two shell commands started together; their exit statuses and standard error.
struct Pair {
    int first = -1, second = -1;
    std::string err1, err2;
};

// Runs both commands as background subshells of one shell script, then waits for both. Their
// statuses and error texts come back through four small files in `dir`, which the redirections
// truncate on each call, so one folder serves many rounds.
Pair RunTogether(const TempDir& dir, const std::string& one, const std::string& two) {
    const std::string rc1 = Quote(dir / "rc1"), rc2 = Quote(dir / "rc2");
    const std::string e1 = Quote(dir / "e1"), e2 = Quote(dir / "e2");
    // Standard input is /dev/null, so neither command can wait for an answer. `echo $?` has to
    // follow its command directly inside the same subshell, or it would report another command's
    // status.
    const std::string script = "(" + one + " </dev/null 2>" + e1 + "; echo $? >" + rc1 + ") & (" +
                               two + " </dev/null 2>" + e2 + "; echo $? >" + rc2 + ") & wait";
    // `wait` without operands returns 0 whatever the background jobs returned, so this checks the
    // script itself and not the two commands.
    EXPECT_EQ(RunCommand(script), 0);
    Pair p;
    // The leading "0" keeps std::stoi from throwing on an empty text, which then reads as 0. The
    // number is still decimal: "1\n" becomes "01\n" and gives 1.
    p.first = std::stoi("0" + ReadText(dir / "rc1")) ;
    p.second = std::stoi("0" + ReadText(dir / "rc2"));
    p.err1 = ReadText(dir / "e1");
    p.err2 = ReadText(dir / "e2");
    return p;
}

// Tells a writer that lost a race from one that failed for another reason, since both exit with 1.
// The three phrases have to stay in step with the program's messages.
bool LostTheRace(const std::string& err) {
    return err.find("being changed by another program") != std::string::npos ||
           err.find("replaced by another program") != std::string::npos ||
           err.find("created by another program") != std::string::npos;
}

// Whether two processes overlap depends on scheduling, so one round proves little; repeating gives
// a collision many chances to happen.
constexpr int kRounds = 50;

TEST(SafeFiles, DescriptionsOfTwoImagesInOneFolderNeverSwap) {
    // The first versions wrote every rewrite through one fixed name in the image's folder: two
    // rewrites at once could give each image the other's sectors.
    TempDir dir;
    const Bytes a = Image(k360, 0xAA), b = Image(k360, 0xBB);
    WriteAll(dir / "A.pld", a);
    WriteAll(dir / "B.pld", b);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const Pair p = RunTogether(dir, Cli() + " describe " + Quote(dir / "A.pld") + " --set one",
                                   Cli() + " describe " + Quote(dir / "B.pld") + " --set two");
        // The two writers touch different images and so do not compete. Unlike in the tests on one
        // shared image, losing a race is no accepted outcome here.
        ASSERT_EQ(p.first, 0) << p.err1;
        ASSERT_EQ(p.second, 0) << p.err2;
        ASSERT_EQ(ReadAll(dir / "A.pld"), Image(k360, 0xAA, "one"));
        ASSERT_EQ(ReadAll(dir / "B.pld"), Image(k360, 0xBB, "two"));
        // Both images go back to having no description, so the next round has a real change to
        // make and cannot pass on the bytes left by this one.
        WriteAll(dir / "A.pld", a);
        WriteAll(dir / "B.pld", b);
    }
    EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
}

TEST(SafeFiles, TwoDescriptionChangesOfOneImageNeverInterleave) {
    TempDir dir;
    const fs::path image = dir / "disk.pld";
    WriteAll(image, Image(k360, 0x5A, "start"));
    int losses = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The round number makes a result left from an earlier round fail the comparison. The two
        // texts also differ in length, "one7" against "two-7", so a mixture of the two writes
        // would match neither expected image.
        const std::string one = "one" + std::to_string(round);
        const std::string two = "two-" + std::to_string(round);
        const Pair p = RunTogether(dir, Cli() + " describe " + Quote(image) + " --set " + one,
                                   Cli() + " describe " + Quote(image) + " --set " + two);
        // Each either did its whole change or was told it lost; never both lost.
        ASSERT_TRUE(p.first == 0 || (p.first == 1 && LostTheRace(p.err1))) << p.err1;
        ASSERT_TRUE(p.second == 0 || (p.second == 1 && LostTheRace(p.err2))) << p.err2;
        ASSERT_TRUE(p.first == 0 || p.second == 0);
        losses += (p.first != 0) + (p.second != 0);
        const Bytes now = ReadAll(image);
        // When both succeed, either text may be the final one, because the later replacement wins.
        // When one lost, the file must hold the other's text. The image is not reset, so the next
        // round starts from this result.
        ASSERT_TRUE((p.first == 0 && now == Image(k360, 0x5A, one)) ||
                    (p.second == 0 && now == Image(k360, 0x5A, two)));
    }
    EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
    // The count goes into the test report and is not asserted, as the number of collisions depends
    // on the machine's timing.
    RecordProperty("losses", losses);
}

class SafeFilesWithFloppies : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("mcopy")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        }
        // This sets exactly mode 0777, without a sticky bit. With that bit, an ordinary user could
        // not rename a file over one owned by root, and the folder would block the replacement
        // before the program's own check mattered.
        fs::permissions(dir.path(), fs::perms::all);  // an ordinary user writes here too
    }
    // A FAT12 floppy of 360 KB (a virtual drive) with a label of its own.
    fs::path Floppy(const std::string& name, const std::string& label) {
        const fs::path p = dir / name;
        // mkfs.fat counts in blocks of 1,024 bytes, so 360 makes 368,640 bytes, which is 720
        // sectors of 512. With -C it creates the file and refuses an existing one, so `name` must
        // be new in the folder. The label is not quoted and must hold no blanks.
        EXPECT_EQ(RunCommand("mkfs.fat -n " + label + " -C " + Quote(p) + " 360 >/dev/null"), 0);
        // Mode 0644 is set outright because the umask could otherwise leave the floppy unreadable
        // to the second user of the read-only test.
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read);
        return p;
    }
    // The image a save of `floppy` writes.
    Bytes SavedImage(const fs::path& floppy) {
        // The expected file is the 360 KB header followed by the floppy's current bytes, with no
        // description trailer. It therefore fits only saves made without --description.
        const auto head = SerializeHeader(HeaderForMedia(k360));
        Bytes b(head.begin(), head.end());
        const Bytes sectors = ReadAll(floppy);
        b.insert(b.end(), sectors.begin(), sectors.end());
        return b;
    }
    TempDir dir;
};

TEST_F(SafeFilesWithFloppies, TwoSavesToOneImageGiveOneWholeImage) {
    // Different labels make the two disks differ in content, so a file mixed from both saves
    // equals neither expected image.
    const fs::path one = Floppy("one.img", "ONE"), two = Floppy("two.img", "TWO");
    const fs::path image = dir / "disk.pld";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // No image exists in the first round, so the writers race to create it; from the second
        // round on they race to replace it, which is why --force is given.
        const Pair p =
            RunTogether(dir, Cli() + " save " + Quote(one) + " " + Quote(image) + " --force",
                        Cli() + " save " + Quote(two) + " " + Quote(image) + " --force");
        ASSERT_TRUE(p.first == 0 || (p.first == 1 && LostTheRace(p.err1))) << p.err1;
        ASSERT_TRUE(p.second == 0 || (p.second == 1 && LostTheRace(p.err2))) << p.err2;
        ASSERT_TRUE(p.first == 0 || p.second == 0);
        const Bytes now = ReadAll(image);
        ASSERT_TRUE((p.first == 0 && now == SavedImage(one)) ||
                    (p.second == 0 && now == SavedImage(two)));
    }
    EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
}

// Every writer, run by root and by an ordinary user, on an image with mode 444 in a folder
// everyone may write: a rename needs no write permission on the file, so each must check.
TEST_F(SafeFilesWithFloppies, ReadOnlyImagesAreNeverReplacedByAnyone) {
    const fs::path floppy = Floppy("floppy.img", "FLOPPY");
    const fs::path image = dir / "ro.pld";
    const Bytes original = Image(k360, 0x44, "keep");
    const std::vector<std::vector<std::string>> writers{
        {"describe", image.string(), "--set", "changed"},
        {"describe", image.string(), "--clear"},
        {"save", floppy.string(), image.string(), "--force"},
        {"convert", floppy.string(), image.string(), "--force"},
    };
    std::vector<std::string> users{""};
    // Only root can switch to another user. Root passes permission checks that stop others, so the
    // writers run both ways: as root and as user 65534 with no supplementary groups.
    if (geteuid() == 0 && test::HaveProgram("setpriv")) {
        users.push_back("exec setpriv --reuid=65534 --regid=65534 --clear-groups");
    }
    for (const auto& user : users) {
        for (const auto& args : writers) {
            SCOPED_TRACE((user.empty() ? "as this user: " : "as nobody: ") + args[0] + " " + args.back());
            WriteAll(image, original);
            fs::permissions(image, fs::perms::owner_read | fs::perms::group_read |
                                       fs::perms::others_read);
            // For the current user the prefix is empty and the command merely starts with a blank.
            // Otherwise `exec setpriv` replaces the shell, whose redirections were already opened
            // with the first user's rights.
            std::string command = user + " " + Cli();
            for (const auto& a : args) command += " '" + a + "'";
            const int status = RunCommand(command + " </dev/null 2>" + Quote(dir / "err"));
            EXPECT_EQ(status, 1);
            EXPECT_NE(ReadText(dir / "err").find("read-only"), std::string::npos)
                << ReadText(dir / "err");
            EXPECT_EQ(ReadAll(image), original);
            // The mode is compared as well as the bytes, since a replacement by rename puts a new
            // file there, whose mode could differ even if its content did not.
            EXPECT_EQ(fs::status(image).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            // Write permission comes back so that WriteAll can open the file again for the next
            // writer when the tests do not run as root.
            fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
}

TEST_F(SafeFilesWithFloppies, DevicesFifosAndFoldersAreNeverReplacedAndLinksStayLinks) {
    const fs::path floppy = Floppy("floppy.img", "FLOPPY");
    // A character device node (made as root) or a link to one: a save over it must not turn
    // it into a regular file.
    const fs::path node = dir / "mynull.pld";
    // Creating a device node takes root's rights. Major 1, minor 3 is Linux's null device, so both
    // branches lead to the same device, once as a node and once through a link.
    if (geteuid() == 0) {
        ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    } else {
        fs::create_symlink("/dev/null", node);
    }
    ASSERT_EQ(::mkfifo((dir / "fifo.pld").c_str(), 0666), 0);
    fs::create_directory(dir / "folder.pld");
    struct Row {
        fs::path target;
        const char* said;
    };
    for (const Row& row : {Row{node, "is a character device"}, Row{dir / "fifo.pld", "is a FIFO"},
                           Row{dir / "folder.pld", "is a folder"}}) {
        SCOPED_TRACE(row.target.string());
        // symlink_status does not follow links, so for an ordinary user the type kept here is
        // "symlink". The check after each command then also catches a link replaced by a regular
        // file.
        const auto type = fs::symlink_status(row.target).type();
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"save", floppy.string(), row.target.string(), "--force"},
                 {"convert", floppy.string(), row.target.string(), "--force"},
                 {"describe", row.target.string(), "--set", "x"}}) {
            const auto r = RunCli(args);
            EXPECT_EQ(r.exitCode, 1) << args[0];
            EXPECT_NE(r.err.find(row.said), std::string::npos) << args[0] << ": " << r.err;
            EXPECT_EQ(fs::symlink_status(row.target).type(), type) << args[0];
        }
    }
    // A link to an image file: the file is written, the link stays.
    fs::create_symlink(dir / "real.pld", dir / "link.pld");
    // The link above was created while its target did not exist yet; this write supplies the
    // target before the save goes through the link.
    WriteAll(dir / "real.pld", Image(k360, 1));
    ASSERT_EQ(RunCli({"save", floppy.string(), (dir / "link.pld").string(), "--force"}).exitCode,
              0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.pld"));
    EXPECT_EQ(ReadAll(dir / "real.pld"), SavedImage(floppy));
    ASSERT_EQ(RunCli({"describe", (dir / "link.pld").string(), "--set", "via link"}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.pld"));
    EXPECT_EQ(RunCli({"describe", (dir / "real.pld").string()}).out, "via link\n");
}

TEST_F(SafeFilesWithFloppies, ASaveIntoAMissingFolderIsRefusedBeforeTheDiskIsRead) {
    const fs::path floppy = Floppy("floppy.img", "FLOPPY");
    // The engine test shows no sector is read; here the reason reaches the user.
    const auto r = RunCli({"save", floppy.string(), (dir / "missing" / "disk.pld").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
    // A message naming a sector would mean that the transfer had already begun.
    EXPECT_EQ(r.err.find("sector "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(SafeFilesWithFloppies, ReadersRefuseFifosAndFoldersWithoutBlocking) {
    const fs::path drive = Floppy("drive.img", "DRIVE");
    ASSERT_EQ(::mkfifo((dir / "fifo.pld").c_str(), 0666), 0);
    // Nobody holds the other end of the FIFO, so a plain blocking open for reading would wait for
    // ever and hang the test.
    for (const fs::path& p : {dir / "fifo.pld", dir.path()}) {
        const std::string kind = p == dir.path() ? "is a folder" : "is a FIFO";
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"info", p.string()},
                 {"list", p.string()},
                 {"describe", p.string()},
                 {"convert", p.string(), (dir / "out.img").string()},
                 {"restore", p.string(), drive.string(), "--yes"}}) {
            SCOPED_TRACE(args[0] + " " + p.string());
            const auto r = RunCli(args);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(r.out, "");
            // For restore and list only the status and the empty output are checked; the other
            // three must also name the kind of file.
            if (args[0] != "restore" && args[0] != "list") {
                EXPECT_NE(r.err.find(kind), std::string::npos) << r.err;
            }
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out.img"));
}

TEST(SafeFiles, StaleTemporaryFilesAreClearedByTheNextWriterInTheirFolder) {
    TempDir dir;
    const fs::path image = dir / "disk.pld";
    WriteAll(image, Image(k360, 3));
    // All the files below get the same age of one hour, so age alone cannot explain why one is
    // kept and another removed.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Left by runs that were killed; one is still being written by a live writer.
    for (const char* name : {".disk.pld.pelidor-Killed", ".other.pld.pelidor-a1b2c3",
                             ".disk.pld.pelidor-Live00"}) {
        WriteAll(dir / name, Bytes(100, 1));
        fs::last_write_time(dir / name, old);
    }
    // The lock is what marks a live writer. flock works on a read-only descriptor and belongs to
    // this open file, so the descriptor has to stay open until the command has run. LOCK_NB makes
    // a failure show at once instead of waiting.
    const int live = ::open((dir / ".disk.pld.pelidor-Live00").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    WriteAll(dir / "notes.txt", Bytes(3, 'n'));
    fs::last_write_time(dir / "notes.txt", old);

    ASSERT_EQ(RunCli({"describe", image.string(), "--set", "x"}).exitCode, 0);
    ::close(live);
    // The file named after other.pld is gone too: clearing covers the whole folder and not just
    // leftovers of the image being written. notes.txt is as old but has no temporary name, so it
    // stays.
    EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{".disk.pld.pelidor-Live00"});
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

#endif  // !_WIN32

// A raw 1.44 MB image whose last sector happens to end in a 16-bit length (4,070) and the
// marker: taken for a trailer, a description change cut 4,088 bytes of sectors off.
TEST(SafeFiles, ADescriptionChangeNeverCutsIntoTheSectors) {
    TempDir dir;
    Bytes image = Image(k144, 0x33);
    const Bytes fake = *MakeDescriptionTrailer(std::string(4070, 'd'));
    // The last 18 bytes of a trailer are its 2-byte length and 16-byte marker; 4,070 + 18 gives
    // the 4,088 bytes named above. Only this ending is copied, so the sectors look as if a trailer
    // ended there while the file keeps its size.
    std::copy(fake.end() - 18, fake.end(), image.end() - 18);
    const fs::path file = dir / "m.pld";
    WriteAll(file, image);

    auto r = RunCli({"info", file.string()});
    EXPECT_NE(r.out.find("description-length: 0\nvalid: yes\n"), std::string::npos) << r.out;
    EXPECT_EQ(RunCli({"describe", file.string()}).out, "");
    ASSERT_EQ(RunCli({"describe", file.string(), "--clear"}).exitCode, 0);
    // Clearing a description that is not there must leave the file as it was, look-alike ending
    // included.
    EXPECT_EQ(ReadAll(file), image);
    ASSERT_EQ(RunCli({"describe", file.string(), "--set", "abc"}).exitCode, 0);
    Bytes withText = image;
    const Bytes trailer = *MakeDescriptionTrailer("abc");
    // The real trailer goes after the look-alike one, so the file now ends in two
    // length-and-marker pairs. "abc" adds 3 + 18 = 21 bytes, and the last clear below must take
    // off exactly those.
    withText.insert(withText.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(ReadAll(file), withText);
    EXPECT_EQ(RunCli({"describe", file.string()}).out, "abc\n");
    ASSERT_EQ(RunCli({"describe", file.string(), "--clear"}).exitCode, 0);
    EXPECT_EQ(ReadAll(file), image);
}

// info, list and convert judge an image by one rule: where list refuses, info says
// "valid: no", and convert writes nothing.
TEST(SafeFiles, EveryReaderAgreesWhetherAnImageIsValid) {
    TempDir dir;
    struct Row {
        const char* label;
        void (*change)(TImageHeader&);
    };
    for (const Row& row : {Row{"code0", [](TImageHeader& h) { h.MediaCode = 0; }},
                           Row{"code9", [](TImageHeader& h) { h.MediaCode = 9; }},
                           Row{"sectors0", [](TImageHeader& h) { h.SectorCount = 0; }},
                           Row{"sectors1", [](TImageHeader& h) { h.SectorCount = 1; }}}) {
        SCOPED_TRACE(row.label);
        TImageHeader h = HeaderForMedia(k360);
        // The change has to come before SerializeHeader, which turns the header into the bytes
        // that are written.
        row.change(h);
        const auto head = SerializeHeader(h);
        Bytes bytes(head.begin(), head.end());
        const Bytes sectors = Image(k360, 0x11);
        // The sector data follows the altered count, so the file's length agrees with its header
        // and cannot be the reason for the refusal. A count of 1 gives 512 bytes, 0 gives none,
        // and the two rows with a changed code keep all 368,640. The count is widened before
        // multiplying so the product cannot overflow a narrower type.
        bytes.insert(bytes.end(), sectors.begin() + kHeaderSize,
                     sectors.begin() + kHeaderSize +
                         static_cast<long>(std::size_t{h.SectorCount} * 512));
        const fs::path file = dir / (std::string(row.label) + ".pld");
        WriteAll(file, bytes);
        const auto info = RunCli({"info", file.string()});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_NE(info.out.find("valid: no\n"), std::string::npos) << info.out;
        EXPECT_NE(info.err.find("correct image file"), std::string::npos) << info.err;
        EXPECT_EQ(RunCli({"list", file.string()}).exitCode, 1);
        const fs::path out = dir / (std::string(row.label) + ".img");
        EXPECT_EQ(RunCli({"convert", file.string(), out.string()}).exitCode, 1);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(RunCli({"describe", file.string(), "--set", "x"}).exitCode, 1);
        // A refused description change must leave even an invalid image byte for byte as it was.
        EXPECT_EQ(ReadAll(file), bytes);
    }
}

TEST(SafeFiles, ConvertReplacesAnExistingOutOnlyWithForce) {
    TempDir dir;
    WriteAll(dir / "in.pld", Image(k360, 7));
    WriteAll(dir / "out.img", {'o', 'l', 'd'});
    auto r = RunCli({"convert", (dir / "in.pld").string(), (dir / "out.img").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    // The parentheses around the braced list are needed: without them the preprocessor would split
    // it at its commas into extra macro arguments.
    EXPECT_EQ(ReadAll(dir / "out.img"), (Bytes{'o', 'l', 'd'}));
    r = RunCli({"convert", (dir / "in.pld").string(), (dir / "out.img").string(), "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Bytes image = Image(k360, 7);
    // The .img output holds bare sectors, so the expected bytes start after the image's header.
    EXPECT_EQ(ReadAll(dir / "out.img"), Bytes(image.begin() + kHeaderSize, image.end()));
    // A new OUT needs no --force.
    EXPECT_EQ(RunCli({"convert", (dir / "in.pld").string(), (dir / "new.img").string()}).exitCode,
              0);
}

}  // namespace
}  // namespace pelidor
