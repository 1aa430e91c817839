// pelidor-cli save --batch: the names a TEMPLATE gives, and a batch of three disks swapped in
// a virtual drive file between the prompts, fed Enter and q on standard input as a script
// would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "cli/BatchSave.h"
#include "support/ExfatFolder.h"
#include "support/TempDir.h"
#include "support/Skips.h"

extern char** environ;

namespace pelidor {
namespace {

using cli::BatchFields;
using cli::ExpandBatchTemplate;

// A time in the log, ISO 8601 in UTC.
const std::string kTime = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";

TEST(BatchTemplate, ExpandsItsFields) {
    const BatchFields fields{7, "WORK_DISK", "2026-12-17"};
    struct Row {
        const char* templ;
        const char* expected;
    } rows[] = {
        {"disk{n}.pld", "disk7.pld"},
        {"disk{n:03}.pld", "disk007.pld"},
        {"disk{n:01}.pld", "disk7.pld"},
        {"/a/b/{date}-{label}-{n:04}.pld", "/a/b/2026-12-17-WORK_DISK-0007.pld"},
        {"{n}{n}", "77"},
        {"no fields.pld", "no fields.pld"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ExpandBatchTemplate(row.templ, fields).value_or("(refused)"), row.expected)
            << row.templ;
    }
    const BatchFields wide{1234, "", ""};
    EXPECT_EQ(*ExpandBatchTemplate("{n:03}", wide), "1234") << "a width is a least width";
}

TEST(BatchTemplate, RefusesWhatCannotNameEachDisk) {
    struct Row {
        const char* templ;
        const char* problem;  // a part of the message; "" when accepted
    } rows[] = {
        {"out/disk{n:03}.pld", ""},
        {"{label}-{n}.pld", ""},
        {"disk.pld", "must hold the counter"},
        {"{label}.pld", "must hold the counter"},
        {"{date}/disk{n}.pld", "not in its folder"},
        {"disk{N}.pld", "unknown field {N}"},
        {"disk{n:3}.pld", "unknown field {n:3}"},
        {"disk{n:010}.pld", "unknown field {n:010}"},
        {"disk{n.pld", "without its '}'"},
    };
    for (const Row& row : rows) {
        const std::string problem = cli::BatchTemplateProblem(row.templ);
        if (std::string(row.problem).empty())
            EXPECT_EQ(problem, "") << row.templ;
        else
            EXPECT_NE(problem.find(row.problem), std::string::npos) << row.templ << ": " << problem;
    }
}

TEST(BatchTemplate, LabelsBecomeSafeFileNameParts) {
    struct Row {
        const char* label;
        const char* safe;
    } rows[] = {
        {"WORK DISK", "WORK_DISK"}, {"", "nolabel"},     {"../ETC", "_._ETC"},
        {"A/B\\C", "A_B_C"},        {"..", "_."},        {"ÄRGER", "_RGER"},
        {"V1.2-x_y", "V1.2-x_y"},   {"\x1b[2J", "__2J"},
    };
    for (const Row& row : rows) EXPECT_EQ(cli::SafeFileLabel(row.label), row.safe) << row.label;
}

// pelidor-cli running with a pipe as standard input.
class RunningCli {
  public:
    RunningCli(const std::vector<std::string>& args, const std::filesystem::path& out,
               const std::filesystem::path& err) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv{const_cast<char*>(PELIDOR_CLI_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, PELIDOR_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input_ = fds[1];
    }
    ~RunningCli() {
        if (input_ >= 0)
            ::close(input_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Type(const std::string& text) {
        EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    pid_t pid() const { return pid_; }
    // The exit status, or -1 when it has not ended within `seconds`.
    int Wait(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool waited_ = false;
};

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits until `file` has `count` lines; false after 60 seconds.
bool WaitForLines(const std::filesystem::path& file, std::size_t count) {
    for (int i = 0; i < 600; ++i) {
        if (Lines(file).size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class BatchSave : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("sha256sum")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and sha256sum are needed");
        }
        for (const char* label : {"FIRST", "SECOND", "THIRD DISK"}) {
            const auto path = dir / (std::string(label) + ".img");
            ASSERT_EQ(test::RunCommand("mkfs.fat -C -n '" + std::string(label) + "' '" +
                                       path.string() + "' 720 >/dev/null"),
                      0);
            disks.push_back(path);
        }
        drive = dir / "drive.img";
        std::filesystem::copy_file(disks[0], drive);
        std::filesystem::create_directory(dir / "out");
    }

    // Puts disk `i` into the drive: a new file renamed over the old, as a swap looks to the
    // program (another file, another first sector).
    void Swap(std::size_t i) {
        const auto next = dir / "next.img";
        std::filesystem::copy_file(disks[i], next, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(next, drive);
    }

    // What `program` (sha256sum, md5sum) prints as the file's checksum.
    static std::string Sum(const char* program, const std::filesystem::path& file) {
        test::TempDir t;
        test::RunCommand(std::string(program) + " '" + file.string() + "' >'" + (t / "s").string() +
                         "'");
        const auto lines = Lines(t / "s");
        return lines.empty() ? "" : lines[0].substr(0, lines[0].find(' '));
    }
    static std::string Sha256(const std::filesystem::path& file) { return Sum("sha256sum", file); }

    test::TempDir dir;
    std::vector<std::filesystem::path> disks;
    std::filesystem::path drive;
};

TEST_F(BatchSave, ThreeDisksGiveThreeImagesAndThreeLogLinesThenStopOnQ) {
    // disk001 exists already: the batch never replaces it and moves the counter on.
    test::WriteAll(dir / "out" / "disk001-FIRST.pld", {1, 2, 3});
    const auto log = dir / "out" / "pelidor-batch.jsonl";
    RunningCli cli({"save", drive.string(), (dir / "out" / "disk{n:03}-{label}.pld").string(),
                    "--batch"},
                   dir / "stdout", dir / "stderr");

    ASSERT_TRUE(WaitForLines(log, 1)) << test::ReadAll(dir / "stderr").size();
    Swap(1);
    cli.Type("\n");
    ASSERT_TRUE(WaitForLines(log, 2));
    // Enter before the swap: the batch waits for the disk to change.
    cli.Type("\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(Lines(log).size(), 2u) << "the same disk is not saved twice";
    Swap(2);
    ASSERT_TRUE(WaitForLines(log, 3));
    cli.Type("q\n");
    EXPECT_EQ(cli.Wait(60), 0);

    const std::vector<std::pair<std::string, std::string>> expected{
        {"disk002-FIRST.pld", "FIRST"},
        {"disk003-SECOND.pld", "SECOND"},
        {"disk004-THIRD_DISK.pld", "THIRD DISK"}};
    const auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const auto image = dir / "out" / expected[i].first;
        ASSERT_TRUE(std::filesystem::exists(image)) << lines[i];
        // The image holds the disk's sectors after its 22-byte header.
        const auto bytes = test::ReadAll(image);
        const auto disk = test::ReadAll(disks[i]);
        ASSERT_EQ(bytes.size(), 22 + disk.size());
        EXPECT_TRUE(std::equal(disk.begin(), disk.end(), bytes.begin() + 22));
        // Each image has its record beside it, with the sectors' hash the log gives.
        const auto record = test::ReadAll(image.string() + ".dfxml");
        const std::string recordText(record.begin(), record.end());
        EXPECT_NE(recordText.find("<command>batch save</command>"), std::string::npos);
        EXPECT_NE(recordText.find("<hashdigest type='sha256'>" + Sha256(disks[i])),
                  std::string::npos)
            << recordText;
        // The image's name relative to the log, then the batch's drive and device, the disk's
        // times and the program.
        const std::string prefix = "{\"file\": \"" + expected[i].first + "\", \"label\": \"" +
                                   expected[i].second +
                                   "\", \"media\": \"720KB 3.5 Disk\", \"sectors\": 1440, "
                                   "\"unreadable\": 0, \"sha256\": \"" +
                                   Sha256(disks[i]) + "\", \"md5\": \"" +
                                   Sum("md5sum", disks[i]) +
                                   "\", \"unreadable-sectors\": [], \"files-hit\": [], "
                                   "\"map\": null, \"note\": null, \"drive\": \"" +
                                   drive.string() + "\", \"device\": \"";
        EXPECT_EQ(lines[i].substr(0, prefix.size()), prefix);
        EXPECT_TRUE(std::regex_match(lines[i].substr(std::min(prefix.size(), lines[i].size())),
                                     std::regex("[^\"]*\", \"started\": \"" + kTime +
                                                "\", \"ended\": \"" + kTime +
                                                "\", \"program\": \"pelidor-cli [0-9.]+\"\\}")))
            << lines[i];
    }
    EXPECT_EQ(test::ReadAll(dir / "out" / "disk001-FIRST.pld"),
              (std::vector<std::uint8_t>{1, 2, 3}));
    // Nothing else is left in the folder (the images, their records, the log, the file that
    // was there): no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"),
                            std::filesystem::directory_iterator()),
              8);
    const auto out = test::ReadAll(dir / "stdout");
    EXPECT_NE(std::string(out.begin(), out.end()).find("3 disks saved"), std::string::npos);
}

// Ctrl-C while the batch waits for the next disk ends it cleanly, with what was saved kept.
TEST_F(BatchSave, CtrlCBetweenDisksStopsCleanly) {
    const auto log = dir / "out" / "pelidor-batch.jsonl";
    RunningCli cli({"save", drive.string(), (dir / "out" / "d{n}.pld").string(), "--batch"},
                   dir / "stdout", dir / "stderr");
    ASSERT_TRUE(WaitForLines(log, 1));
    cli.Type("\n");  // the same disk stays in: the batch waits
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30), 0);
    EXPECT_EQ(Lines(log).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "d1.pld"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"),
                            std::filesystem::directory_iterator()),
              3)
        << "no temporary file is left (d1.pld, its record and the log are)";
}

// The end of the input is a stop too, and a refused TEMPLATE starts nothing.
TEST_F(BatchSave, EndOfInputStopsAndABadTemplateIsUsage) {
    const auto stopped = test::RunCli(
        {"save", drive.string(), (dir / "out" / "d{n}.pld").string(), "--batch", "--log",
         (dir / "my.log").string()});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    ASSERT_EQ(Lines(dir / "my.log").size(), 1u);
    // The log names the image relative to itself.
    EXPECT_EQ(Lines(dir / "my.log")[0].rfind("{\"file\": \"out/d1.pld\", ", 0), 0u)
        << Lines(dir / "my.log")[0];
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "d1.pld"));

