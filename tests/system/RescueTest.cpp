// pelidor-cli rescue on a failing disk made of real system calls (pelidor-faultfs), opened as
// a file and behind a loop device: what it recovers, what it names as lost, what a second run
// reads, what ddrescuelog makes of its map, and what an interrupted or killed run leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FatTools.h"
#include "SystemSupport.h"
#include "support/FaultDisk.h"
#include "support/TempDir.h"
#include "support/Skips.h"
#include "formats/imd/ImdFormat.h"
#include "engine/RescueEngine.h"

extern char** environ;

namespace pelidor {
namespace {

using test::FaultDisk;
using test::SectorFaults;

const MediaEntry& k144 = MediaTable[0];
// mtools puts the files one after the other from the first data sector (33): ALPHA.BIN
// 33-112, BETA.BIN 113-312, GAMMA.TXT 313-332. One bad sector in each.
const std::vector<std::uint32_t> kBad{40, 200, 320};
// In a FAT copy, in ALPHA.BIN, in BETA.BIN, in free space, on the last cylinder.
const std::vector<std::uint32_t> kWeak{10, 50, 250, 1500, 2800};
// Where a retry moves the head (rescue's head-away reads): the first sector of cylinder 0 or 79.
const std::set<std::uint64_t> kHeadAway{0, 79u * 36 * 512};

std::string Output(const std::string& command) {
    test::TempDir d;
    test::RunCommand(command + " >" + test::Quote((d / "o").string()) + " 2>&1");
    const auto bytes = test::ReadAll(d / "o");
    return {bytes.begin(), bytes.end()};
}

class RescueSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        PELIDOR_SKIP_WITHOUT_FAULT_DISK();
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("mcopy") ||
            !test::HaveProgram("ddrescuelog")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools and ddrescuelog are needed");
        }
        backing = test::MakePatternFloppy(dir / "backing.img", k144, 7);
        ASSERT_FALSE(backing.empty());
        for (const auto& [name, kb] : {std::pair{"ALPHA.BIN", 40}, std::pair{"BETA.BIN", 100},
                                       std::pair{"GAMMA.TXT", 10}}) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kb) * 1024);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 512 + name[0]);
            }
            test::WriteAll(dir / name, bytes);
            ASSERT_EQ(test::RunCommand("mcopy -i " + test::Quote(backing.string()) + " " +
                                       test::Quote((dir / name).string()) + " ::/" + name),
                      0);
        }
        original = test::ReadAll(backing);
        image = dir / "rescued.pld";
        map = dir / "rescued.map";
    }

    SectorFaults Faults(std::vector<std::uint32_t> bad) const {
        SectorFaults f;
        f.bad = std::move(bad);
        f.weak = kWeak;
        f.weakFailures = 2;
        return f;
    }
    test::CliResult Rescue(const std::string& drive, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"rescue", drive, image.string(), "--map", map.string()};
        args.insert(args.end(), more.begin(), more.end());
        return test::RunCliLimited(args);
    }
    // The sectors ddrescuelog lists with status '+'.
    std::set<std::uint32_t> DdrescueGood() const {
        std::istringstream in(Output("ddrescuelog -b 512 -l+ " + test::Quote(map.string())));
        std::set<std::uint32_t> good;
        for (std::uint32_t s; in >> s;) {
            good.insert(s);
        }
        return good;
    }
    // Checks that every sector the map holds as good is the disk's own in the image.
    void ExpectGoodSectorsAreTheDisks(const std::set<std::uint32_t>& good) {
        const auto sectors = test::ImageSectors(image);
        ASSERT_EQ(sectors.size(), k144.Bytes());
        for (const auto s : good) {
            ASSERT_TRUE(std::equal(sectors.begin() + s * 512, sectors.begin() + (s + 1) * 512,
                                   original.begin() + s * 512))
                << "sector " << s << " is claimed good but differs";
        }
    }
    // The sectors a later run reads first to recognise the disk (SameDiskSample).
    std::set<std::uint32_t> Sample() const {
        const auto text = test::ReadAll(map);
        const auto parsed =
            RescueMap::Parse(std::string(text.begin(), text.end()), k144.SectorCount);
        if (!parsed) {
            ADD_FAILURE() << "the map does not parse";
            return {};
        }
        const auto sample = SameDiskSample(*parsed, test::ImageSectors(image));
        return {sample.begin(), sample.end()};
    }
    std::set<std::uint32_t> AllBut(const std::vector<std::uint32_t>& lost) const {
        std::set<std::uint32_t> all;
        for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
            if (std::find(lost.begin(), lost.end(), s) == lost.end()) {
                all.insert(s);
            }
        }
        return all;
    }

    test::TempDir dir;
    std::filesystem::path backing, image, map;
    std::vector<std::uint8_t> original;
};

