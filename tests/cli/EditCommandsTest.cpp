// pelidor-cli new, add, mkdir, delete, rename, label and attrib, judged by independent peers:
// fsck.fat -n finds nothing, mcopy -s gives back exactly the tree the commands should have
// left (names, bytes, times to FAT's 2 seconds), mdir shows distinct 8.3 aliases in every
// folder, mlabel and mattrib read what was set, minfo the geometry of a new image. Refusals
// leave the image byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatTools.h"
#include "core/Media.h"
#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor {
// Test names and ctest's list show a medium by its option name, not its address.
static void PrintTo(const MediaEntry* m, std::ostream* os) { *os << m->OptionName; }
}  // namespace pelidor

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;


// The host tree every case starts from: short, mixed-case, accented and leading-dot names,
// characters an alias replaces, an empty file, nested folders, and a folder of 40 long names
// that share their first six letters (aliases past ~4, and a folder that grows past a cluster).
void MakeSourceTree(const fs::path& root) {
    WriteStampedFile(root / "readme.txt", "read me\n");
    WriteStampedFile(root / "Mixed Case Name.Text", "mixed");
    WriteStampedFile(root / "café au lait.txt", "accents");
    WriteStampedFile(root / "a+b;c=d[1].txt", "replaced characters");
    WriteStampedFile(root / ".hidden", "leading dot");
    WriteStampedFile(root / "empty.dat", "");
    WriteStampedFile(root / "Docs" / "Report for 1993.doc", std::string(3000, 'r'));
    std::string noise;
    for (int i = 0; i < 5000; ++i) {
        noise += static_cast<char>((i * 7919) >> 3);
    }
    WriteStampedFile(root / "Docs" / "Deep" / "er" / "file.bin", noise);
    for (int i = 0; i < 40; ++i) {
        WriteStampedFile(root / "Docs" / "Many" / ("Long file name " + std::to_string(i) + ".txt"),
                  "file " + std::to_string(i));
    }
}

struct HostEntry {
    bool folder = false;
    Bytes bytes;
    std::int64_t seconds = 0;  // files: the modification time, to FAT's 2 seconds
    bool operator==(const HostEntry&) const = default;
};

std::map<std::string, HostEntry> TreeOf(const fs::path& root) {
    std::map<std::string, HostEntry> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        HostEntry h;
        h.folder = e.is_directory();
        if (!h.folder) {
            h.bytes = ReadAll(e.path());
            const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(e.path()));
            h.seconds =
                std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count() /
                2 * 2;
        }
        tree[fs::relative(e.path(), root).generic_string()] = std::move(h);
    }
    return tree;
}

// What mcopy -s extracts from `image` (bare sectors).
std::map<std::string, HostEntry> PeerExtract(const std::string& image, const fs::path& into) {
    fs::create_directories(into);
    if (!RunTool("mcopy -s -n -m -i " + Quote(image) + " ::/ " + Quote(into.string()))) {
        return {};
    }
    return TreeOf(into);
}

// Each folder's 8.3 names as mdir -/ shows them, repeated ones included.
std::vector<std::string> RepeatedAliases(const std::string& image) {
    std::string text;
    RunTool("mdir -/ -a -i " + Quote(image) + " ::/", &text);
    std::vector<std::string> repeated;
    std::set<std::string> seen;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Directory for", 0) == 0) {
            seen.clear();
        } else if (line.size() > 12 && line[0] != ' ' && line.rfind(". ", 0) != 0 &&
                   line.rfind(".. ", 0) != 0) {
            const std::string alias = line.substr(0, 12);
            if (!seen.insert(alias).second) {
                repeated.push_back(alias);
            }
        }
    }
    return repeated;
}

bool FsckClean(const std::string& image, std::string* out) {
    return RunTool("fsck.fat -n " + Quote(image) + " 2>&1", out);
}

// ---- the table of changes over media -------------------------------------------------------

struct Change {
    const char* name;
    // The arguments after the command name; "IMAGE" stands for the image, "HOST/" starts a
    // path below the test's host folder.
    std::vector<std::string> args;
    // The same change made to the expected host tree.
    std::function<void(const fs::path& expected)> mirror;
    // What the peers must also say afterwards (mlabel, mattrib); empty: nothing more.
    std::string peerCommand, peerSays;
};

