// pelidor-cli catalog over a collection of images in nested folders (.pld, bare sectors, .imd)
// made with mkfs.fat and mtools, judged against what mdir and sha256sum say of the same disks.
// Every case runs on both back ends: an SQLite file, and a throwaway PostgreSQL server started
// for the test (skipped, saying why, where one cannot start).
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatTools.h"
#include "listing/AcquisitionRecord.h"
#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::set<std::string> LineSet(const std::string& text) {
    const auto lines = Lines(text);
    return {lines.begin(), lines.end()};
}

// A PostgreSQL server of its own: initdb into a fresh folder, listening on a free port of
// 127.0.0.1 only, trusting local connections; stopped and removed at the end. PostgreSQL
// refuses to run as root, so as root it runs as nobody, in a folder nobody owns.
class PostgresServer {
  public:
    ~PostgresServer() {
        if (!folder_.empty()) {
            RunCommand(AsServerUser() + bin_ + "/pg_ctl -D " + Quote(folder_ + "/data") +
                       " -m immediate stop >/dev/null 2>&1");
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    // Starts the server; false with the reason in `why`. `missing` is set when the programs
    // are not installed (a broken setup where every tool is required).
    bool Start(std::string& why, bool& missing) {
        for (const char* version : {"17", "16", "15", "14", "13"}) {
            const std::string candidate = std::string("/usr/lib/postgresql/") + version + "/bin";
            if (fs::exists(candidate + "/initdb")) {
                bin_ = candidate;
                break;
            }
        }
        missing = bin_.empty();
        if (missing) {
            why = "PostgreSQL's server (Debian's postgresql) is not installed";
            return false;
        }
        char templ[] = "/tmp/pelidor-pg-XXXXXX";
        if (mkdtemp(templ) == nullptr) {
            why = "no temporary folder";
            return false;
        }
        folder_ = templ;
        if (RunsAsRoot() && RunCommand("chown nobody:nogroup " + Quote(folder_)) != 0) {
            why = "the server's folder cannot be given to nobody";
            return false;
        }
        const int port = FreePort();
        if (port == 0) {
            why = "no free port on 127.0.0.1";
            return false;
        }
        const std::string data = Quote(folder_ + "/data");
        if (RunCommand(AsServerUser() + bin_ + "/initdb -D " + data +
                       " -A trust -U pelidor -E UTF8 --no-sync >" + Quote(folder_ + "/initdb.log") +
                       " 2>&1") != 0) {
            why = "initdb failed (see " + folder_ + "/initdb.log)";
            return false;
        }
        if (RunCommand(AsServerUser() + bin_ + "/pg_ctl -D " + data + " -l " +
                       Quote(folder_ + "/server.log") + " -w -t 60 -o \"-h 127.0.0.1 -p " +
                       std::to_string(port) + " -k " + folder_ + " -F\" start >/dev/null 2>&1") !=
            0) {
            why = "the server did not start (see " + folder_ + "/server.log)";
            return false;
        }
        conninfo_ = "postgresql://pelidor@127.0.0.1:" + std::to_string(port) + "/postgres";
        return true;
    }

    const std::string& Conninfo() const { return conninfo_; }

  private:
    static std::string AsServerUser() {
        return RunsAsRoot() ? "setpriv --reuid=nobody --regid=nogroup --clear-groups -- " : "";
    }
    static int FreePort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        if (s >= 0) {
            close(s);
        }
        return port;
    }
    std::string bin_, folder_, conninfo_;
};

enum class Backend { Sqlite, Postgres };
void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

// One file as mdir names it on one image of the collection.
// A disk of `kb` KB at `image` with `files` (path in the disk -> contents) in that order,
// folders made as needed; `scratch` is a folder for the files on their way in.
void MakeFatDisk(const fs::path& scratch, const std::string& image, int kb,
                 const std::vector<std::pair<std::string, std::string>>& files) {
    ASSERT_TRUE(RunTool("mkfs.fat -C " + Quote(image) + " " + std::to_string(kb) + " >/dev/null"));
    std::set<std::string> folders;
    for (const auto& [path, contents] : files) {
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            if (folders.insert(path.substr(0, slash)).second) {
                ASSERT_TRUE(RunTool("mmd -i " + Quote(image) + " " +
                                    Quote("::" + path.substr(0, slash))));
            }
        }
        std::ofstream(scratch / "content", std::ios::binary) << contents;
        ASSERT_TRUE(RunTool("mcopy -i " + Quote(image) + " " +
                            Quote((scratch / "content").string()) + " " + Quote("::" + path)));
    }
}