TEST_F(RescueSystemTest, BadAndWeakSectorsThenASecondRunAfterOneHeals) {
    {
        FaultDisk disk(backing, Faults(kBad));
        ASSERT_TRUE(disk.ok()) << disk.error();
        const auto r = Rescue(disk.drive());
        EXPECT_EQ(r.exitCode, 3) << test::Excerpt(r.err);
        EXPECT_EQ(test::SectorLines(r.err),
                  (std::vector<std::string>{"sector 40 (cylinder 1, head 0, sector 5)",
                                            "sector 200 (cylinder 5, head 1, sector 3)",
                                            "sector 320 (cylinder 8, head 1, sector 15)"}));
        for (const char* file : {"/ALPHA.BIN", "/BETA.BIN", "/GAMMA.TXT"}) {
            EXPECT_NE(r.out.find(file), std::string::npos) << file << " not named:\n" << r.out;
        }
    }
    EXPECT_EQ(test::RunCommand("ddrescuelog -t " + test::Quote(map.string()) + " >/dev/null"), 0);
    EXPECT_NE(test::RunCommand("ddrescuelog -D " + test::Quote(map.string())), 0)
        << "ddrescuelog takes a map with bad sectors for finished";
    EXPECT_EQ(DdrescueGood(), AllBut(kBad));
    ExpectGoodSectorsAreTheDisks(DdrescueGood());

    // BETA.BIN's sector reads now; the second run must read it and nothing already read but
    // the sectors that recognise the disk.
    FaultDisk healed(backing, Faults({40, 320}));
    ASSERT_TRUE(healed.ok()) << healed.error();
    const auto goodBefore = DdrescueGood();
    const auto sample = Sample();
    const auto r = Rescue(healed.drive());
    EXPECT_EQ(r.exitCode, 3) << test::Excerpt(r.err);
    EXPECT_EQ(test::SectorLines(r.err).size(), 2u) << r.err;
    for (const auto& q : healed.Requests()) {
        if (q.write) {
            continue;
        }
        const bool headAway = q.length == 512 && (kHeadAway.count(q.offset) != 0 ||
                                                  sample.count(q.offset / 512) != 0);
        for (std::uint64_t s = q.offset / 512; s * 512 < q.offset + q.length && !headAway; ++s) {
            EXPECT_EQ(goodBefore.count(static_cast<std::uint32_t>(s)), 0u)
                << "read sector " << s << " again (request at " << q.offset << ")";
        }
    }
    EXPECT_EQ(DdrescueGood(), AllBut({40, 320}));
    ExpectGoodSectorsAreTheDisks(DdrescueGood());
}