const Change kChanges[] = {
    {"AddTree", {}, [](const fs::path&) {}, "", ""},
    {"AddReplacesWithForce",
     {"add", "IMAGE", "HOST/other/readme.txt", "--force"},
     [](const fs::path& e) { WriteStampedFile(e / "readme.txt", "another text, longer than before"); },
     "",
     ""},
    {"AddIntoFolder",
     {"add", "IMAGE", "HOST/other/readme.txt", "--to", "/Docs/Deep"},
     [](const fs::path& e) {
         WriteStampedFile(e / "Docs" / "Deep" / "readme.txt", "another text, longer than before");
     },
     "",
     ""},
    {"MkdirWithParents",
     {"mkdir", "IMAGE", "/New Folder/Sub/Leaf"},
     [](const fs::path& e) { fs::create_directories(e / "New Folder" / "Sub" / "Leaf"); },
     "",
     ""},
    {"DeleteFiles",
     {"delete", "IMAGE", "/Docs/Report for 1993.doc", "/EMPTY.DAT"},
     [](const fs::path& e) {
         fs::remove(e / "Docs" / "Report for 1993.doc");
         fs::remove(e / "empty.dat");
     },
     "",
     ""},
    {"DeleteFolderRecursively",
     {"delete", "IMAGE", "/Docs", "--recursive"},
     [](const fs::path& e) { fs::remove_all(e / "Docs"); },
     "",
     ""},
    {"RenameInFolder",
     {"rename", "IMAGE", "/readme.txt", "/Read Me First.txt"},
     [](const fs::path& e) { fs::rename(e / "readme.txt", e / "Read Me First.txt"); },
     "",
     ""},
    {"MoveFolderAcross",
     {"rename", "IMAGE", "/Docs/Deep", "/Moved Up"},
     [](const fs::path& e) { fs::rename(e / "Docs" / "Deep", e / "Moved Up"); },
     "",
     ""},
    {"MoveFileIntoFolder",
     {"rename", "IMAGE", "/café au lait.txt", "/Docs/Many"},
     [](const fs::path& e) {
         fs::rename(e / "café au lait.txt", e / "Docs" / "Many" / "café au lait.txt");
     },
     "",
     ""},
    {"Label",
     {"label", "IMAGE", "Work Disk"},
     [](const fs::path&) {},
     "mlabel -s -i IMAGE ::",
     " Volume label is WORK DISK  \n"},
    {"Attributes",
     {"attrib", "IMAGE", "/Docs/Report for 1993.doc", "+r", "+h", "-a"},
     [](const fs::path&) {},
     "mattrib -i IMAGE '::/Docs/Report for 1993.doc'",
     "      HR     ::/Docs/Report for 1993.doc\n"},
};

void PrintTo(const Change* c, std::ostream* os) { *os << c->name; }

std::string Replaced(std::string text, const std::string& image) {
    for (std::size_t at; (at = text.find("IMAGE")) != std::string::npos;) {
        text.replace(at, 5, Quote(image));
    }
    return text;
}

class EditCommands : public ::testing::TestWithParam<std::tuple<const MediaEntry*, const Change*>> {
  protected:
    void SetUp() override {
        if (!HaveFatTools() || !HaveProgram("fsck.fat") || !HaveProgram("minfo") ||
            !HaveProgram("mattrib") || !HaveProgram("mlabel")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, fsck.fat and mtools are needed");
        }
        MakeSourceTree(dir / "source");
        MakeSourceTree(dir / "expected");
        WriteStampedFile(dir / "other" / "readme.txt", "another text, longer than before");
    }

    std::vector<std::string> Args(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        for (const std::string& a : args) {
            out.push_back(a == "IMAGE"               ? image
                          : a.rfind("HOST/", 0) == 0 ? (dir / a.substr(5)).string()
                                                     : a);
        }
        return out;
    }

    TempDir dir;
    const std::string image = (dir / "disk.img").string();
};

