// pelidor-cli mount, judged from outside as a user sees it: the mounted folder read with the
// system's own calls against what mtools (mcopy -s, mdir, mattrib) finds in the same disk,
// writes refused on a read-only mount with the image left byte for byte, EIO exactly over
// unreadable sectors, and a read-write mount's changes judged by fsck.fat and mcopy after the
// image was written back (also after SIGINT and SIGKILL of a foreground mount). Every test
// unmounts its folder (fusermount3 -u -z) however it ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "FatDisks.h"
#include "FatTools.h"
#include "Td0Writer.h"
#include "core/Media.h"
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"
#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every file and folder under a root by its path ("/A/b.txt"): a file's bytes, nullopt for a
// folder.
using Tree = std::map<std::string, std::optional<Bytes>>;

Tree TreeOf(const fs::path& root) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string path = "/" + fs::relative(e.path(), root).generic_string();
        tree[path] = e.is_directory() ? std::nullopt : std::optional<Bytes>(ReadAll(e.path()));
    }
    return tree;
}

// What mcopy -s extracts from the bare image `image`.
Tree PeerExtract(const fs::path& image, const fs::path& into) {
    fs::create_directories(into);
    if (!RunTool("mcopy -s -n -m -i " + Quote(image.string()) + " ::/ " + Quote(into.string()))) {
        return {};
    }
    return TreeOf(into);
}

bool IsMounted(const fs::path& folder) {
    return RunCommand("mountpoint -q " + Quote(folder.string())) == 0;
}

// Waits up to 10 s for `done`.
template <typename F>
bool WaitFor(F&& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Whether no process holds `image`'s writer lock (flock), as a second writer would find it.
bool Unlocked(const fs::path& image) {
    const int fd = ::open(image.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class MountCli : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mounting needs /dev/fuse");
        }
        if (!HaveProgram("fusermount3") || !HaveProgram("mountpoint")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mounting needs fusermount3 and mountpoint");
        }
        if (!HaveFatTools() || !HaveProgram("fsck.fat")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools and fsck.fat judge the disks");
        }
        // The tree disk is made once (300 files take mtools a while) and copied for each test.
        static TempDir made;
        static const bool madeOk =
            MakeTreeDisk(DefaultMedia(), (made / "tree.img").string(), (made / "work").string());
        ASSERT_TRUE(madeOk);
        bare = dir / "tree.img";
        fs::copy_file(made / "tree.img", bare);
        folder = dir / "mnt";
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (!folder.empty()) {
            RunCommand("fusermount3 -u -z " + Quote(folder.string()) + " 2>/dev/null");
        }
        if (foreground > 0) {
            ::kill(foreground, SIGKILL);
            ::waitpid(foreground, nullptr, 0);
        }
    }

    // `bare` in the format of `extension` ("img" is `bare` itself).
    fs::path ImageAs(const std::string& extension) {
        if (extension == "img") {
            return bare;
        }
        const fs::path image = dir / ("tree." + extension);
        EXPECT_EQ(RunCli({"convert", bare.string(), image.string()}).exitCode, 0);
        return image;
    }

    // Mounts as a user would: the command returns once the folder is mounted.
    void Mount(const fs::path& image, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"mount", image.string(), folder.string()};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(IsMounted(folder));
    }
    // Mounts with --foreground in a child process of this test (its pid in `foreground`).
    void MountInForeground(const fs::path& image) {
        foreground = ::fork();
        ASSERT_GE(foreground, 0);
        if (foreground == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::execl(PELIDOR_CLI_PATH, "pelidor-cli", "mount", image.c_str(), folder.c_str(),
                    "--read-write", "--foreground", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(WaitFor([&] { return IsMounted(folder); }));
    }
    // Unmounts and waits for the mount to have written the image back and let it go.
    void Unmount(const fs::path& image) {
        ASSERT_EQ(RunCommand("fusermount3 -u " + Quote(folder.string())), 0);
        EXPECT_TRUE(WaitFor([&] { return Unlocked(image); }));
    }

    TempDir dir;
    fs::path bare;
    fs::path folder;
    pid_t foreground = -1;
};

class MountFormats : public MountCli, public ::testing::WithParamInterface<const char*> {};

// The mounted tree is what mcopy -s extracts, byte for byte; sizes, times (local time, as
// stored), free space and read-only attributes are mdir's and mattrib's; the label names the
// file system.
TEST_P(MountFormats, TreeBytesTimesAndAttributesAreThePeers) {
    const fs::path image = ImageAs(GetParam());
    const auto expected = PeerExtract(bare, dir / "peer");
    ASSERT_FALSE(expected.empty());
    std::uint64_t freeBytes = 0;
    const auto peer = PeerTree(bare.string(), &freeBytes);
    ASSERT_FALSE(peer.empty());

    Mount(image);
    EXPECT_EQ(TreeOf(folder), expected);
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(folder.c_str(), &fs), 0);
    EXPECT_EQ(std::uint64_t{fs.f_bfree} * fs.f_frsize, freeBytes) << "df shows mdir's free space";
    for (const auto& [path, entry] : peer) {
        struct stat st {};
        ASSERT_EQ(::stat((folder.string() + path).c_str(), &st), 0) << path;
        std::tm local{};
        localtime_r(&st.st_mtime, &local);
        EXPECT_EQ(S_ISDIR(st.st_mode), entry.folder) << path;
        if (!entry.folder) {
            EXPECT_EQ(static_cast<std::uint32_t>(st.st_size), entry.size) << path;
        }
        EXPECT_EQ((std::vector<int>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                    local.tm_hour, local.tm_min}),
                  (std::vector<int>{entry.year, entry.month, entry.day, entry.hour,
                                    entry.minute}))
            << path;
        const bool readOnly = entry.attributes.find('R') != std::string::npos;
        EXPECT_EQ((st.st_mode & 0222) == 0, readOnly) << path;
    }
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    bool named = false;
    while (std::getline(mounts, line)) {
        named = named || line.rfind("TREE " + folder.string() + " fuse.pelidor ro", 0) == 0;
    }
    EXPECT_TRUE(named) << "the label TREE names the read-only file system";
}