// A rescue resumed with another disk in the drive (disk 1 failed at sectors 40-1500): the
// second disk is refused after the sample reads, and the image and map stay as they were.
TEST_F(RescueSystemTest, AnotherDiskOnResumeIsRefusedAndBothFilesStay) {
    std::vector<std::uint32_t> failing;
    for (std::uint32_t s = 40; s <= 1500; ++s) {
        failing.push_back(s);
    }
    {
        FaultDisk disk(backing, Faults(failing));
        ASSERT_TRUE(disk.ok()) << disk.error();
        ASSERT_EQ(Rescue(disk.drive(), {"--retries", "0"}).exitCode, 3);
    }
    const auto imageBefore = test::ReadAll(image);
    const auto mapBefore = test::ReadAll(map);
    const auto sample = Sample();
    const auto other = test::MakePatternFloppy(dir / "other.img", k144, 8);
    ASSERT_FALSE(other.empty());
    FaultDisk disk(other, SectorFaults{});
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto r = Rescue(disk.drive(), {"--retries", "0"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("is not the one"), std::string::npos) << r.err;
    EXPECT_TRUE(test::ReadAll(image) == imageBefore);
    EXPECT_TRUE(test::ReadAll(map) == mapBefore);
    for (const auto& q : disk.Requests()) {
        EXPECT_FALSE(q.write);
        EXPECT_TRUE(sample.count(q.offset / 512) != 0 && q.length == 512)
            << "read beyond the sample at " << q.offset << " (" << q.length << " bytes)";
    }
}

// A clean rescue, then a plain save over the same image while sectors 100-110 fail (they are
// zeros in it now): the next rescue must not take the map's word that they were read.
TEST_F(RescueSystemTest, AMapIsRefusedAfterASaveOverItsImage) {
    {
        FaultDisk disk(backing, SectorFaults{});
        ASSERT_TRUE(disk.ok()) << disk.error();
        ASSERT_EQ(Rescue(disk.drive()).exitCode, 0);
    }
    FaultDisk disk(backing, Faults({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}));
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto saved = test::RunCliLimited({"save", disk.drive(), image.string(), "--force"});
    ASSERT_EQ(saved.exitCode, 3) << test::Excerpt(saved.err);
    const auto imageBefore = test::ReadAll(image);
    const auto requestsBefore = disk.Requests().size();
    const auto r = Rescue(disk.drive());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("does not belong to"), std::string::npos) << r.err;
    EXPECT_EQ(disk.Requests().size(), requestsBefore) << "the disk was read";
    EXPECT_TRUE(test::ReadAll(image) == imageBefore);
}

// Behind a loop device the kernel reads pages of 4 KB: only the unbuffered sector reads of
// pass 2 keep a bad sector from taking its seven neighbours with it.
TEST_F(RescueSystemTest, ThroughALoopDeviceOnlyTheBadSectorsAreLost) {
    FaultDisk disk(backing, Faults(kBad), FaultDisk::Loop::kReadOnly);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto r = Rescue(disk.drive(), {"--json", "--fill", "marker"});
    EXPECT_EQ(r.exitCode, 3) << test::Excerpt(r.err);
    EXPECT_NE(r.out.find("\"unreadable\": 3,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"sector\": 200,"), std::string::npos) << r.out;
    // Each run of sectors hit is an object a script reads without parsing a sentence.
    EXPECT_NE(r.out.find("{\"kind\": \"file\", \"path\": \"/BETA.BIN\", \"first-byte\": "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"first-sector\": 200, \"last-sector\": 200, \"sectors\": 1, "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(DdrescueGood(), AllBut(kBad));
    ExpectGoodSectorsAreTheDisks(DdrescueGood());
    const auto requests = disk.Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& q) {
        return !q.write && q.offset == 200 * 512 && q.length == 512;
    })) << "no read of the bad sector alone reached the disk: the page cache was in the way";
    const auto sectors = test::ImageSectors(image);
    ASSERT_EQ(sectors.size(), k144.Bytes());
    EXPECT_EQ(std::string(sectors.begin() + 200 * 512, sectors.begin() + 200 * 512 + 33),
              "PELIDOR UNREADABLE SECTOR 000200 ");
}