TEST_P(EditCommands, PeersSeeExactlyTheChange) {
    const auto [media, change] = GetParam();
    const CliResult made = RunCli({"new", image, "--media", media->OptionName});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::vector<std::string> add{"add", image};
    for (const auto& e : fs::directory_iterator(dir / "source")) {
        add.push_back(e.path().string());
    }
    const CliResult added = RunCli(add);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.out.find("/Docs/Many/Long file name 39.txt\n"), std::string::npos);

    if (!change->args.empty()) {
        const Bytes before = ReadAll(image);
        const CliResult r = RunCli(Args(change->args));
        // A DMF disk's root holds 16 entries, which the tree's long names fill: a change that
        // needs one more is refused, and changes nothing.
        if (media->Fat.rootEntries <= 16 &&
            r.err.find("The root directory is full") != std::string::npos) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(ReadAll(image) == before);
            return;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    change->mirror(dir / "expected");

    std::string fsck;
    EXPECT_TRUE(FsckClean(image, &fsck)) << fsck;
    EXPECT_EQ(PeerExtract(image, dir / "extracted"), TreeOf(dir / "expected"));
    EXPECT_EQ(RepeatedAliases(image), std::vector<std::string>{});
    if (!change->peerCommand.empty()) {
        std::string said;
        EXPECT_TRUE(RunTool(Replaced(change->peerCommand, image), &said));
        EXPECT_EQ(said, change->peerSays);
    }
}

std::string CaseName(
    const ::testing::TestParamInfo<std::tuple<const MediaEntry*, const Change*>>& info) {
    std::string media = std::get<0>(info.param)->OptionName;
    std::replace(media.begin(), media.end(), '.', '_');
    return std::string(std::get<1>(info.param)->name) + "_" + media;
}

