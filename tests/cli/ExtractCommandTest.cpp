// pelidor-cli extract: the bytes and times mcopy extracts, the PATHs chosen, no overwriting
// without --force, and nothing ever written outside DEST, whatever the disk's names say.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatDisks.h"
#include "FatTools.h"
#include "image/CaseFolding.h"
#include "image/ImageHeader.h"
#include "support/FaultDisk.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;

struct HostFile {
    std::vector<std::uint8_t> bytes;
    long long mtime = 0;
    bool operator==(const HostFile&) const = default;
};

// Every regular file under `root` by its path relative to it; a symbolic link or anything
// else that is neither file nor folder is recorded with the mtime -1.
std::map<std::string, HostFile> Files(const fs::path& root) {
    std::map<std::string, HostFile> out;
    for (const auto& it : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(it.path(), root).generic_string();
        if (it.is_symlink() || (!it.is_regular_file() && !it.is_directory())) {
            out[rel].mtime = -1;
        } else if (it.is_regular_file()) {
            struct stat st{};
            ::stat(it.path().c_str(), &st);
            out[rel] = {ReadAll(it.path()), static_cast<long long>(st.st_mtime)};
        }
    }
    return out;
}

// Both programs read the disk's local times in the same zone, one with a summer time. (The
// tree disk's dates fall in no hour that New York skips or repeats; such an hour has no one
// right answer.)
const std::string kZone = "TZ=America/New_York ";

class Extract : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveFatTools()) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        }
        ASSERT_TRUE(MakeTreeDisk(MediaTable[2], disk, (dir / "work").string()));
        ASSERT_EQ(RunCli({"convert", disk, image}).exitCode, 0);
    }
    CliResult Run(const std::vector<std::string>& args) {
        return RunCli(args, "export " + kZone + ";");
    }
    TempDir dir;
    const std::string disk = (dir / "disk.img").string();
    const std::string image = (dir / "disk.pld").string();
};

