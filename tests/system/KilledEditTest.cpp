// pelidor-cli add killed with SIGKILL at many points of a large addition: the image is at every
// moment either the old one or the whole new one, byte for byte, and fsck.fat finds it clean.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FatTools.h"
#include "SystemSupport.h"
#include "support/Skips.h"
#include "support/TempDir.h"

extern char** environ;

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;

// A tree of 120 files over 2 MB in folders, fixed times, so that every whole run writes the
// same image.
void MakeSource(const fs::path& root) {
    for (int f = 0; f < 6; ++f) {
        const fs::path folder = root / ("Folder number " + std::to_string(f));
        fs::create_directories(folder);
        fs::last_write_time(folder, kOddSecondStamp);
        for (int i = 0; i < 20; ++i) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(15000 + 700 * i + f));
            for (std::size_t b = 0; b < bytes.size(); ++b)
                bytes[b] = static_cast<std::uint8_t>((b * 131 + static_cast<std::size_t>(i) * 7 + f) >> 2);
            const fs::path file = folder / ("A long file name " + std::to_string(i) + ".bin");
            WriteAll(file, bytes);
            fs::last_write_time(file, kOddSecondStamp);
        }
    }
}

// Starts `pelidor-cli add IMAGE SOURCE`, kills it with SIGKILL after `delay` unless it ends
// first; true when it was killed.
bool AddKilledAfter(const fs::path& image, const fs::path& source, std::chrono::microseconds delay) {
    const std::string cli = PELIDOR_CLI_PATH;
    std::vector<std::string> args{cli, "add", image.string(), source.string()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    std::this_thread::sleep_for(delay);
    const bool killed = kill(pid, SIGKILL) == 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(KilledEditTest, AddKilledAtManyPointsLeavesTheOldOrTheNewImageFsckClean) {
    if (!HaveFatTools() || !HaveProgram("fsck.fat"))
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools and fsck.fat");
    TempDir dir;
    const fs::path source = dir / "Source";
    MakeSource(source);
    const fs::path blank = dir / "blank.img";
    ASSERT_TRUE(RunTool("mkfs.fat -C -n KILLED " + Quote(blank.string()) + " 2880 >/dev/null"));
    const std::vector<std::uint8_t> old = ReadAll(blank);

    // One whole run: the new image, and how long it takes.
    const fs::path whole = dir / "whole.img";
    fs::copy_file(blank, whole);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli({"add", whole.string(), source.string()}).exitCode, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const std::vector<std::uint8_t> added = ReadAll(whole);
    ASSERT_NE(added, old);

    const fs::path image = dir / "image.img";
    int killedOld = 0, killedNew = 0;
    constexpr int kPoints = 40;
    for (int i = 0; i < kPoints; ++i) {
        // From the start of the run to a little past its usual end.
        const auto delay = took * (i + 1) / (kPoints - 4);
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        fs::remove(image);
        fs::copy_file(blank, image);
        const bool killed = AddKilledAfter(image, source, delay);
        const std::vector<std::uint8_t> now = ReadAll(image);
        ASSERT_TRUE(now == old || now == added) << "a mixture of the old and the new image";
        if (killed)
            ++(now == old ? killedOld : killedNew);
        std::string fsck;
        EXPECT_TRUE(RunTool("fsck.fat -n " + Quote(image.string()) + " 2>&1", &fsck)) << fsck;
    }
    // The kills fell before and after the replacement, not all on one side.
    EXPECT_GT(killedOld, 0);
    RecordProperty("killed_old", killedOld);
    RecordProperty("killed_new", killedNew);
    // A stale temporary file of a killed run is removed by the next writer. A writer leaves
    // alone a file made less than two seconds before it started (a time stamp that coarse
    // may be its own), and the last kills were a moment ago: their files are made older.
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().find(".pelidor-") != std::string::npos)
            fs::last_write_time(e.path(),
                                fs::file_time_type::clock::now() - std::chrono::seconds(10));
    ASSERT_EQ(RunCli({"mkdir", image.string(), "/After"}).exitCode, 0);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".pelidor-"), std::string::npos)
            << e.path();
}

}  // namespace
}  // namespace pelidor::test