std::vector<const MediaEntry*> AllMedia() {
    std::vector<const MediaEntry*> out;
    for (const MediaEntry& m : KnownMedia()) {
        out.push_back(&m);
    }
    return out;
}
std::vector<const Change*> AllChanges() {
    std::vector<const Change*> out;
    for (const Change& c : kChanges) {
        out.push_back(&c);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(MediaAndCommands, EditCommands,
                         ::testing::Combine(::testing::ValuesIn(AllMedia()),
                                            ::testing::ValuesIn(AllChanges())),
                         CaseName);

// ---- new -----------------------------------------------------------------------------------

class NewImage : public ::testing::TestWithParam<const MediaEntry*> {};

// minfo reads the table's geometry and FAT defaults back from a new image, fsck finds nothing,
// and an image file (.pld) made the same way holds the same sectors.
TEST_P(NewImage, PeersReadTheMediumsLayout) {
    if (!HaveProgram("minfo") || !HaveProgram("fsck.fat") || !HaveProgram("mlabel")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("minfo, mlabel and fsck.fat are needed");
    }
    const MediaEntry& m = *GetParam();
    TempDir dir;
    const std::string img = (dir / "blank.img").string();
    const std::string pld = (dir / "blank.pld").string();
    ASSERT_EQ(RunCli({"new", img, "--media", m.OptionName, "--label", "Blank"}).exitCode, 0);
    ASSERT_EQ(fs::file_size(img), m.Bytes());
    std::string info, fsck, label;
    ASSERT_TRUE(RunTool("minfo -i " + Quote(img) + " ::", &info));
    const auto has = [&](const std::string& line) {
        return info.find(line + "\n") != std::string::npos;
    };
    EXPECT_TRUE(has("sectors per track: " + std::to_string(m.DiskGeometry.sectorsPerTrack)))
        << info;
    EXPECT_TRUE(has("heads: " + std::to_string(m.DiskGeometry.heads))) << info;
    EXPECT_TRUE(has("cylinders: " + std::to_string(m.DiskGeometry.cylinders))) << info;
    EXPECT_TRUE(has("cluster size: " + std::to_string(m.SectorsPerCluster) + " sectors")) << info;
    EXPECT_TRUE(has("max available root directory slots: " + std::to_string(m.Fat.rootEntries)))
        << info;
    EXPECT_TRUE(FsckClean(img, &fsck)) << fsck;
    EXPECT_TRUE(RunTool("mlabel -s -i " + Quote(img) + " ::", &label));
    EXPECT_EQ(label, " Volume label is BLANK      \n");

    ASSERT_EQ(RunCli({"new", pld, "--media", m.OptionName, "--label", "Blank"}).exitCode, 0);
    const std::string back = (dir / "back.img").string();
    ASSERT_EQ(RunCli({"convert", pld, back}).exitCode, 0);
    Bytes a = ReadAll(img), b = ReadAll(back);
    ASSERT_EQ(a.size(), b.size());
    std::fill_n(a.begin() + 39, 4, 0);  // the volume serial numbers differ
    std::fill_n(b.begin() + 39, 4, 0);
    EXPECT_EQ(a, b);

    const CliResult again = RunCli({"new", img, "--media", m.OptionName});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
}

INSTANTIATE_TEST_SUITE_P(AllMedia, NewImage, ::testing::ValuesIn(AllMedia()), [](const auto& info) {
    std::string n = info.param->OptionName;
    std::replace(n.begin(), n.end(), '.', '_');
    return n;
});

// An image file keeps its description and its compressed payload across a change.
TEST(EditCommandsImageFile, KeepsDescriptionAndCompression) {
    TempDir dir;
    const std::string img = (dir / "blank.img").string();
    const std::string pld = (dir / "disk.pld").string();
    ASSERT_EQ(RunCli({"new", img, "--media", MediaTable[0].OptionName}).exitCode, 0);
    ASSERT_EQ(RunCli({"convert", img, pld, "--compress"}).exitCode, 0);
    ASSERT_EQ(RunCli({"describe", pld, "--set", "Drivers, 1994"}).exitCode, 0);
    WriteStampedFile(dir / "a.txt", "a");
    const CliResult r = RunCli({"add", pld, (dir / "a.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "/a.txt\n");
    EXPECT_EQ(RunCli({"describe", pld}).out, "Drivers, 1994\n");
    EXPECT_NE(RunCli({"info", pld}).out.find("compressed: yes\n"), std::string::npos);
    EXPECT_EQ(RunCli({"label", pld}).out, "");
    ASSERT_EQ(RunCli({"label", pld, "drivers"}).exitCode, 0);
    EXPECT_EQ(RunCli({"label", pld}).out, "DRIVERS\n");
    EXPECT_EQ(RunCli({"attrib", pld, "/A.TXT"}).out, "---A\n");
}

// ---- refusals ------------------------------------------------------------------------------

struct Refusal {
    const char* name;
    // Commands run first, which must succeed ("IMAGE", "HOST/" as in Change).
    std::vector<std::vector<std::string>> before;
    std::vector<std::string> args;
    const char* says;  // a part of the message
};

std::vector<std::string> RootFillers(int count) {
    std::vector<std::string> args{"add", "IMAGE"};
    for (int i = 0; i < count; ++i) {
        args.push_back("HOST/root/F" + std::to_string(1000 + i) + ".TXT");
    }
    return args;
}

const Refusal kRefusals[] = {
    {"DiskFull", {}, {"add", "IMAGE", "HOST/big.bin"}, " more are needed"},
    {"RootDirectoryFull",
     {RootFillers(112)},
     {"add", "IMAGE", "HOST/one.txt"},
     "The root directory is full"},
    {"ColonInName", {}, {"add", "IMAGE", "HOST/one.txt", "HOST/bad/a:b.txt"}, "':'"},
    {"StarInName", {}, {"add", "IMAGE", "HOST/bad/x*y"}, "'*'"},
    {"QuestionMarkInName", {}, {"add", "IMAGE", "HOST/bad/what?"}, "'?'"},
    {"PipeInName", {}, {"add", "IMAGE", "HOST/bad/a|b"}, "'|'"},
    {"TrailingDot", {}, {"add", "IMAGE", "HOST/bad/trail."}, "a dot or blank at its end"},
    {"TrailingBlank", {}, {"add", "IMAGE", "HOST/bad/trail "}, "a dot or blank at its end"},
    {"ControlCharacter", {}, {"add", "IMAGE", "HOST/bad/bell\x07"}, "a control character"},
    {"ExistingName",
     {{"add", "IMAGE", "HOST/one.txt"}},
     {"add", "IMAGE", "HOST/one.txt"},
     "already in the image (--force"},
    {"FolderWithoutRecursive",
     {{"mkdir", "IMAGE", "/A/B"}},
     {"delete", "IMAGE", "/A"},
     "--recursive"},
    {"MissingPath", {}, {"delete", "IMAGE", "/nothing"}, "/nothing is not in the image"},
    {"FolderIntoItself",
     {{"mkdir", "IMAGE", "/A/B"}},
     {"rename", "IMAGE", "/A", "/A/B"},
     "into itself"},
    {"RenameOntoExisting",
     {{"add", "IMAGE", "HOST/one.txt"}, {"mkdir", "IMAGE", "/C/A"}},
     {"rename", "IMAGE", "/C/A", "/ONE.TXT"},
     "already in the image"},
    {"MkdirOverFile",
     {{"add", "IMAGE", "HOST/one.txt"}},
     {"mkdir", "IMAGE", "/one.txt/x"},
     "is a file"},
    {"BadLabel", {}, {"label", "IMAGE", "a*b"}, ""},
    {"BadAttribute", {}, {"attrib", "IMAGE", "/x", "+q"}, "+q"},
};

void PrintTo(const Refusal* r, std::ostream* os) { *os << r->name; }

class EditRefusals : public ::testing::TestWithParam<const Refusal*> {};

// Every refusal is said, exits non-zero, and leaves the image as it was, byte for byte.
TEST_P(EditRefusals, LeaveTheImageUnchanged) {
    const Refusal& refusal = *GetParam();
    TempDir dir;
    const std::string image = (dir / "disk.img").string();
    const MediaEntry& smallest = *std::min_element(
        KnownMedia().begin(), KnownMedia().end(),
        [](const MediaEntry& a, const MediaEntry& b) { return a.Bytes() < b.Bytes(); });
    const MediaEntry& media =
        refusal.name == std::string("RootDirectoryFull") ? *MediaByOptionName("360K") : smallest;
    ASSERT_EQ(RunCli({"new", image, "--media", media.OptionName}).exitCode, 0);
    WriteStampedFile(dir / "one.txt", "one");
    WriteAll(dir / "big.bin", Bytes(media.Bytes(), 0x5A));
    for (int i = 0; i < 113; ++i) {
        WriteStampedFile(dir / "root" / ("F" + std::to_string(1000 + i) + ".TXT"), "f");
    }
#ifdef _WIN32
    // Windows's own folders cannot hold these names, so their rows cannot be set up there.
    for (const std::string& a : refusal.args) {
        if (a.rfind("HOST/bad", 0) == 0) {
            GTEST_SKIP() << "a host file named " << a.substr(9) << " cannot be made on Windows";
        }
    }
#else
    for (const char* bad : {"a:b.txt", "x*y", "what?", "a|b", "trail.", "trail ", "bell\x07"}) {
        WriteStampedFile(dir / "bad" / bad, "bad");
    }
#endif
    const auto args = [&](const std::vector<std::string>& in) {
        std::vector<std::string> out;
        for (const std::string& a : in) {
            out.push_back(a == "IMAGE"               ? image
                          : a.rfind("HOST/", 0) == 0 ? (dir / a.substr(5)).string()
                                                     : a);
        }
        return out;
    };
    for (const auto& step : refusal.before) {
        const CliResult r = RunCli(args(step));
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const Bytes before = ReadAll(image);
    const CliResult r = RunCli(args(refusal.args));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(refusal.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ReadAll(image) == before);
}

std::vector<const Refusal*> AllRefusals() {
    std::vector<const Refusal*> out;
    for (const Refusal& r : kRefusals) {
        out.push_back(&r);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Each, EditRefusals, ::testing::ValuesIn(AllRefusals()),
                         [](const auto& info) { return std::string(info.param->name); });

// A read-only image and a drive are refused before anything is read or written.
TEST(EditCommandsTargets, ReadOnlyImageAndDrivesAreRefused) {
    TempDir dir;
    const std::string image = (dir / "disk.img").string();
    ASSERT_EQ(RunCli({"new", image, "--media", MediaTable[0].OptionName}).exitCode, 0);
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Bytes before = ReadAll(image);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"mkdir", image, "/x"},
                                                 {"label", image, "x"},
                                                 {"delete", image, "/x"}}) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(ReadAll(image) == before);
    EXPECT_EQ(RunCli({"label", image}).exitCode, 0);  // reading it is fine

    const CliResult drive = RunCli({"mkdir", "A:", "/x"});
    EXPECT_EQ(drive.exitCode, 1);
    EXPECT_NE(drive.err.find("A: is a drive"), std::string::npos) << drive.err;
    EXPECT_NE(drive.err.find("then restore"), std::string::npos) << drive.err;
}

}  // namespace
}  // namespace pelidor::test