struct Held {
    std::string image;  // the image's path in the collection
    std::string path;   // "/DOCS/A_B.TXT"
};

class Catalog : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (!HaveFatTools() || !HaveProgram("sha256sum")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools and sha256sum are needed");
        }
        if (GetParam() == Backend::Postgres) {
            std::string why;
            bool missing = false;
            if (!server_.Start(why, missing)) {
                if (missing) {
                    PELIDOR_SKIP_FOR_MISSING_TOOL(why);
                }
                GTEST_SKIP() << "no PostgreSQL server for the test: " << why;
            }
            db = server_.Conninfo();
        } else {
            db = (dir / "catalogue.db").string();
        }
        MakeCollection();
    }

    void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    void MakeDisk(const std::string& image, int kb,
                  const std::vector<std::pair<std::string, std::string>>& files) {
        MakeFatDisk(dir.path(), image, kb, files);
    }

    // The files mdir -/ -b lists on the bare sector image `disk`, as held by `image`.
    std::vector<Held> MdirFiles(const std::string& disk, const std::string& image) {
        std::string out;
        EXPECT_TRUE(RunTool("mdir -/ -b -i " + Quote(disk) + " ::", &out));
        std::vector<Held> held;
        for (std::string line : Lines(out)) {
            if (line.rfind("::/", 0) == 0 && line.back() != '/') {
                held.push_back({image, line.substr(2)});
            }
        }
        return held;
    }

    // The collection: box1/one.pld (disk 1, with a description), box1/deep/two.img (disk 2),
    // box2/two.imd (disk 2 again), box2/one-copy.img (disk 1's bare sectors), beside a text
    // file that is no image and box2/broken.pld, which no reader takes.
    void MakeCollection() {
        const std::string one = (dir / "one.img").string(), two = (dir / "two.img").string();
        MakeDisk(one, 1440,
                 {{"/README.TXT", "readme of disk one\n"},
                  {"/DOCS/Report 1993.txt", "the report\n"},
                  {"/DOCS/A_B.TXT", "a and b\n"},
                  {"/GAMES/WP51.EXE", kShared}});
        MakeDisk(two, 720,
                 {{"/WP51.EXE", kShared},
                  {"/AXB.TXT", "a x b\n"},
                  {"/Notes/todo list.txt", "todo\n"},
                  {"/EMPTY.DAT", ""}});
        fs::create_directories(collection / "box1" / "deep");
        fs::create_directories(collection / "box2");
        ASSERT_EQ(RunCli({"convert", one, (collection / "box1/one.pld").string()}).exitCode, 0);
        ASSERT_EQ(RunCli({"describe", (collection / "box1/one.pld").string(), "--set",
                          "Box 1, disk 1"})
                      .exitCode,
                  0);
        fs::copy_file(two, collection / "box1/deep/two.img");
        ASSERT_EQ(RunCli({"convert", two, (collection / "box2/two.imd").string()}).exitCode, 0);
        fs::copy_file(one, collection / "box2/one-copy.img");
        Write(collection / "box2/notes.txt", "what box 2 holds\n");
        Write(collection / "box2/broken.pld", std::string(1000, 'x'));

        for (const auto& [disk, image] :
             std::vector<std::pair<std::string, std::string>>{{one, "box1/one.pld"},
                                                              {two, "box1/deep/two.img"},
                                                              {two, "box2/two.imd"},
                                                              {one, "box2/one-copy.img"}}) {
            for (Held& h : MdirFiles(disk, image)) {
                h.image = Absolute(h.image);
                held.push_back(std::move(h));
            }
        }
        ASSERT_EQ(held.size(), 16u);
    }

    std::string Absolute(const std::string& inCollection) const {
        return fs::absolute(collection / inCollection).lexically_normal().generic_string();
    }

    // "IMAGE<TAB>PATH" of every held file that `keep` takes.
    template <typename Keep>
    std::set<std::string> Expected(Keep keep) const {
        std::set<std::string> out;
        for (const Held& h : held) {
            if (keep(h)) {
                out.insert(h.image + "\t" + h.path);
            }
        }
        return out;
    }

    CliResult Catalogue(std::vector<std::string> args) {
        args.insert(args.begin(), {"catalog", db});
        return RunCli(args);
    }

    static constexpr const char* kShared = "WordPerfect 5.1, the same on two disks\n";
    PostgresServer server_;
    TempDir dir;
    const fs::path collection = dir / "collection";
    std::string db;
    std::vector<Held> held;
};