INSTANTIATE_TEST_SUITE_P(EveryWrittenFormat, MountFormats,
                         ::testing::Values("pld", "img", "imd"));

// Without --read-write nothing can be changed, and the image keeps every byte.
TEST_F(MountCli, ReadOnlyMountRefusesEveryWriteAndLeavesTheImage) {
    const fs::path image = ImageAs("pld");
    const Bytes before = ReadAll(image);
    Mount(image);
    const std::string root = folder.string();
    errno = 0;
    EXPECT_EQ(::open((root + "/new.txt").c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::open((root + "/README.TXT").c_str(), O_WRONLY), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::mkdir((root + "/NEW").c_str(), 0755), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::unlink((root + "/README.TXT").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::rename((root + "/A").c_str(), (root + "/Z").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::chmod((root + "/README.TXT").c_str(), 0444), -1);
    EXPECT_EQ(errno, EROFS);
    ASSERT_EQ(RunCommand("fusermount3 -u " + Quote(root)), 0);
    EXPECT_EQ(ReadAll(image), before);
}

// A sector an ImageDisk file holds as unavailable, or that a rescue map beside the image
// holds as not read, fails the reads over it, and only those.
TEST_F(MountCli, UnreadableSectorFailsOnlyTheReadsOverIt) {
    // BIG.BIN's second cluster (one sector a cluster on this medium).
    const auto clusters = PeerClusters(bare.string(), {kFragmentedFile});
    ASSERT_EQ(clusters.count(kFragmentedFile), 1u);
    ASSERT_GE(clusters.at(kFragmentedFile).size(), 3u);
    const std::uint32_t firstData = 1 + 2 * 9 + 14;  // 1.44M: boot, two 9-sector FATs, root
    const std::uint32_t lost = firstData + clusters.at(kFragmentedFile)[1] - 2;
    auto read = formats::ReadImageFile(bare, nullptr);
    ASSERT_TRUE(read.disk);
    read.disk->SetStatus(lost, formats::SectorState::Unreadable);
    const fs::path imd = dir / "damaged.imd";
    ASSERT_TRUE(formats::ImdFormat().Write(*read.disk, imd, {}).ok);
    const fs::path rescued = dir / "rescued.pld";
    ASSERT_EQ(RunCli({"convert", bare.string(), rescued.string()}).exitCode, 0);
    const std::uint64_t at = std::uint64_t{lost} * 512;
    const std::string map = "0x00000000 +\n0x00000000 " + std::to_string(at) + " +\n" +
                            std::to_string(at) + " 512 -\n" + std::to_string(at + 512) + " " +
                            std::to_string(2880 * 512 - at - 512) + " +\n";
    WriteAll(rescued.string() + ".map", Bytes(map.begin(), map.end()));
    const auto expected = PeerExtract(bare, dir / "peer");

    for (const fs::path& image : {imd, rescued}) {
        SCOPED_TRACE(image.filename().string());
        Mount(image);
        const int fd = ::open((folder.string() + kFragmentedFile).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char buffer[512];
        EXPECT_EQ(::pread(fd, buffer, 512, 0), 512) << "the first sector reads";
        errno = 0;
        EXPECT_EQ(::pread(fd, buffer, 512, 512), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(::pread(fd, buffer, 100, 1000), -1) << "a read that ends in it";
        EXPECT_EQ(::pread(fd, buffer, 512, 1024), 512) << "the sector after it reads";
        // Reads on a damaged disk reach the mount as asked (no read-ahead): one at the end
        // of the file has nothing to give, and the mount goes on.
        const auto size = static_cast<off_t>(fs::file_size(folder.string() + kFragmentedFile));
        EXPECT_EQ(::pread(fd, buffer, 512, size), 0) << "a read at the end";
        EXPECT_EQ(::pread(fd, buffer, 512, 1024), 512) << "the mount still serves";
        ::close(fd);
        for (const char* other :
             {"/Fragmented/FIRST.BIN", "/Fragmented/AFTER.BIN", "/README.TXT"}) {
            EXPECT_EQ(ReadAll(folder.string() + other), expected.at(other)) << other;
        }
        ASSERT_EQ(RunCommand("fusermount3 -u " + Quote(folder.string())), 0);
    }
}

// Changes made through the folder reach the image when it is unmounted: fsck.fat finds it
// clean and mcopy reads what was made. A name FAT cannot hold and a file larger than the free
// space are refused with EINVAL and ENOSPC, and leave nothing behind.
TEST_F(MountCli, ReadWriteChangesAreWrittenBackClean) {
    const auto before = PeerExtract(bare, dir / "before");
    Mount(bare, {"--read-write"});
    const fs::path root = folder;
    fs::create_directories(root / "New folder" / "Inner");
    const std::string longName = "A long name for a file written through the mount.txt";
    const std::string text(5000, 'x');
    {
        std::ofstream out(root / "New folder" / longName, std::ios::binary);
        out << text;
    }
    fs::remove(root / "README.TXT");
    fs::rename(root / "Many files", root / "Renamed folder");
    errno = 0;
    EXPECT_EQ(::open((root.string() + "/bad:name").c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, EINVAL);
    const int fd = ::open((root / "huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(256 * 1024, 'h');
    errno = 0;
    ssize_t written = 0;
    for (int i = 0; i < 10 && written >= 0; ++i) {  // 2.5 MB: more than the disk holds
        written = ::write(fd, chunk.data(), chunk.size());
    }
    EXPECT_EQ(written, -1);
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
    fs::remove(root / "huge.bin");
    Unmount(bare);

    EXPECT_EQ(RunCommand("fsck.fat -n " + Quote(bare.string()) + " >/dev/null 2>&1"), 0);
    auto expected = before;
    expected.erase("/README.TXT");
    Tree moved;
    for (auto it = expected.begin(); it != expected.end();) {
        if (it->first.rfind("/Many files", 0) == 0) {
            moved["/Renamed folder" + it->first.substr(11)] = it->second;
            it = expected.erase(it);
        } else {
            ++it;
        }
    }
    expected.merge(moved);
    expected["/New folder"] = std::nullopt;
    expected["/New folder/Inner"] = std::nullopt;
    expected["/New folder/" + longName] = Bytes(text.begin(), text.end());
    EXPECT_EQ(PeerExtract(bare, dir / "after"), expected);
}

// A read-write mount holds the image: a second read-write mount and describe are refused
// until it is unmounted, and the image is not changed by them.
TEST_F(MountCli, SecondWriterIsRefusedWhileMounted) {
    const fs::path image = ImageAs("pld");
    Mount(image, {"--read-write"});
    const Bytes before = ReadAll(image);
    const fs::path other = dir / "other";
    fs::create_directories(other);
    const CliResult second = RunCli({"mount", image.string(), other.string(), "--read-write"});
    EXPECT_NE(second.exitCode, 0);
    EXPECT_FALSE(IsMounted(other));
    if (IsMounted(other)) {
        RunCommand("fusermount3 -u -z " + Quote(other.string()));
    }
    EXPECT_NE(RunCli({"describe", image.string(), "--set", "changed"}).exitCode, 0);
    EXPECT_EQ(ReadAll(image), before);
    Unmount(image);
    EXPECT_EQ(RunCli({"describe", image.string(), "--set", "changed"}).exitCode, 0);
}

// A foreground mount stopped by Ctrl-C writes its changes back and unmounts; one killed with
// SIGKILL in the middle of changes leaves an image fsck.fat finds clean (old or new).
TEST_F(MountCli, StoppedOrKilledMountLeavesACleanImage) {
    for (const int signal : {SIGINT, SIGKILL}) {
        const std::string prefix = signal == SIGINT ? "/stopped " : "/killed ";
        SCOPED_TRACE(prefix);
        MountInForeground(bare);
        for (int i = 0; i < 30; ++i) {
            std::ofstream(folder.string() + prefix + std::to_string(i) + ".txt")
                << std::string(700 * (i + 1), static_cast<char>('a' + i % 26));
            if (i == 15) {
                // Past the idle time: a write back happens while changes go on.
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            }
        }
        ::kill(foreground, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(foreground, &status, 0), foreground);
        foreground = -1;
        RunCommand("fusermount3 -u -z " + Quote(folder.string()) + " 2>/dev/null");
        EXPECT_EQ(RunCommand("fsck.fat -n " + Quote(bare.string()) + " >/dev/null 2>&1"), 0);
        const auto after = PeerExtract(bare, dir / ("after" + std::to_string(signal)));
        if (signal == SIGINT) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(after.count(prefix + "29.txt"), 1u);
        } else {
            EXPECT_EQ(after.count(prefix + "15.txt"), 1u)
                << "written back after the pause";
        }
    }
}

// What cannot be mounted is refused before anything is mounted.
TEST_F(MountCli, RefusesWhatItCannotMount) {
    auto read = formats::ReadImageFile(bare, nullptr);
    ASSERT_TRUE(read.disk);
    const fs::path td0 = dir / "tree.td0";
    WriteAll(td0, formats::test::WriteTd0(*read.disk, {}));
    const fs::path file = dir / "not a folder";
    WriteAll(file, Bytes{1});
    struct Row {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"mount", td0.string(), folder.string(), "--read-write"}, "only read"},
        {{"mount", bare.string(), file.string()}, "is not a folder"},
        {{"mount", (dir / "missing.img").string(), folder.string()}, "missing.img"},
    };
    for (const Row& row : rows) {
        const CliResult r = RunCli(row.args);
        EXPECT_EQ(r.exitCode, 1) << row.args[1];
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_FALSE(IsMounted(folder));
    }
}

}  // namespace
}  // namespace pelidor::test