    const auto refused =
        test::RunCli({"save", drive.string(), (dir / "out" / "d.pld").string(), "--batch"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("must hold the counter"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "d.pld"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "pelidor-batch.jsonl"));

    const auto logWithoutBatch = test::RunCli(
        {"save", drive.string(), (dir / "x.pld").string(), "--log", (dir / "l").string()});
    EXPECT_EQ(logWithoutBatch.exitCode, 2);
}

// A batch continues a box: its counter starts after the highest number already in the folder
// (whatever the other fields gave those names), or at --start; a missing folder is made.
TEST_F(BatchSave, TheCounterContinuesAfterTheFolderAndAMissingFolderIsMade) {
    const auto box = dir / "box" / "two";
    const auto made = test::RunCli({"save", drive.string(), (box / "d{n:03}-{label}.pld").string(),
                                    "--batch"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(std::filesystem::exists(box / "d001-FIRST.pld"));

    test::WriteAll(box / "d007-OLD.pld", {1});
    test::WriteAll(box / "d999.txt", {1});  // not a name the template gives
    const auto next = test::RunCli({"save", drive.string(), (box / "d{n:03}-{label}.pld").string(),
                                    "--batch"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(std::filesystem::exists(box / "d008-FIRST.pld"));

    const auto started = test::RunCli({"save", drive.string(),
                                       (box / "d{n:03}-{label}.pld").string(), "--batch",
                                       "--start", "20"});
    EXPECT_EQ(started.exitCode, 0) << started.err;
    EXPECT_TRUE(std::filesystem::exists(box / "d020-FIRST.pld"));
    const auto lines = Lines(box / "pelidor-batch.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("\"md5\": \"" + Sum("md5sum", disks[0]) + "\""), std::string::npos)
        << lines[2];
}

// A TEMPLATE ending in a bare-sector extension saves each disk's bare sectors, as save does;
// the hidden name it is saved under first is left behind by no one.
// The template's extension chooses the format of every image, as for one save: bare sectors,
// or an ImageDisk file; the log's checksums are those of the sectors either way.
TEST_F(BatchSave, ATemplatesExtensionChoosesTheFormat) {
    const struct {
        const char* templ;
        const char* name;
        const char* format;  // as info names it
    } rows[] = {{"d{n}.img", "d1.img", "format: bare 720 KB sector image\n"},
                {"e{n}.imd", "e1.imd", "format: ImageDisk file\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.templ);
        test::TempDir out;
        const auto r = test::RunCli({"save", drive.string(), (out / row.templ).string(),
                                     "--batch"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto info = test::RunCli({"info", "--hash", (out / row.name).string()});
        EXPECT_NE(info.out.find(row.format), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("sha256: " + Sha256(disks[0])), std::string::npos) << info.out;
        const auto lines = Lines(out / "pelidor-batch.jsonl");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(Sha256(disks[0])), std::string::npos) << lines[0];
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                                std::filesystem::directory_iterator()),
                  3);  // the image, its record and the log
    }
}

// --no-record: a batch leaves the image and the log alone.
TEST_F(BatchSave, NoRecordLeavesTheImageAndTheLog) {
    const auto r = test::RunCli({"save", drive.string(), (dir / "out" / "d{n}.img").string(),
                                 "--batch", "--no-record"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "d1.img"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"),
                            std::filesystem::directory_iterator()),
              2);
}

// Disks whose boot sectors cannot name their medium (blank, or another system's) are saved
// in a batch when --media names it, as one save does; without it each is refused.
TEST_F(BatchSave, MediaNamesTheMediumOfDisksWhoseBootSectorCannot) {
    std::vector<std::uint8_t> sectors(737280, 0);
    for (std::size_t i = 512; i < sectors.size(); ++i) {
        sectors[i] = static_cast<std::uint8_t>(i / 512 + i);
    }
    test::WriteAll(drive, sectors);
    const auto refused =
        test::RunCli({"save", drive.string(), (dir / "out" / "d{n}.pld").string(), "--batch"});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "d1.pld"));
    // The disk not saved is in the log with its reason.
    const auto logged = Lines(dir / "out" / "pelidor-batch.jsonl");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("{\"file\": null, \"saved\": false, \"reason\": \"the medium of "
                              "the disk could not be told (--media names it)\", \"note\": null, "
                              "\"drive\": \"" + drive.string() + "\", ",
                              0),
              0u)
        << logged[0];

    const auto saved = test::RunCli({"save", drive.string(),
                                     (dir / "out" / "d{n}.pld").string(), "--batch", "--media",
                                     "720K"});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    const auto image = test::ReadAll(dir / "out" / "d1.pld");
    ASSERT_EQ(image.size(), 22 + sectors.size());
    EXPECT_TRUE(std::equal(sectors.begin(), sectors.end(), image.begin() + 22));
    const auto lines = Lines(dir / "out" / "pelidor-batch.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\"media\": \"720KB 3.5 Disk\", \"sectors\": 1440"),
              std::string::npos)
        << lines[1];
}

// A batch killed between saving a disk and naming it leaves the image under its hidden name.
// A later batch in the folder tells the user of each such image whose process is gone, and
// leaves every one as it is: it holds a whole disk.
TEST_F(BatchSave, ImagesThatAnEndedBatchLeftAreNamedAndKept) {
    const auto out = dir / "out";
    const std::vector<std::pair<std::string, bool>> hidden{
        {".pelidor-batch-999999999.pld", true},  // no such process
        {".pelidor-batch-999999998-2.pld", true},
        {".pelidor-batch-1.pld", false},  // a running process: its batch may be saving now
    };
    for (const auto& [name, told] : hidden) {
        test::WriteAll(out / name, {7, 7, 7});
    }
    const auto r = test::RunCli({"save", drive.string(), (out / "d{n}.pld").string(), "--batch"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(out / "d1.pld"));
    for (const auto& [name, told] : hidden) {
        SCOPED_TRACE(name);
        EXPECT_EQ(r.err.find((out / name).string() + " holds that disk") != std::string::npos,
                  told)
            << r.err;
        EXPECT_EQ(test::ReadAll(out / name), (std::vector<std::uint8_t>{7, 7, 7}));
    }
}

// An image that cannot be given its name (here a name too long for the file system) stays
// under its hidden name, as the message says, for the user or the next batch to name.
TEST_F(BatchSave, AnImageThatCannotBeNamedStaysWhereTheMessageSays) {
    const std::string templ = (dir / "out" / (std::string(248, 'x') + "{label}{n}.pld")).string();
    const auto r = test::RunCli({"save", drive.string(), templ, "--batch"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string said = " It stays as ";
    const std::size_t at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string hidden = r.err.substr(at + said.size(),
                                            r.err.find("; the batch stops", at) - at - said.size());
    const auto image = test::ReadAll(hidden);
    const auto disk = test::ReadAll(disks[0]);
    ASSERT_EQ(image.size(), 22 + disk.size()) << hidden;
    EXPECT_TRUE(std::equal(disk.begin(), disk.end(), image.begin() + 22));
    EXPECT_TRUE(Lines(dir / "out" / "pelidor-batch.jsonl").empty());
}

// On a file system without hard links and without RENAME_NOREPLACE (exFAT, as on USB sticks),
// every disk is still named, logged, and nothing hidden is left.
TEST_F(BatchSave, NamesImagesWhereThereAreNoHardLinks) {
    test::ExfatFolder exfat(dir.path());
    if (exfat.path().empty()) {
        if (!test::RunsAsRoot()) GTEST_SKIP() << "a loop device needs root";
        PELIDOR_SKIP_FOR_MISSING_TOOL(exfat.missing());
    }
    const auto r = test::RunCli(
        {"save", drive.string(), (exfat.path() / "d{n}-{label}.pld").string(), "--batch"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto image = test::ReadAll(exfat.path() / "d1-FIRST.pld");
    ASSERT_EQ(image.size(), 22 + test::ReadAll(disks[0]).size()) << r.err;
    EXPECT_EQ(Lines(exfat.path() / "pelidor-batch.jsonl").size(), 1u);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(exfat.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d1-FIRST.pld", "d1-FIRST.pld.dfxml",
                                               "pelidor-batch.jsonl"}));
}

// Another user's link planted at the hidden name of a running batch, in a sticky folder that
// everyone may write in, never turns the next disk's save into a write of the file it names.
TEST_F(BatchSave, ALinkPlantedAtTheHiddenNameIsNeverWrittenThrough) {
    if (!test::RunsAsRoot()) GTEST_SKIP() << "another user's link needs root to plant";
    if (!test::HaveProgram("setpriv")) PELIDOR_SKIP_FOR_MISSING_TOOL("setpriv is needed");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all &
                                                 ~std::filesystem::perms::group_write &
                                                 ~std::filesystem::perms::others_write);
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    test::WriteAll(dir / "victim", {'k', 'e', 'e', 'p'});
    const auto log = shared / "pelidor-batch.jsonl";
    RunningCli cli({"save", drive.string(), (shared / "d{n}.pld").string(), "--batch"},
                   dir / "stdout", dir / "stderr");
    ASSERT_TRUE(WaitForLines(log, 1));
    const auto hidden = shared / (".pelidor-batch-" + std::to_string(cli.pid()) + ".pld");
    ASSERT_EQ(test::RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups ln -s '" +
                               (dir / "victim").string() + "' '" + hidden.string() + "'"),
              0);
    Swap(1);
    cli.Type("\n");
    ASSERT_TRUE(WaitForLines(log, 2)) << test::ReadAll(dir / "stderr").size();
    cli.Type("q\n");
    EXPECT_EQ(cli.Wait(60), 0);
    EXPECT_EQ(test::ReadAll(dir / "victim"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(std::filesystem::is_symlink(hidden));
    const auto image = test::ReadAll(shared / "d2.pld");
    const auto disk = test::ReadAll(disks[1]);
    ASSERT_EQ(image.size(), 22 + disk.size());
    EXPECT_TRUE(std::equal(disk.begin(), disk.end(), image.begin() + 22));
}

// A batch killed after naming an image and before logging it: the next batch in the folder
// adds the missing line to that batch's log (once), and removes a hidden name that is still a
// second link to the named image.
TEST_F(BatchSave, TheNextBatchLogsAnImageAKilledBatchNamed) {
    const auto out = dir / "out";
    const auto oldLog = dir / "old.jsonl";
    test::WriteAll(oldLog, {});
    test::WriteAll(out / "old1.pld", {9, 9});
    const auto hidden = out / ".pelidor-batch-999999999.pld";
    std::filesystem::create_hard_link(out / "old1.pld", hidden);
    const std::string line = "{\"file\": \"old1\"}\n";
    const std::string record = oldLog.string() + '\0' + (out / "old1.pld").string() + '\0' +
                               line + '\0';
    test::WriteAll(out / ".pelidor-batch-999999999.pld.naming",
                   std::vector<std::uint8_t>(record.begin(), record.end()));

    for (int run = 0; run < 2; ++run) {
        const auto r = test::RunCli({"save", drive.string(), (out / "d{n}.pld").string(),
                                     "--batch"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("holds that disk"), std::string::npos) << r.err;
        const std::string told = "An earlier batch stopped before it logged " +
                                 (out / "old1.pld").string() + "; its line was added to " +
                                 oldLog.string() + ".";
        EXPECT_EQ(r.err.find(told) != std::string::npos, run == 0) << r.err;
    }
    EXPECT_EQ(Lines(oldLog), std::vector<std::string>{"{\"file\": \"old1\"}"});
    EXPECT_FALSE(std::filesystem::exists(hidden));
    EXPECT_FALSE(std::filesystem::exists(out / ".pelidor-batch-999999999.pld.naming"));
    EXPECT_EQ(test::ReadAll(out / "old1.pld"), (std::vector<std::uint8_t>{9, 9}));
}

// --note without a text asks for each disk's note on a terminal (a pseudo-terminal made by
// script(1)); the note goes into the log line and the record. Without a terminal there is no
// one to ask: refused before the first disk.
TEST_F(BatchSave, NoteIsAskedForEachDiskOnATerminal) {
    if (!test::HaveProgram("script")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("script(1) is needed for a terminal");
    }
    const auto answers = dir / "answers";
    const std::string typed = "box 3 \"games\"\nq\n";
    test::WriteAll(answers, std::vector<std::uint8_t>(typed.begin(), typed.end()));
    const std::string command = std::string(PELIDOR_CLI_PATH) + " save '" + drive.string() +
                                "' '" + (dir / "out" / "d{n}.pld").string() +
                                "' --batch --note";
    const auto seen = dir / "seen";
    test::RunCommand("ulimit -t 20; script -qec \"" + command + "\" /dev/null < '" +
                     answers.string() + "' > '" + seen.string() + "'");
    const auto bytes = test::ReadAll(seen);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Note for the disk in " + drive.string() + " (Enter for none): "),
              std::string::npos)
        << text;
    const auto lines = Lines(dir / "out" / "pelidor-batch.jsonl");
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_NE(lines[0].find("\"note\": \"box 3 \\\"games\\\"\""), std::string::npos) << lines[0];
    const auto record = test::ReadAll(dir / "out" / "d1.pld.dfxml");
    EXPECT_NE(std::string(record.begin(), record.end()).find("box 3 &quot;games&quot;"),
              std::string::npos);

    const auto refused = test::RunCli({"save", drive.string(),
                                       (dir / "other" / "d{n}.pld").string(), "--batch",
                                       "--note"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("on a terminal"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "other" / "d1.pld"));
    // A note given with its text is every disk's, terminal or not.
    const auto given = test::RunCli({"save", drive.string(), (dir / "given" / "d{n}.pld").string(),
                                     "--batch", "--note=shelf B"});
    EXPECT_EQ(given.exitCode, 0) << given.err;
    ASSERT_EQ(Lines(dir / "given" / "pelidor-batch.jsonl").size(), 1u);
    EXPECT_NE(Lines(dir / "given" / "pelidor-batch.jsonl")[0].find("\"note\": \"shelf B\""),
              std::string::npos);
}

// A log that is a FIFO (or anything but a regular file) is refused at once, never waited on.
TEST_F(BatchSave, ALogThatIsAFifoIsRefusedAtOnce) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "--log FIFO" : "the default log");
        const auto fifo = named ? dir / "fifo" : dir / "out" / "pelidor-batch.jsonl";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        std::vector<std::string> args{"save", drive.string(), (dir / "out" / "d{n}.pld").string(),
                                      "--batch"};
        if (named) {
            args.insert(args.end(), {"--log", fifo.string()});
        }
        RunningCli cli(args, dir / "stdout", dir / "stderr");
        EXPECT_EQ(cli.Wait(20), 1);
        const auto err = test::ReadAll(dir / "stderr");
        EXPECT_EQ(std::string(err.begin(), err.end()),
                  "pelidor-cli: The log " + fifo.string() +
                      " cannot be written: it is a FIFO, not a file.\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / "d1.pld"));
        std::filesystem::remove(fifo);
    }
}

}  // namespace
}  // namespace pelidor