TEST_P(Catalog, AddsTheCollectionAndFindsWhatMdirLists) {
    const CliResult added = Catalogue({"add", (collection / "box1").string(),
                                       (collection / "box2").string()});
    EXPECT_EQ(added.exitCode, 1);  // broken.pld
    EXPECT_EQ(added.out, "4 added, 0 replaced, 0 unchanged, 1 could not be read\n");
    EXPECT_NE(added.err.find("broken.pld"), std::string::npos) << added.err;
    EXPECT_EQ(Lines(added.err).size(), 1u) << added.err;  // notes.txt is passed over

    // Patterns, as DOS and glob wildcards on the name or the whole path, without case: the
    // expected files come from mdir's paths through fnmatch.
    for (const std::string pattern :
         {"*", "wp51.exe", "a_b.txt", "A?B.TXT", "/docs/*", "*.txt", "report 19??.TXT",
          "/notes/TODO LIST.txt", "*list*", "nothing.here", "%"}) {
        SCOPED_TRACE(pattern);
        const CliResult found = Catalogue({"search", pattern});
        ASSERT_EQ(found.exitCode, 0) << found.err;
        const auto expected = Expected([&](const Held& h) {
            const std::string name = h.path.substr(h.path.rfind('/') + 1);
            return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0 ||
                   fnmatch(pattern.c_str(), h.path.c_str(), FNM_CASEFOLD) == 0;
        });
        EXPECT_EQ(LineSet(found.out), expected);
        EXPECT_EQ(Lines(found.out).size(), expected.size());
    }

    // By content: the SHA-256 sha256sum gives the shared file.
    Write(dir / "shared", kShared);
    std::string sum;
    ASSERT_TRUE(RunTool("sha256sum " + Quote((dir / "shared").string()), &sum));
    sum = sum.substr(0, 64);
    const CliResult byHash = Catalogue({"search", "--sha256", sum});
    ASSERT_EQ(byHash.exitCode, 0) << byHash.err;
    EXPECT_EQ(LineSet(byHash.out), Expected([](const Held& h) {
                  return h.path.size() >= 9 && h.path.substr(h.path.size() - 9) == "/WP51.EXE";
              }));
    const CliResult json = Catalogue({"search", "--sha256", sum, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.front(), '[');
    for (const char* key : {"\"image\": ", "\"path\": ", "\"size\": 39", "\"modified\": ",
                            "\"sha256\": \"" }) {
        std::size_t count = 0;
        for (std::size_t at = json.out.find(key); at != std::string::npos;
             at = json.out.find(key, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 4u) << key << "\n" << json.out;
    }
    EXPECT_NE(json.out.find(sum), std::string::npos);

    // A malformed hash is wrong usage, never an empty answer.
    EXPECT_EQ(Catalogue({"search", "--sha256", "abc"}).exitCode, 2);
    EXPECT_EQ(Catalogue({"search"}).exitCode, 2);
}

TEST_P(Catalog, DuplicatesAreTheSameSectorsWhateverTheFormat) {
    ASSERT_EQ(Catalogue({"add", collection.string()}).exitCode, 1);
    const CliResult images = Catalogue({"duplicates"});
    ASSERT_EQ(images.exitCode, 0) << images.err;
    // Two groups, a blank line between them; which comes first follows the hashes.
    std::vector<std::set<std::string>> groups(1);
    for (const std::string& line : Lines(images.out)) {
        if (line.empty()) {
            groups.emplace_back();
        } else {
            groups.back().insert(line);
        }
    }
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::set<std::string>>{
                          {Absolute("box1/deep/two.img"), Absolute("box2/two.imd")},
                          {Absolute("box1/one.pld"), Absolute("box2/one-copy.img")}}))
        << images.out;

    // Files: the one file on both disks, in all four images. Two images of one disk do not
    // make their other files duplicates, and empty files are none.
    const CliResult files = Catalogue({"duplicates", "--files"});
    ASSERT_EQ(files.exitCode, 0) << files.err;
    EXPECT_EQ(LineSet(files.out), Expected([](const Held& h) {
                  return h.path.find("WP51.EXE") != std::string::npos;
              }));
    const CliResult json = Catalogue({"duplicates", "--json"});
    EXPECT_EQ(json.out.substr(0, 3), "[[{") << json.out;
}

