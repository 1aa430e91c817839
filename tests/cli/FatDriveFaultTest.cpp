// list --recursive, extract and save on a failing drive (pelidor-faultfs: chosen sectors fail with
// EIO on real system calls): what can be read is listed or written, the unreadable sectors
// are listed on standard error, and the status is 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatDisks.h"
#include "FatTools.h"
#include "image/ImageFile.h"
#include "image/ImageHeader.h"
#include "support/FaultDisk.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;

// On the 1.44MB tree disk the data area starts at sector 33 (1 boot, 2 x 9 FAT, 14 root).
constexpr std::uint32_t kFirstDataSector = 33;
constexpr std::uint32_t kRootSector = 19;

class FatDriveFault : public ::testing::Test {
  protected:
    void SetUp() override {
        PELIDOR_SKIP_WITHOUT_FAULT_DISK();
        if (!HaveFatTools()) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        }
        ASSERT_TRUE(MakeTreeDisk(MediaTable[0], backing.string(), (dir / "work").string()));
    }
    TempDir dir;
    const fs::path backing = dir / "backing.img";
};

// A bad sector in the middle of README.TXT: the file is still written, its other bytes
// intact and the lost sector zero; the sector and the file are named; status 3.
TEST_F(FatDriveFault, ExtractWritesTheFileAndNamesTheLostSector) {
    const auto clusters = PeerClusters(backing.string(), {"/README.TXT"});
    ASSERT_EQ(clusters.count("/README.TXT"), 1u);
    const std::uint32_t bad = kFirstDataSector + clusters.at("/README.TXT").at(1) - 2;
    const fs::path peer = dir / "peer";
    fs::create_directory(peer);
    ASSERT_TRUE(RunTool("mcopy -n -i " + Quote(backing.string()) + " ::/README.TXT " +
                        Quote(peer.string())));
    auto expected = ReadAll(peer / "README.TXT");
    ASSERT_EQ(expected.size(), 700u);
    std::fill(expected.begin() + 512, expected.end(), std::uint8_t{0});

    SectorFaults faults;
    faults.bad = {bad};
    FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const fs::path dest = dir / "dest";
    const CliResult r = RunCli({"extract", disk.drive(), dest.string(), "/README.TXT"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(ReadAll(dest / "README.TXT"), expected);
    EXPECT_NE(r.err.find("sector " + std::to_string(bad) + " (cylinder "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("/README.TXT was written with unreadable sectors"), std::string::npos)
        << r.err;

    // Again with --force over a good copy: the good copy stays, the damaged one goes beside.
    const auto good = ReadAll(peer / "README.TXT");
    WriteAll(dest / "README.TXT", good);
    const CliResult again =
        RunCli({"extract", disk.drive(), dest.string(), "/README.TXT", "--force"});
    EXPECT_EQ(again.exitCode, 3) << again.err;
    EXPECT_EQ(ReadAll(dest / "README.TXT"), good);
    EXPECT_EQ(ReadAll(dest / "README (damaged).TXT"), expected);
    EXPECT_NE(again.err.find(dest.string() + "/README.TXT exists and was kept: the copy read now "
                             "is damaged, so it was written beside it as README (damaged).TXT."),
              std::string::npos)
        << again.err;
}

// The disk taken out part way (ENOMEDIUM from the n-th read on), while the file system is
// read and while files are written: extract --force stops with the removal said and status 1,
// and every good copy already in DEST stays as it was.
TEST_F(FatDriveFault, ExtractStopsWhenTheDiskIsRemoved) {
    const fs::path dest = dir / "dest";
    ASSERT_EQ(RunCli({"extract", backing.string(), dest.string()}).exitCode, 0);
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const auto& it : fs::recursive_directory_iterator(dest)) {
        if (it.is_regular_file()) {
            before[it.path().string()] = ReadAll(it.path());
        }
    }
    ASSERT_GT(before.size(), 300u);

    std::size_t reads = 0;  // what a whole extraction reads
    {
        FaultDisk disk(backing, SectorFaults{});
        ASSERT_TRUE(disk.ok()) << disk.error();
        ASSERT_EQ(RunCli({"extract", disk.drive(), (dir / "counted").string()}).exitCode, 0);
        for (const DiskRequest& request : disk.Requests()) {
            reads += request.write ? 0 : 1;
        }
    }
    const struct {
        const char* name;
        std::uint64_t after;  // reads served before the disk is gone
        const char* said;
    } rows[] = {
        {"while the file system is read", 3,
         "The disk was removed from the drive: its files cannot be read.\n"},
        {"while files are written", reads - 10, " and the files after it were not written.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SectorFaults faults;
        faults.removeAfterReads = row.after;
        FaultDisk disk(backing, faults);
        ASSERT_TRUE(disk.ok()) << disk.error();
        const CliResult r = RunCli({"extract", disk.drive(), dest.string(), "--force"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        for (const auto& [path, bytes] : before) {
            EXPECT_EQ(ReadAll(path), bytes) << path;
        }
    }
}

// An unreadable root directory sector: the listing says what it could, lists the sector and
// ends with status 3 rather than 0.
TEST_F(FatDriveFault, ListNamesAnUnreadableFolderSector) {
    SectorFaults faults;
    faults.bad = {kRootSector};
    FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const CliResult r = RunCli({"list", disk.drive(), "--recursive"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("sector " + std::to_string(kRootSector) + " (cylinder 0, head 1, "
                         "sector 2)"),
              std::string::npos)
        << r.err;
}

// save names the files its unreadable sectors belong to, read back from the image it wrote,
// one per line on standard error after the sectors, in the words rescue uses; where the
// boot sector is lost, from the standard layout of the medium named, saying so; where the
// file system itself is lost, it says why the files cannot be named.
TEST_F(FatDriveFault, SaveNamesTheFilesOfItsUnreadableSectors) {
    const auto clusters = PeerClusters(backing.string(), {"/README.TXT", kFragmentedFile});
    ASSERT_EQ(clusters.count("/README.TXT"), 1u);
    ASSERT_EQ(clusters.count(kFragmentedFile), 1u);
    const std::uint32_t readme = kFirstDataSector + clusters.at("/README.TXT").at(1) - 2;
    const std::uint32_t big = kFirstDataSector + clusters.at(kFragmentedFile).at(0) - 2;
    struct Row {
        const char* name;
        std::vector<std::uint32_t> bad;
        std::vector<std::string> said;  // lines standard error must hold, in this order
    };
    const std::vector<Row> rows{
        {"two files",
         {big, readme},
         {"sector " + std::to_string(std::min(big, readme)) + " (cylinder ",
          "sector " + std::to_string(std::max(big, readme)) + " (cylinder ",
          "file /README.TXT, bytes 512-"}},
        {"the boot sector",
         {0, readme},
         {"sector 0 (cylinder 0, head 0, sector 1)\n", "sector 0: boot sector",
          "file /README.TXT, bytes 512-", "standard layout of a 1.44MB disk"}},
        {"the boot sector and both FATs' first sectors",
         {0, 1, 10},
         {"sector 0 (cylinder 0, head 0, sector 1)\n",
          "the files cannot be named: the boot sector is unreadable, and no FAT copy reads"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SectorFaults faults;
        faults.bad = row.bad;
        FaultDisk disk(backing, faults);
        ASSERT_TRUE(disk.ok()) << disk.error();
        const fs::path image = dir / "saved.pld";
        const CliResult r =
            RunCli({"save", disk.drive(), image.string(), "--force", "--media", "1.44M"});
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.out.find(std::to_string(row.bad.size()) + " unreadable"), std::string::npos)
            << r.out;
        std::size_t at = 0;
        for (const std::string& line : row.said) {
            at = r.err.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << r.err;
        }
        if (row.bad.size() == 2 && row.bad[0] != 0) {
            EXPECT_NE(r.err.find("file " + std::string(kFragmentedFile) + ", bytes 0-511"),
                      std::string::npos)
                << r.err;
        }
    }
}

// save --record of a failing disk: the record beside the image names the unreadable sectors
// (as byte runs of the image) and the files they hit, gives those files no hashes of the zero
// fill, keeps the note; and a catalogue takes the record in with the image.
TEST_F(FatDriveFault, SaveRecordNamesTheUnreadableSectorsAndTheFilesHit) {
    const auto clusters = PeerClusters(backing.string(), {"/README.TXT", kFragmentedFile});
    ASSERT_EQ(clusters.count("/README.TXT"), 1u);
    ASSERT_EQ(clusters.count(kFragmentedFile), 1u);
    const std::uint32_t readme = kFirstDataSector + clusters.at("/README.TXT").at(1) - 2;
    const std::uint32_t big = kFirstDataSector + clusters.at(kFragmentedFile).at(0) - 2;
    SectorFaults faults;
    faults.bad = {readme, big};
    FaultDisk disk(backing, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const fs::path image = dir / "saved.pld";
    const CliResult r = RunCli({"save", disk.drive(), image.string(), "--force", "--media",
                                "1.44M", "--record", "--note", "Box 7 <left> & \"damp\""});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const auto bytes = ReadAll(image.string() + ".dfxml");
    const std::string record(bytes.begin(), bytes.end());
    ASSERT_FALSE(record.empty()) << r.err;
    EXPECT_NE(record.find("<outcome>2 unreadable</outcome>"), std::string::npos) << record;
    EXPECT_NE(record.find("<note>Box 7 &lt;left&gt; &amp; &quot;damp&quot;</note>"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("<drive>" + disk.drive() + "</drive>"), std::string::npos) << record;
    const std::size_t damage = record.find("\n  <unreadable_sectors count='2'>");
    ASSERT_NE(damage, std::string::npos) << record;
    const std::string damageText = record.substr(damage, record.find("</unreadable_sectors>", damage) - damage);
    for (const std::uint32_t sector : {readme, big}) {
        EXPECT_NE(damageText.find("<byte_run img_offset='" + std::to_string(sector * 512) +
                                  "' len='512'"),
                  std::string::npos)
            << damageText;
    }
    EXPECT_NE(damageText.find("<hit>sector " + std::to_string(readme) +
                              ": file /README.TXT, bytes 512-"),
              std::string::npos)
        << damageText;
    EXPECT_NE(damageText.find("<hit>sector " + std::to_string(big) + ": file " +
                              std::string(kFragmentedFile) + ", bytes 0-511</hit>"),
              std::string::npos)
        << damageText;
    // README.TXT's own entry: the sector named, and no hashes of what the save filled in.
    const std::size_t entry = record.find("<filename>README.TXT</filename>");
    ASSERT_NE(entry, std::string::npos) << record;
    const std::string entryText = record.substr(entry, record.find("</fileobject>", entry) - entry);
    EXPECT_NE(entryText.find("<unreadable_sectors count='1'>" + std::to_string(readme)),
              std::string::npos)
        << entryText;
    EXPECT_EQ(entryText.find("<hashdigest"), std::string::npos) << entryText;

    if (!HaveProgram("sqlite3")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("sqlite3 is needed");
    }
    const fs::path db = dir / "catalogue.sqlite";
    const CliResult added = RunCli({"catalog", db.string(), "add", image.string()});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.err, "");
    std::string stored;
    ASSERT_TRUE(RunTool("sqlite3 -separator '|' " + Quote(db.string()) +
                            " \"SELECT a.command, a.drive, a.outcome, a.note, a.sector_count "
                            "FROM acquisitions a JOIN images i ON i.id = a.image_id\"",
                        &stored));
    EXPECT_EQ(stored, "save|" + disk.drive() + "|2 unreadable|Box 7 <left> & \"damp\"|2880\n");
}

// info --hash of an image file whose payload cannot be read (EIO from the file system): no
// checksums, not valid, the reader's message and status 1.
TEST_F(FatDriveFault, InfoHashOfAnUnreadableImageFails) {
    const fs::path image = dir / "tree.pld";
    ASSERT_EQ(RunCli({"convert", backing.string(), image.string()}).exitCode, 0);
    SectorFaults faults;
    faults.bad = {1000};  // bytes 512000-512511 of the file: inside the payload
    FaultDisk disk(image, faults);
    ASSERT_TRUE(disk.ok()) << disk.error();
    const CliResult r = RunCli({"info", disk.file().string(), "--hash"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("valid: no\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sha256"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(std::string(kReadErrorPrefix) + disk.file().string()), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace pelidor::test
