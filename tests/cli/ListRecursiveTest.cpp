// pelidor-cli list --recursive, against what mdir -/ -a and mattrib say of the same disk.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatDisks.h"
#include "FatTools.h"
#include "image/ImageHeader.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

struct Row {
    std::string size;      // "<DIR>" for a folder in text; the number in JSON
    std::string modified;  // "1994-01-02 03:04:06"
    std::string rest;      // JSON: attributes, first cluster, directory
};

// "a<TAB>b<TAB>c..." split at tabs.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) {
        out.push_back(f);
    }
    return out;
}

std::map<std::string, std::vector<std::string>> ByPath(const std::string& text) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto f = Fields(line);
        if (!f.empty()) {
            const std::string path = f[0];
            rows[path] = std::move(f);
        }
    }
    return rows;
}

std::string Letters(unsigned attributes) {  // as mattrib shows them, in "ASHR" order
    std::string out;
    if (attributes & 0x20) out += 'A';
    if (attributes & 0x04) out += 'S';
    if (attributes & 0x02) out += 'H';
    if (attributes & 0x01) out += 'R';
    return out;
}

// The tree disk of the FAT reader's tests (folders five deep, 300 files in one folder, long
// and non-ASCII names, a fragmented file, a deleted one), as a bare sector image (a virtual
// drive) and as an image file.
class ListRecursive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveFatTools() || !HaveProgram("mattrib") || !HaveProgram("python3")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools and python3 are needed");
        }
        ASSERT_TRUE(MakeTreeDisk(MediaTable[0], disk, (dir / "work").string()));
        ASSERT_EQ(RunCli({"convert", disk, image}).exitCode, 0);
    }
    TempDir dir;
    const std::string disk = (dir / "disk.img").string();
    const std::string image = (dir / "disk.pld").string();
};

TEST_F(ListRecursive, TextAgreesWithMdirAndMattrib) {
    const auto peer = PeerTree(disk, nullptr);
    ASSERT_FALSE(peer.empty());

    const CliResult fromDrive = RunCli({"list", disk, "--recursive"});
    ASSERT_EQ(fromDrive.exitCode, 0) << fromDrive.err;
    EXPECT_EQ(fromDrive.err, "");
    const CliResult fromImage = RunCli({"list", image, "--recursive"});
    EXPECT_EQ(fromImage.exitCode, 0) << fromImage.err;
    EXPECT_EQ(fromImage.out, fromDrive.out);

    const auto rows = ByPath(fromDrive.out);
    EXPECT_EQ(rows.size(), peer.size());  // every entry once; deleted ones and . .. not at all
    for (const auto& [path, want] : peer) {
        SCOPED_TRACE(path);
        const auto found = rows.find(path);
        ASSERT_NE(found, rows.end());
        const auto& f = found->second;
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[1], want.folder ? "<DIR>" : std::to_string(want.size));
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:", want.year, want.month,
                      want.day, want.hour, want.minute);
        EXPECT_EQ(f[2].substr(0, 17), stamp);  // mdir shows no seconds
    }
    // Depth first, each folder before what it holds.
    EXPECT_LT(fromDrive.out.find("/A\t"), fromDrive.out.find("/A/B\t"));
    EXPECT_LT(fromDrive.out.find("/A/B/C/D/E\t"),
              fromDrive.out.find("/A/B/C/D/E/deep file at level six.txt\t"));
}

// The JSON is one well-formed array (python's parser reads it) with the same entries,
// attributes as mattrib has them and first clusters as mshowfat has them.
TEST_F(ListRecursive, JsonAgreesWithTheTextAndThePeers) {
    const CliResult json = RunCli({"list", image, "--recursive", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    WriteAll(dir / "list.json", std::vector<std::uint8_t>(json.out.begin(), json.out.end()));
    std::string flat;
    ASSERT_TRUE(RunTool(
        "python3 -c 'import json, sys\n"
        "for e in json.load(open(sys.argv[1], encoding=\"utf-8\")):\n"
        "  print(\"\\t\".join([e[\"path\"], str(e[\"size\"]), e[\"modified\"], "
        "str(e[\"attributes\"]), str(e[\"first-cluster\"]), str(e[\"directory\"])]))' " +
            Quote((dir / "list.json").string()),
        &flat));
    const auto rows = ByPath(flat);
    const auto text = ByPath(RunCli({"list", image, "--recursive"}).out);
    const auto peer = PeerTree(disk, nullptr);
    ASSERT_EQ(rows.size(), peer.size());

    std::vector<std::string> paths;
    for (const auto& [path, want] : peer) {
        paths.push_back(path);
    }
    const auto clusters = PeerClusters(disk, paths);
    for (const auto& [path, want] : peer) {
        SCOPED_TRACE(path);
        const auto found = rows.find(path);
        ASSERT_NE(found, rows.end());
        const auto& f = found->second;
        ASSERT_EQ(f.size(), 6u);
        EXPECT_EQ(f[1], want.folder ? "0" : text.at(path)[1]);
        EXPECT_EQ(f[2], std::string(text.at(path)[2]).replace(10, 1, "T"));
        EXPECT_EQ(Letters(std::stoul(f[3])), want.attributes);
        EXPECT_EQ((std::stoul(f[3]) & 0x10) != 0, want.folder);
        EXPECT_EQ(f[5], want.folder ? "True" : "False");
        const auto chain = clusters.find(path);
        const std::string first =
            chain == clusters.end() || chain->second.empty() ? "0"
                                                             : std::to_string(chain->second[0]);
        EXPECT_EQ(f[4], first);
    }
}

// A broken chain is read around: the listing still comes, with the damage said on
// standard error, and the status says done.
TEST_F(ListRecursive, DamageIsToldOnStandardError) {
    auto bytes = ReadAll(disk);
    const auto clusters = PeerClusters(disk, {kFragmentedFile});
    ASSERT_EQ(clusters.count(kFragmentedFile), 1u);
    const std::uint16_t second = clusters.at(kFragmentedFile).at(1);
    for (const std::size_t fat : {512u, 512u * 10}) {  // both copies of the 1.44MB FAT
        SetFatEntry(bytes, fat, second, 0);
    }
    WriteAll(disk, bytes);
    const CliResult r = RunCli({"list", disk, "--recursive"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(std::string(kFragmentedFile) + "\t7000\t"), std::string::npos);
    EXPECT_EQ(r.err.rfind("pelidor-cli: ", 0), 0u) << r.err;
}

TEST(ListRecursiveRefusals, NoFileSystemAndJsonAlone) {
    TempDir dir;
    const std::string blank = (dir / "blank.img").string();
    WriteAll(blank, std::vector<std::uint8_t>(MediaTable[3].Bytes(), 0));
    const CliResult r = RunCli({"list", blank, "--recursive"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("pelidor-cli: ", 0), 0u) << r.err;
    // --json belongs to --recursive.
    EXPECT_EQ(RunCli({"list", blank, "--json"}).exitCode, 2);
}

}  // namespace
}  // namespace pelidor::test