TEST_P(Catalog, AddingAgainSkipsUnchangedAndRereadsChanged) {
    ASSERT_EQ(Catalogue({"add", collection.string()}).exitCode, 1);
    fs::remove(collection / "box2/broken.pld");
    EXPECT_EQ(Catalogue({"add", collection.string()}).out,
              "0 added, 0 replaced, 4 unchanged, 0 could not be read\n");

    // The same size, another time and another file: read again, its rows replaced.
    const std::string two = (collection / "box1/deep/two.img").string();
    Write(dir / "new", "new\n");
    ASSERT_TRUE(RunTool("mcopy -i " + Quote(two) + " " + Quote((dir / "new").string()) +
                        " ::/NEW.TXT"));
    ASSERT_EQ(RunCommand("touch -d '2001-02-03 04:05:06' " + Quote(two)), 0);
    const CliResult again = Catalogue({"add", collection.string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "0 added, 1 replaced, 3 unchanged, 0 could not be read\n");
    EXPECT_EQ(Catalogue({"search", "new.txt"}).out, Absolute("box1/deep/two.img") + "\t/NEW.TXT\n");
    EXPECT_EQ(Lines(Catalogue({"search", "*"}).out).size(), held.size() + 1);

    // remove forgets an image, or a folder's images; export writes what is left.
    EXPECT_EQ(Catalogue({"remove", (collection / "box2").string()}).exitCode, 0);
    EXPECT_EQ(Catalogue({"remove", (collection / "box2").string()}).exitCode, 1);
    auto box1 = Expected([](const Held& h) { return h.image.find("/box1/") != std::string::npos; });
    box1.insert(Absolute("box1/deep/two.img") + "\t/NEW.TXT");
    EXPECT_EQ(LineSet(Catalogue({"search", "*"}).out), box1);
    const CliResult csv = Catalogue({"export", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto rows = Lines(csv.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].rfind("image,format,medium,label,image_sha256,", 0), 0u);
    EXPECT_EQ(rows.size(), 1 + 4 + 5u);  // the header, one.pld's files, two.img's
    EXPECT_NE(csv.out.find(",/DOCS/Report 1993.txt,11,"), std::string::npos) << csv.out;

    // export --dfxml: a document for each image left, read again from the image, into a
    // folder made for it; it cannot be asked for together with --csv.
    const fs::path documents = dir / "dfxml" / "box1";
    const CliResult dfxml = Catalogue({"export", "--dfxml", documents.string()});
    ASSERT_EQ(dfxml.exitCode, 0) << dfxml.err;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(documents)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"one.pld.dfxml", "two.img.dfxml"}));
    const auto oneBytes = test::ReadAll(documents / "one.pld.dfxml");
    const std::string one(oneBytes.begin(), oneBytes.end());
    EXPECT_NE(one.find("<filename>DOCS/Report 1993.txt</filename>"), std::string::npos) << one;
    const auto twoBytes = test::ReadAll(documents / "two.img.dfxml");
    EXPECT_NE(std::string(twoBytes.begin(), twoBytes.end()).find("<filename>NEW.TXT</filename>"),
              std::string::npos);
    EXPECT_EQ(Catalogue({"export", "--csv", "--dfxml", documents.string()}).exitCode, 2);
}

TEST_P(Catalog, TwoStationsAddingAtOnceLoseNoRows) {
    // Ten images each, added by two processes at the same time.
    for (const char* station : {"a", "b"}) {
        fs::create_directories(dir / station);
        for (int i = 0; i < 10; ++i) {
            fs::copy_file(collection / "box1/deep/two.img",
                          dir / station / ("disk" + std::to_string(i) + ".img"));
        }
    }
    const std::string cli = PELIDOR_CLI_PATH;
    const int status = RunCommand(Quote(cli) + " catalog " + Quote(db) + " add " +
                                  Quote((dir / "a").string()) + " >/dev/null & " + Quote(cli) +
                                  " catalog " + Quote(db) + " add " + Quote((dir / "b").string()) +
                                  " >/dev/null; s=$?; wait $! && exit $s");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Lines(Catalogue({"search", "*"}).out).size(), 20 * 4u);
}