TEST_F(Extract, EverythingAsMcopyExtractsIt) {
    const fs::path peer = dir / "peer";
    fs::create_directory(peer);
    ASSERT_TRUE(RunTool(kZone + "mcopy -s -n -m -i " + Quote(disk) + " ::/ " +
                        Quote(peer.string())));
    auto expected = Files(peer);
    ASSERT_GT(expected.size(), 300u);

    for (const std::string& target : {image, disk}) {
        SCOPED_TRACE(target);
        const fs::path dest = dir / ("dest-" + fs::path(target).extension().string().substr(1));
        const CliResult r = Run({"extract", target, dest.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto got = Files(dest);
        EXPECT_EQ(got.size(), expected.size());
        for (const auto& [path, file] : expected) {
            SCOPED_TRACE(path);
            const auto found = got.find(path);
            ASSERT_NE(found, got.end());
            EXPECT_EQ(found->second.bytes, file.bytes);
            EXPECT_EQ(found->second.mtime, file.mtime);
        }
        // One written path per line.
        EXPECT_NE(r.out.find(dest.string() + "/Fragmented/BIG.BIN\n"), std::string::npos);
    }
}

// Long or 8.3 names, any case, `*` and `?`; a folder brings what it holds; a PATH that
// names nothing is refused before anything is written.
TEST_F(Extract, PathsChooseWhatIsWritten) {
    const fs::path dest = dir / "dest";
    // MANYFI~1 is the 8.3 name mtools gives "Many files".
    CliResult r = Run({"extract", image, dest.string(), "/readme.txt",
                       "manyfi~1/file number 00?.dat", "Ünïcödé folder/*.txt", "/a/b/c"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> paths;
    for (const auto& [path, file] : Files(dest)) {
        paths.push_back(path);
    }
    std::vector<std::string> want = {"A/B/C/D/E/deep file at level six.txt", "Many files/file number 001.dat",
                                     "Many files/file number 002.dat", "Many files/file number 003.dat",
                                     "Many files/file number 004.dat", "Many files/file number 005.dat",
                                     "Many files/file number 006.dat", "Many files/file number 007.dat",
                                     "Many files/file number 008.dat", "Many files/file number 009.dat",
                                     "README.TXT", "Ünïcödé folder/Αλφάβητο.txt"};
    EXPECT_EQ(paths, want);

    const fs::path other = dir / "other";
    r = Run({"extract", image, other.string(), "/README.TXT", "/no such file"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("/no such file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(other / "README.TXT"));

    // "/" names the whole disk.
    r = Run({"extract", image, other.string(), "/"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(other / "A" / "B" / "C" / "D" / "E" / "deep file at level six.txt"));
}

// An existing file is kept without --force (and the run says so with status 1); --force
// replaces it by a new file, so a hard link to a file outside DEST is not written through;
// a symbolic link in DEST's tree is never followed, with or without --force.
TEST_F(Extract, NeverOverwritesOrFollowsWithoutBeingTold) {
    const fs::path dest = dir / "dest";
    const fs::path outside = dir / "outside";
    fs::create_directories(dest / "Fragmented");
    fs::create_directories(outside);
    WriteAll(dest / "README.TXT", {'m', 'i', 'n', 'e'});
    WriteAll(outside / "victim", {'k', 'e', 'e', 'p'});
    fs::create_hard_link(outside / "victim", dest / "Fragmented" / "BIG.BIN");
    fs::create_directory_symlink(outside, dest / "A");
    fs::create_symlink(outside / "victim", dest / "hidden.sys");

    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        std::vector<std::string> args = {"extract", image, dest.string()};
        if (force) {
            args.push_back("--force");
        }
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(dest.string() + "/A"), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(outside / "victim"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        EXPECT_TRUE(fs::is_symlink(dest / "A"));
        EXPECT_TRUE(fs::is_symlink(dest / "hidden.sys"));
        EXPECT_EQ(ReadAll(dest / "README.TXT").size(), force ? 700u : 4u);
        EXPECT_EQ(ReadAll(dest / "Fragmented" / "BIG.BIN").size(), force ? 7000u : 4u);
    }
}

// ---- crafted names -----------------------------------------------------------------------

// Rewrites the long name of the root entry whose 8.3 name is `shortName` (11 bytes, as
// stored) to `name` (no longer than its slots hold); the checksum stays right, so the
// reader takes the name as the entry's.
bool SetLongName(std::vector<std::uint8_t>& disk, const std::string& shortName,
                 const std::u16string& name) {
    const std::size_t reserved = disk[14] | (disk[15] << 8);
    const std::size_t fats = disk[16];
    const std::size_t perFat = disk[22] | (disk[23] << 8);
    const std::size_t rootEntries = disk[17] | (disk[18] << 8);
    const std::size_t root = (reserved + fats * perFat) * 512;
    static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t e = 0; e < rootEntries; ++e) {
        const std::size_t at = root + e * 32;
        if (std::string(disk.begin() + static_cast<long>(at),
                        disk.begin() + static_cast<long>(at + 11)) != shortName) {
            continue;
        }
        std::size_t unit = 0;
        for (std::size_t slot = at - 32; slot >= root && disk[slot + 11] == 0x0F; slot -= 32) {
            for (const int o : offsets) {
                const std::uint16_t v =
                    unit < name.size() ? name[unit]
                                       : unit == name.size() ? 0x0000 : 0xFFFF;
                disk[slot + o] = static_cast<std::uint8_t>(v);
                disk[slot + o + 1] = static_cast<std::uint8_t>(v >> 8);
                ++unit;
            }
        }
        return unit >= name.size();
    }
    return false;
}

bool SetShortName(std::vector<std::uint8_t>& disk, const std::string& from,
                  const std::string& to) {
    for (std::size_t at = 0; at + 11 <= disk.size(); at += 32) {
        if (std::string(disk.begin() + static_cast<long>(at),
                        disk.begin() + static_cast<long>(at + 11)) == from) {
            std::copy(to.begin(), to.end(), disk.begin() + static_cast<long>(at));
            return true;
        }
    }
    return false;
}

// Makes the 1.44 MB disk `disk` with a file in its root for each of `names`, each file holding
// its own name.
bool MakeDiskOfFiles(const TempDir& dir, const std::string& disk,
                     const std::vector<std::string>& names) {
    const std::string img = Quote(disk);
    bool ok = RunTool("mkfs.fat --invariant -C " + img + " 1440 >/dev/null");
    for (const std::string& name : names) {
        WriteAll(dir / "src", std::vector<std::uint8_t>(name.begin(), name.end()));
        ok = ok && RunTool("mcopy -i " + img + " " + Quote((dir / "src").string()) + " " +
                           Quote("::" + name));
    }
    return ok;
}

// Sets the size field of the entry whose 8.3 name is `name11`.
bool SetSize(std::vector<std::uint8_t>& disk, const std::string& name11, std::uint32_t size) {
    for (std::size_t at = 0; at + 32 <= disk.size(); at += 32) {
        if (std::equal(name11.begin(), name11.end(), disk.begin() + static_cast<long>(at))) {
            for (int k = 0; k < 4; ++k) {
                disk[at + 28 + k] = static_cast<std::uint8_t>(size >> (8 * k));
            }
            return true;
        }
    }
    return false;
}

// Entries of one name in one folder are all written, numbered before the extension and
// reported as duplicates; a disk's own README~2.TXT is numbered on. A file that claims 4 GiB
// in one cluster is written short without reserving its claim (the address space is capped
// at 512 MB around the run).
TEST(ExtractCrafted, DuplicateNamesAreNumberedAndClaimsAreNotReserved) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    TempDir dir;
    const std::string disk = (dir / "dups.img").string();
    ASSERT_TRUE(MakeDiskOfFiles(dir, disk,
                                {"A.TXT", "B.TXT", "C.TXT", "README~2.TXT", "D", "E", "BIG.BIN"}));
    auto bytes = ReadAll(disk);
    for (const std::string from : {"A       TXT", "B       TXT", "C       TXT"}) {
        ASSERT_TRUE(SetShortName(bytes, from, "README  TXT"));
    }
    ASSERT_TRUE(SetShortName(bytes, "D          ", "NOEXT      "));
    ASSERT_TRUE(SetShortName(bytes, "E          ", "NOEXT      "));
    ASSERT_TRUE(SetSize(bytes, "BIG     BIN", 0xFFFFFFFFu));
    WriteAll(disk, bytes);

    const fs::path dest = dir / "dest";
#if defined(__SANITIZE_ADDRESS__)
    const std::string cap;  // the sanitizer's shadow memory needs the whole address space
#else
    const std::string cap = "ulimit -v 524288;";
#endif
    const CliResult r = RunCli({"extract", disk, dest.string()}, cap);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    std::map<std::string, std::string> got;
    for (const auto& [path, file] : Files(dest)) {
        got[path] = std::string(file.bytes.begin(), file.bytes.end());
    }
    const std::map<std::string, std::string> want = {
        {"README.TXT", "A.TXT"},        {"README~2.TXT", "B.TXT"},
        {"README~3.TXT", "C.TXT"},      {"README~2~2.TXT", "README~2.TXT"},
        {"NOEXT", "D"},                 {"NOEXT~2", "E"},
    };
    ASSERT_EQ(got["BIG.BIN"].size(), 512u);  // its one cluster
    EXPECT_EQ(got["BIG.BIN"].substr(0, 7), "BIG.BIN");
    got.erase("BIG.BIN");
    EXPECT_EQ(got, want);
    for (const std::string line :
         {"/README.TXT: duplicate name; written as README~2.TXT\n",
          "/README.TXT: duplicate name; written as README~3.TXT\n",
          "/README~2.TXT: duplicate name; written as README~2~2.TXT\n",
          "/NOEXT: duplicate name; written as NOEXT~2\n",
          "/BIG.BIN was written short: 512 of 4294967295 bytes could be found.\n"}) {
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    }
    EXPECT_EQ(r.err.find("cannot be used"), std::string::npos) << r.err;
}

// Names that would climb out of DEST or split into folders: a long name "..", "." and
// "/etc/x" on files, ".." on a folder that holds a file, and an 8.3 name ".." on an entry
// that is not a folder's first. Whatever they become, everything lands inside DEST.
TEST(ExtractCrafted, NamesNeverLeaveDest) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    TempDir dir;
    const std::string disk = (dir / "crafted.img").string();
    const std::string img = Quote(disk);
    ASSERT_TRUE(MakeDiskOfFiles(dir, disk, {"Dots one.txt", "Dot one.txt", "Slash one.txt",
                                            "PLAIN.TXT"}));
    ASSERT_TRUE(RunTool("mmd -i " + img + " '::Folder one'"));
    WriteAll(dir / "src", {'i', 'n'});
    ASSERT_TRUE(RunTool("mcopy -i " + img + " " + Quote((dir / "src").string()) +
                        " '::Folder one/inside.txt'"));

    auto bytes = ReadAll(disk);
    ASSERT_TRUE(SetLongName(bytes, "DOTSON~1TXT", u".."));
    ASSERT_TRUE(SetLongName(bytes, "DOTONE~1TXT", u"."));
    ASSERT_TRUE(SetLongName(bytes, "SLASHO~1TXT", u"/etc/x"));
    ASSERT_TRUE(SetLongName(bytes, "FOLDER~1   ", u".."));
    ASSERT_TRUE(SetShortName(bytes, "PLAIN   TXT", "..         "));
    WriteAll(disk, bytes);

    const fs::path box = dir / "box";
    const fs::path dest = box / "inner" / "dest";
    fs::create_directories(dest);
    const bool etcXBefore = fs::exists("/etc/x");
    const CliResult r = RunCli({"extract", disk, dest.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::exists("/etc/x"), etcXBefore);
    // Nothing beside DEST, nothing beside its parent.
    EXPECT_EQ(std::distance(fs::directory_iterator(box), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(box / "inner"), fs::directory_iterator()), 1);

    std::map<std::string, std::string> contents;  // what each file holds -> where it went
    for (const auto& [path, file] : Files(dest)) {
        EXPECT_NE(file.mtime, -1) << path;
        EXPECT_EQ(path.find(".."), std::string::npos) << path;
        contents[std::string(file.bytes.begin(), file.bytes.end())] = path;
    }
    // Every file written once, under DEST; the renamed ones reported on standard error.
    for (const std::string name : {"Dots one.txt", "Dot one.txt", "Slash one.txt", "in"}) {
        EXPECT_EQ(contents.count(name), 1u) << name;
    }
    EXPECT_NE(contents["in"].find('/'), std::string::npos);  // still inside its folder
    EXPECT_NE(r.err.find("written as"), std::string::npos) << r.err;
}

// Long names holding '/', '\\' or a bidirectional control show escaped in every listing (the
// image's root, the drive's root, --recursive, --json), and extract writes their 8.3 names.
TEST(ExtractCrafted, SeparatorsAndBidiControlsAreEscapedEverywhere) {
    if (!HaveFatTools()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
    }
    TempDir dir;
    const std::string disk = (dir / "names.img").string();
    const std::string image = (dir / "names.pld").string();
    ASSERT_TRUE(MakeDiskOfFiles(dir, disk, {"Slash one.txt", "Back one.txt", "Bidi one.txt"}));
    auto bytes = ReadAll(disk);
    ASSERT_TRUE(SetLongName(bytes, "SLASHO~1TXT", u"/etc/x"));
    ASSERT_TRUE(SetLongName(bytes, "BACKON~1TXT", u"..\\..\\y"));
    ASSERT_TRUE(SetLongName(bytes, "BIDION~1TXT", u"x\u202Etxt.exe"));
    WriteAll(disk, bytes);
    ASSERT_EQ(RunCli({"convert", disk, image}).exitCode, 0);
    const std::string shown[] = {"\\u002Fetc\\u002Fx", "..\\u005C..\\u005Cy",
                                 "x\\u202Etxt.exe"};

    for (const std::string& target : {image, disk}) {
        SCOPED_TRACE(target);
        const CliResult root = RunCli({"list", target});
        EXPECT_EQ(root.out, shown[0] + "\n" + shown[1] + "\n" + shown[2] + "\n");
        const CliResult tree = RunCli({"list", target, "--recursive"});
        const CliResult json = RunCli({"list", target, "--recursive", "--json"});
        for (const std::string& name : shown) {
            EXPECT_NE(tree.out.find("/" + name + "\t"), std::string::npos) << tree.out;
            std::string escaped;  // as a JSON string holds it
            for (const char c : name) {
                escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
            }
            EXPECT_NE(json.out.find("\"path\": \"/" + escaped + "\""), std::string::npos)
                << json.out;
        }
    }
    const fs::path dest = dir / "dest";
    const CliResult r = RunCli({"extract", image, dest.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    for (const auto& it : fs::directory_iterator(dest)) {
        names.insert(it.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"SLASHO~1.TXT", "BACKON~1.TXT", "BIDION~1.TXT"}));
    EXPECT_NE(r.err.find("/x\\u202Etxt.exe: the name cannot be used on this system; written as "
                         "BIDION~1.TXT"),
              std::string::npos)
        << r.err;
}

// ---- case-blind hosts ---------------------------------------------------------------------

// Simple case folding: what a case-blind host takes for one name folds to one key.
TEST(CaseFolding, FoldsAsACaseBlindHostCompares) {
    const struct {
        const char* text;
        const char* folded;
    } rows[] = {
        {"README.TXT", "readme.txt"},
        {"\u00C4rger", "\u00E4rger"},                             // Ärger
        {"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03C2",                // ΣΊΣΥΦΟς
         "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C3"},
        {"\u1E9E", "\u00DF"},                                     // capital sharp s: its S mapping
        {"\u00DF\u0130", "\u00DF\u0130"},                        // only full foldings: kept
        {"\u212A\u01C5", "k\u01C6"},                              // Kelvin sign, title-case Dz
        {"\U00010400\u0531", "\U00010428\u0561"},                 // Deseret, Armenian
        {"\xFF\xC3(", "\xFF\xC3("},                               // broken UTF-8 kept
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pelidor::FoldCase(row.text), row.folded) << row.text;
        EXPECT_EQ(pelidor::FoldCase(pelidor::FoldCase(row.text)), row.folded) << row.text;
    }
}

// sub/Ärger and sub/ärger onto exFAT (through exfat-fuse on a loop device), where the two
// names are one file: --force must write both, the second under a name of its own.
TEST(ExtractCaseBlind, NamesDifferingInNonAsciiCaseStayTwoFiles) {
    if (!RunsAsRoot()) {
        GTEST_SKIP() << "mounting exFAT needs root";
    }
    if (!HaveFatTools() || !HaveProgram("mkfs.exfat") || !HaveProgram("mount.exfat-fuse") ||
        !HaveProgram("losetup") || !fs::exists("/dev/fuse")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL(
            "mtools, mkfs.exfat, exfat-fuse, losetup and /dev/fuse are needed");
    }
    TempDir dir;
    const std::string disk = (dir / "case.img").string();
    ASSERT_TRUE(RunTool("mkfs.fat --invariant -C " + Quote(disk) + " 1440 >/dev/null"));
    ASSERT_TRUE(RunTool("mmd -i " + Quote(disk) + " ::sub"));
    // mtools refuses a second name that differs only in case: "ärgeS" is written (mixed case:
    // a long name) and its last unit made 'r' (the slots' checksum is the 8.3 name's).
    for (const std::string name : {"\u00C4rger", "\u00E4rgeS"}) {
        const std::string content = name == "\u00C4rger" ? name : "\u00E4rger";
        WriteAll(dir / "src", std::vector<std::uint8_t>(content.begin(), content.end()));
        ASSERT_TRUE(RunTool("mcopy -i " + Quote(disk) + " " + Quote((dir / "src").string()) +
                            " " + Quote("::sub/" + name)));
    }
    auto bytes = ReadAll(disk);
    const std::vector<std::uint8_t> ges = {'g', 0, 'e', 0, 'S', 0};
    const auto at = std::search(bytes.begin(), bytes.end(), ges.begin(), ges.end());
    ASSERT_NE(at, bytes.end());
    at[4] = 'r';
    WriteAll(disk, bytes);

    const fs::path volume = dir / "exfat.img";
    ASSERT_TRUE(RunTool("truncate -s 8M " + Quote(volume.string()) + " && mkfs.exfat " +
                        Quote(volume.string()) + " >/dev/null"));
    LoopDevice loop(volume, false);
    ASSERT_TRUE(loop.ok()) << loop.error();
    const fs::path mount = dir / "mnt";
    fs::create_directory(mount);
    ASSERT_TRUE(RunTool("mount.exfat-fuse " + Quote(loop.path()) + " " +
                        Quote(mount.string()) + " >/dev/null 2>&1"));
    struct Unmount {
        std::string target;
        ~Unmount() { RunTool("umount " + target + " || umount -l " + target); }
    } unmount{Quote(mount.string())};

    const fs::path dest = mount / "dest";
    const CliResult r = RunCli({"extract", disk, dest.string(), "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> contents;
    for (const auto& it : fs::directory_iterator(dest / "sub")) {
        const auto bytes = ReadAll(it.path());
        contents.insert(std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_EQ(contents, (std::set<std::string>{"\u00C4rger", "\u00E4rger"}));
    EXPECT_NE(r.err.find("/sub/\u00E4rger: duplicate name; written as \u00E4rger~2"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace pelidor::test