// An ImageDisk file written by save or rescue from the failing disk says which sectors were not
// read: exactly the bad ones are unavailable (no data claimed), every other one is the disk's,
// and libdsk reads the same file back. A second rescue goes on from its working copy and keeps
// the comment.
TEST_F(RescueSystemTest, AnImageDiskFileMarksTheUnreadSectorsUnavailable) {
    if (!test::HaveProgram("dsktrans")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("dsktrans (libdsk-utils) reads the ImageDisk files");
    }
    const auto unavailable = [](const formats::DiskImage& disk) {
        std::vector<std::uint32_t> sectors;
        for (std::uint32_t s = 0; s < disk.SectorCount(); ++s) {
            if (disk.Status(s) != formats::SectorState::Good) {
                sectors.push_back(s);
            }
        }
        return sectors;
    };
    const struct {
        const char* command;
        std::vector<std::uint32_t> bad;
        bool weak;  // the weak sectors fail too (twice each)
    } rows[] = {{"save", kBad, false}, {"rescue", kBad, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const auto imd = dir / (std::string(row.command) + ".imd");
        // A save reads a weak sector twice at most: only the bad ones fail for it.
        SectorFaults badOnly;
        badOnly.bad = row.bad;
        FaultDisk disk(backing, row.weak ? Faults(row.bad) : badOnly);
        ASSERT_TRUE(disk.ok()) << disk.error();
        std::vector<std::string> args{row.command, disk.drive(), imd.string()};
        if (std::string(row.command) == "rescue") {
            args.insert(args.end(), {"--map", (dir / "imd.map").string(), "--retries", "1"});
        } else {
            args.insert(args.end(), {"--description", "box 7"});
        }
        const auto r = test::RunCliLimited(args);
        EXPECT_EQ(r.exitCode, 3) << test::Excerpt(r.err);
        EXPECT_NE((r.out + r.err).find("/BETA.BIN"), std::string::npos) << r.out << r.err;
        const auto read = formats::ImdFormat().Read(imd);
        ASSERT_TRUE(read.disk) << (read.messages.empty() ? "" : read.messages.front().text);
        EXPECT_EQ(unavailable(*read.disk), row.bad);
        for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
            if (read.disk->Status(s) == formats::SectorState::Good) {
                ASSERT_TRUE(std::equal(read.disk->Sector(s).begin(), read.disk->Sector(s).end(),
                                       original.begin() + s * 512))
                    << "sector " << s;
            }
        }
        // libdsk finds no data in exactly the unavailable sectors, and every other sector
        // as the disk holds it.
        const auto raw = dir / (std::string(row.command) + ".raw");
        const std::string told = Output("dsktrans -stubborn -itype imd " +
                                        test::Quote(imd.string()) + " -otype raw " +
                                        test::Quote(raw.string()));
        std::size_t noData = 0;
        for (auto at = told.find("read error: No data"); at != std::string::npos;
             at = told.find("read error: No data", at + 1)) {
            ++noData;
        }
        EXPECT_EQ(noData, row.bad.size()) << told;
        const auto fromLibdsk = test::ReadAll(raw);
        ASSERT_EQ(fromLibdsk.size(), original.size());
        for (std::uint32_t s = 0; s < k144.SectorCount; ++s) {
            if (std::find(row.bad.begin(), row.bad.end(), s) == row.bad.end()) {
                ASSERT_TRUE(std::equal(original.begin() + s * 512,
                                       original.begin() + (s + 1) * 512,
                                       fromLibdsk.begin() + s * 512))
                    << "libdsk reads sector " << s << " otherwise";
            }
        }
    }
    ASSERT_EQ(test::RunCli({"describe", (dir / "rescue.imd").string(), "--set", "box 9"}).exitCode,
              0);
    FaultDisk healed(backing, Faults({40}));
    ASSERT_TRUE(healed.ok()) << healed.error();
    const auto again = test::RunCliLimited({"rescue", healed.drive(),
                                            (dir / "rescue.imd").string(), "--map",
                                            (dir / "imd.map").string(), "--retries", "1"});
    EXPECT_EQ(again.exitCode, 3) << test::Excerpt(again.err);
    const auto read = formats::ImdFormat().Read(dir / "rescue.imd");
    ASSERT_TRUE(read.disk);
    EXPECT_EQ(unavailable(*read.disk), std::vector<std::uint32_t>{40});
    EXPECT_EQ(read.disk->Description(), std::optional<std::string>("box 9"));
}