TEST(CatalogFile, IsAnOrdinarySqliteDatabase) {
    if (!HaveFatTools() || !HaveProgram("sqlite3")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and sqlite3 are needed");
    }
    TempDir dir;
    const std::string disk = (dir / "disk.img").string(), db = (dir / "c.db").string();
    ASSERT_TRUE(RunTool("mkfs.fat -C " + Quote(disk) + " 1440 >/dev/null"));
    ASSERT_EQ(RunCli({"catalog", db, "add", disk}).exitCode, 0);
    std::string out;
    ASSERT_TRUE(RunTool("sqlite3 " + Quote(db) +
                            " 'SELECT version FROM catalogue_schema; SELECT medium, format, "
                            "sectors FROM images;'",
                        &out));
    EXPECT_EQ(out, "2\n1.44M|raw|2880\n");
    // A catalogue a newer program made is refused, not changed.
    ASSERT_TRUE(RunTool("sqlite3 " + Quote(db) + " 'UPDATE catalogue_schema SET version = 99'"));
    const CliResult newer = RunCli({"catalog", db, "add", disk});
    EXPECT_EQ(newer.exitCode, 1);
    EXPECT_NE(newer.err.find("made by a newer pelidor-cli (schema version 99"), std::string::npos)
        << newer.err;
    out.clear();
    ASSERT_TRUE(RunTool("sqlite3 " + Quote(db) + " 'SELECT version FROM catalogue_schema'", &out));
    EXPECT_EQ(out, "99\n");
    // A file that is not a database is refused, and left as it was.
    const std::string other = (dir / "notes.txt").string();
    WriteAll(other, std::vector<std::uint8_t>(2048, 'x'));
    const CliResult refused = RunCli({"catalog", other, "search", "*"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Cannot open the catalogue"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadAll(other), std::vector<std::uint8_t>(2048, 'x'));
}

// A catalogue of version 1 (before acquisition records) is brought to version 2 when it is
// next opened, its images kept; the next add of an image with a record beside it stores what
// the record says, and a record that is not one is named and the image still added.
TEST(CatalogFile, AVersion1CatalogueIsMigratedAndTakesInRecords) {
    if (!HaveFatTools() || !HaveProgram("sqlite3")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and sqlite3 are needed");
    }
    TempDir dir;
    const std::string disk = (dir / "disk.img").string(), db = (dir / "c.db").string();
    const std::string other = (dir / "other.img").string();
    ASSERT_TRUE(RunTool("mkfs.fat -C " + Quote(disk) + " 1440 >/dev/null"));
    ASSERT_TRUE(RunTool("mkfs.fat -C " + Quote(other) + " 720 >/dev/null"));
    ASSERT_EQ(RunCli({"catalog", db, "add", disk}).exitCode, 0);
    // As version 1 left it.
    ASSERT_TRUE(RunTool("sqlite3 " + Quote(db) +
                        " 'DROP TABLE acquisitions; UPDATE catalogue_schema SET version = 1'"));
    AcquisitionRecord record;
    record.command = "rescue";
    record.image = disk;
    record.startTime = "2026-12-18T03:41:18Z";
    record.drive = "/dev/fd0";
    record.device = "/dev/fd0";
    record.medium = "1.44MB 3.5 Disk";
    record.note = "Box 7, \"Letters\" <1993> & more: \xC3\xA9t\xC3\xA9";
    ASSERT_EQ(WriteAcquisitionRecordFile(record, {5, 6}, "9.9.9"), "");
    WriteAll(other + ".dfxml", std::vector<std::uint8_t>{'<', 'x', '>'});
    // The disk's record is new, but the disk is not: touching the image has it read again.
    std::filesystem::last_write_time(disk, std::filesystem::file_time_type::clock::now());

    const CliResult added = RunCli({"catalog", db, "add", disk, other});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.err.find("The record " + other + ".dfxml is not kept in the catalogue: it is "
                             "not a DFXML document"),
              std::string::npos)
        << added.err;
    std::string out;
    ASSERT_TRUE(RunTool("sqlite3 -separator '|' " + Quote(db) +
                            " 'SELECT version FROM catalogue_schema; SELECT i.path, a.creator, "
                            "a.command, a.start_time, a.drive, a.medium, a.sector_count, "
                            "a.outcome, a.note FROM images i LEFT JOIN acquisitions a ON "
                            "a.image_id = i.id ORDER BY i.path'",
                        &out));
    const std::string absDisk = std::filesystem::absolute(disk).lexically_normal().string();
    const std::string absOther = std::filesystem::absolute(other).lexically_normal().string();
    EXPECT_EQ(out, "2\n" + absDisk +
                       "|pelidor 9.9.9|rescue|2026-12-18T03:41:18Z|/dev/fd0|1.44MB 3.5 Disk|2880|"
                       "2 unreadable|Box 7, \"Letters\" <1993> & more: \xC3\xA9t\xC3\xA9\n" +
                       absOther + "||||||||\n");
    // Forgetting the image forgets its record.
    ASSERT_EQ(RunCli({"catalog", db, "remove", disk}).exitCode, 0);
    out.clear();
    ASSERT_TRUE(RunTool("sqlite3 " + Quote(db) + " 'SELECT COUNT(*) FROM acquisitions'", &out));
    EXPECT_EQ(out, "0\n");
}

// A rescued image whose map holds one sector of a file as not read: the file is marked hit,
// the file beside it is not, and the image counts one unreadable sector.
TEST(CatalogFile, MarksTheFilesARescuesGapsHit) {
    if (!HaveFatTools() || !HaveProgram("sqlite3")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools and sqlite3 are needed");
    }
    TempDir dir;
    const std::string disk = (dir / "rescued.img").string(), db = (dir / "c.db").string();
    // The first file takes clusters 2-5 (sectors 33-36), the second cluster 6.
    ASSERT_NO_FATAL_FAILURE(MakeFatDisk(dir.path(), disk, 1440,
                                        {{"/damaged.txt", std::string(2000, 'd')},
                                         {"/good.txt", std::string(100, 'g')}}));
    std::ofstream(disk + ".map") << "# Mapfile. Created by GNU ddrescue\n"
                                 << "0x00000000     +\n"
                                 << "0x00000000  0x00004400  +\n"
                                 << "0x00004400  0x00000200  -\n"
                                 << "0x00004600  0x00163A00  +\n";
    ASSERT_EQ(RunCli({"catalog", db, "add", disk}).exitCode, 0);
    const CliResult damaged = RunCli({"catalog", db, "search", "DAMAGED.TXT", "--json"});
    EXPECT_NE(damaged.out.find("\"hit\": true"), std::string::npos) << damaged.out;
    const CliResult good = RunCli({"catalog", db, "search", "GOOD.TXT", "--json"});
    EXPECT_NE(good.out.find("\"hit\": false"), std::string::npos) << good.out;
    std::string out;
    ASSERT_TRUE(RunTool("sqlite3 " + Quote(db) + " 'SELECT unreadable FROM images'", &out));
    EXPECT_EQ(out, "1\n");
}

// A catalogue is a file from outside: text where a number belongs is read as 0 in a search,
// and a schema version that is not one is refused as damage, never a crash.
TEST(CatalogFile, ADamagedCatalogueIsReadOrRefusedNeverACrash) {
    if (!HaveFatTools() || !HaveProgram("sqlite3")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools and sqlite3 are needed");
    }
    TempDir dir;
    const std::string disk = (dir / "disk.img").string(), db = (dir / "c.db").string();
    ASSERT_NO_FATAL_FAILURE(
        MakeFatDisk(dir.path(), disk, 1440, {{"/LETTER.TXT", std::string(300, 'l')}}));
    ASSERT_EQ(RunCli({"catalog", db, "add", disk}).exitCode, 0);
    ASSERT_TRUE(RunTool("sqlite3 " + Quote(db) + " \"UPDATE files SET size = 'big', hit = 'x'\""));
    const CliResult search = RunCli({"catalog", db, "search", "LETTER.TXT", "--json"});
    EXPECT_EQ(search.exitCode, 0) << search.err;
    EXPECT_NE(search.out.find("\"size\": 0"), std::string::npos) << search.out;

    for (const char* version : {"'two'", "-1", "'2.5'"}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(RunTool("sqlite3 " + Quote(db) + " \"UPDATE catalogue_schema SET version = " +
                            version + "\""));
        const CliResult refused = RunCli({"catalog", db, "search", "*"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("the catalogue is damaged: its schema version"),
                  std::string::npos)
            << refused.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Catalog,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace pelidor::test