// No boot sector to tell the medium, and no terminal to confirm the size's suggestion.
TEST_F(RescueSystemTest, UnknownMediumIsRefusedWithoutATerminal) {
    FaultDisk disk(backing, Faults({0}));
    ASSERT_TRUE(disk.ok()) << disk.error();
    const auto refused = Rescue(disk.drive());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--media"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(image));
    const auto r = Rescue(disk.drive(), {"--media", "1.44M"});
    EXPECT_EQ(r.exitCode, 3) << test::Excerpt(r.err);
    EXPECT_EQ(test::SectorLines(r.err).size(), 1u);
    EXPECT_NE(r.out.find("sector 0: boot sector"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("standard layout of a 1.44MB disk"), std::string::npos) << r.out;
}

// Runs pelidor-cli rescue in the background and sends `signal` once the disk has served
// `requests` requests; true when the signal ended it (it had not finished by itself).
bool RescueStoppedBy(const FaultDisk& disk, const std::vector<std::string>& args,
                     std::size_t requests, int signal) {
    std::vector<std::string> words{PELIDOR_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (disk.Requests().size() >= requests) {
            kill(pid, signal);
            waitpid(pid, &status, 0);
            break;
        }
    }
    return (WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
           (signal == SIGINT && WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// Interrupted (Ctrl-C) or killed at several points, then run again: the image and map end
// the same as those of a run never stopped, and at no moment does the map claim a sector the
// image does not hold.
TEST_F(RescueSystemTest, InterruptedOrKilledRunsFinishToTheSameBytes) {
    const std::vector<std::string> options{"--retries", "40", "--fill", "marker"};
    {
        FaultDisk disk(backing, Faults(kBad));
        ASSERT_TRUE(disk.ok()) << disk.error();
        ASSERT_EQ(Rescue(disk.drive(), options).exitCode, 3);
    }
    const auto whole = test::ReadAll(image);
    const auto wholeGood = DdrescueGood();

    int stopped = 0;
    for (const int signal : {SIGINT, SIGKILL}) {
        for (const std::size_t at : {std::size_t{20}, std::size_t{175}, std::size_t{260}}) {
            SCOPED_TRACE(std::string(signal == SIGINT ? "SIGINT" : "SIGKILL") + " after " +
                         std::to_string(at) + " requests");
            std::filesystem::remove(image);
            std::filesystem::remove(map);
            {
                FaultDisk disk(backing, Faults(kBad));
                ASSERT_TRUE(disk.ok()) << disk.error();
                std::vector<std::string> args{"rescue", disk.drive(), image.string(), "--map",
                                              map.string()};
                args.insert(args.end(), options.begin(), options.end());
                stopped += RescueStoppedBy(disk, args, at, signal) ? 1 : 0;
            }
            if (std::filesystem::exists(map) && std::filesystem::exists(image)) {
                ExpectGoodSectorsAreTheDisks(DdrescueGood());
            }
            FaultDisk disk(backing, Faults(kBad));
            ASSERT_TRUE(disk.ok()) << disk.error();
            const auto r = Rescue(disk.drive(), options);
            EXPECT_EQ(r.exitCode, 3) << test::Excerpt(r.err);
            EXPECT_TRUE(test::ReadAll(image) == whole) << "the image differs";
            EXPECT_EQ(DdrescueGood(), wholeGood);
        }
    }
    EXPECT_GT(stopped, 0) << "every run finished before it could be stopped";
}

}  // namespace
}  // namespace pelidor
