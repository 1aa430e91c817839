// pelidor-cli list --recursive --dfxml against The Sleuth Kit's fiwalk on the same sectors,
// and the record (IMAGE.dfxml) that save --record and rescue --record write beside an image.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatDisks.h"
#include "FatTools.h"
#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor::test {
namespace {

// Reads a DFXML file (fiwalk's or ours) and prints one line per allocated regular file and
// folder, sorted: "r PATH SIZE MD5 SHA1 RUNS MTIME" and "d PATH"; RUNS is
// file_offset:img_offset:len, ... fiwalk's "." and "..", its virtual files ($MBR, $FAT1, ...),
// its entry for the volume label and deleted files are left out, as this program does not
// write them.
constexpr const char* kNormalize = R"PY(
import sys, xml.etree.ElementTree as ET
def tag(e): return e.tag.split('}')[-1]
rows = []
for fo in ET.parse(sys.argv[1]).getroot().iter():
    if tag(fo) != 'fileobject': continue
    f = {tag(c): c for c in fo}
    name = f['filename'].text
    base = name.rsplit('/', 1)[-1]
    if (name.startswith('$') or base in ('.', '..') or f['alloc'].text != '1' or
        name.endswith('(Volume Label Entry)')): continue
    if f['name_type'].text == 'd':
        rows.append('d\t' + name); continue
    digests = {d.get('type'): d.text for d in fo if tag(d) == 'hashdigest'}
    runs = ','.join('%s:%s:%s' % (r.get('file_offset'), r.get('img_offset'), r.get('len'))
                    for r in fo.iter() if tag(r) == 'byte_run')
    mtime = f['mtime'].text if 'mtime' in f else ''
    rows.append('\t'.join(['r', name, f['filesize'].text, digests.get('md5', '-'),
                           digests.get('sha1', '-'), runs, mtime]))
print('\n'.join(sorted(rows)))
)PY";

class Dfxml : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveFatTools() || !HaveProgram("python3") || !HaveProgram("xmllint")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools, python3 and xmllint are needed");
        }
        ASSERT_TRUE(MakeTreeDisk(MediaTable[0], disk, (dir / "work").string()));
        // A name with every character XML must escape that FAT can hold.
        WriteAll(dir / "amp.txt", {'x', '\n'});
        ASSERT_TRUE(RunTool("mcopy -i " + Quote(disk) + " " + Quote((dir / "amp.txt").string()) +
                            " \"::R&D 'plans'.txt\""));
        ASSERT_EQ(RunCli({"convert", disk, image}).exitCode, 0);
    }

    // The sorted rows of kNormalize for `xml` (a file).
    std::string Rows(const std::string& xml) {
        WriteAll(dir / "normalize.py",
                 std::vector<std::uint8_t>(kNormalize, kNormalize + std::strlen(kNormalize)));
        std::string out;
        EXPECT_TRUE(
            RunTool("python3 " + Quote((dir / "normalize.py").string()) + " " + Quote(xml), &out));
        return out;
    }

    // Writes `text` to dir/NAME and checks that xmllint takes it as well-formed XML.
    std::string Keep(const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        WriteAll(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        EXPECT_TRUE(RunTool("xmllint --noout " + Quote(path))) << text;
        return path;
    }

    TempDir dir;
    const std::string disk = (dir / "disk.img").string();
    const std::string image = (dir / "disk.pld").string();
};

// The regular files (long and non-ASCII names, the fragmented one), their sizes, MD5s, SHA-1s,
// cluster runs and times, and the folders, are what fiwalk finds on the raw sectors; the
// image file and the virtual drive give the same document.
TEST_F(Dfxml, ListAgreesWithFiwalk) {
    const CliResult fromDrive = RunCli({"list", disk, "--recursive", "--dfxml"});
    ASSERT_EQ(fromDrive.exitCode, 0) << fromDrive.err;
    EXPECT_EQ(fromDrive.err, "");
    const CliResult fromImage = RunCli({"list", image, "--recursive", "--dfxml"});
    ASSERT_EQ(fromImage.exitCode, 0) << fromImage.err;
    EXPECT_EQ(fromImage.out, fromDrive.out);
    const std::string ours = Rows(Keep("ours.xml", fromDrive.out));
    EXPECT_NE(ours.find("r\tFragmented/BIG.BIN\t"), std::string::npos) << ours;
    EXPECT_NE(ours.find("r\tR&D 'plans'.txt\t2\t"), std::string::npos) << ours;
    // BIG.BIN lies in more than one run.
    EXPECT_NE(ours.substr(ours.find("r\tFragmented/BIG.BIN\t")).find(','), std::string::npos);
    EXPECT_NE(fromDrive.out.find("<ftype_str>fat12</ftype_str>"), std::string::npos);
    EXPECT_NE(fromDrive.out.find("<hashdigest type='sha256'>"), std::string::npos);

    if (!HaveProgram("fiwalk")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("fiwalk (Debian's sleuthkit) is needed for the comparison");
    }
    const std::string theirs = (dir / "fiwalk.xml").string();
    ASSERT_TRUE(RunTool("fiwalk -X " + Quote(theirs) + " " + Quote(disk) + " 2>/dev/null"));
    EXPECT_EQ(ours, Rows(theirs));
}

// Sectors a rescue map holds as not read are listed with the file they hit; that file keeps
// its size and runs but no hashes (those of the zeros would pass for its own), and the
// command ends with status 3.
TEST_F(Dfxml, UnreadableSectorsNameTheFilesTheyHit) {
    const CliResult whole = RunCli({"list", disk, "--recursive", "--dfxml"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::smatch found = [&] {
        std::smatch m;
        std::regex_search(whole.out, m,
                          std::regex("<filename>Fragmented/BIG.BIN</filename>[\\s\\S]*?img_offset='"
                                     "([0-9]+)'"));
        return m;
    }();
    ASSERT_FALSE(found.empty());
    const std::uint64_t at = std::stoull(found[1].str());
    const std::uint64_t end = 2880 * 512;
    const std::string map = "# made by hand\n0x00000000 +\n0x00000000 " + std::to_string(at) +
                            " +\n" + std::to_string(at) + " 512 -\n" + std::to_string(at + 512) +
                            " " + std::to_string(end - at - 512) + " +\n";
    WriteAll(image + ".map", std::vector<std::uint8_t>(map.begin(), map.end()));

    const CliResult damaged = RunCli({"list", image, "--recursive", "--dfxml"});
    EXPECT_EQ(damaged.exitCode, 3) << damaged.err;
    Keep("damaged.xml", damaged.out);
    EXPECT_NE(damaged.out.find("<unreadable_sectors count='1'>\n    <byte_run img_offset='" +
                               std::to_string(at) + "' len='512'"),
              std::string::npos)
        << damaged.out;
    EXPECT_NE(damaged.out.find("<hit>sector " + std::to_string(at / 512) +
                               ": file /Fragmented/BIG.BIN, bytes 0-511</hit>"),
              std::string::npos)
        << damaged.out;
    const std::string rows = Rows((dir / "damaged.xml").string());
    const std::size_t big = rows.find("r\tFragmented/BIG.BIN\t");
    ASSERT_NE(big, std::string::npos) << rows;
    std::vector<std::string> fields;
    std::istringstream line(rows.substr(big, rows.find('\n', big) - big));
    for (std::string field; std::getline(line, field, '\t');) {
        fields.push_back(field);
    }
    ASSERT_EQ(fields.size(), 7u) << rows;
    EXPECT_EQ(fields[3], "-");  // no MD5
    EXPECT_EQ(fields[4], "-");  // no SHA-1
    EXPECT_NE(damaged.err.find("Fragmented/BIG.BIN"), std::string::npos) << damaged.err;
}

// save --record and rescue --record write IMAGE.dfxml: the command, times, drive, medium, the
// sectors' hashes (info --hash's), the operator's note escaped, and the same fileobjects as
// list --dfxml. Without --record nothing more is written and the output is the same.
TEST_F(Dfxml, SaveAndRescueWriteTheRecord) {
    const std::string listed = RunCli({"list", disk, "--recursive", "--dfxml"}).out;
    const std::string volume = listed.substr(listed.find("  <volume"));
    const std::string note = "Box 7 & <shelf 3>\x01\xff";  // a control and a stray byte
    const std::regex stamp(
        "<start_time>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</start_time>\n"
        "    <end_time>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</end_time>");
    for (const char* command : {"save", "rescue"}) {
        SCOPED_TRACE(command);
        const std::string plain = (dir / (std::string(command) + "-plain.pld")).string();
        const std::string out = (dir / (std::string(command) + ".pld")).string();
        const CliResult without = RunCli({command, disk, plain});
        ASSERT_EQ(without.exitCode, 0) << without.err;
        EXPECT_FALSE(std::filesystem::exists(plain + ".dfxml"));
        const CliResult with = RunCli({command, disk, out, "--record", "--note", note});
        ASSERT_EQ(with.exitCode, 0) << with.err;
        if (std::string(command) == "save") {
            EXPECT_EQ(with.out,
                      std::string(without.out).replace(without.out.find(plain), plain.size(), out));
        }
        const std::vector<std::uint8_t> bytes = ReadAll(out + ".dfxml");
        const std::string record(bytes.begin(), bytes.end());
        Keep(std::string(command) + ".dfxml", record);
        EXPECT_NE(record.find("<command>" + std::string(command) + "</command>"),
                  std::string::npos);
        EXPECT_NE(record.find("<drive>" + disk + "</drive>"), std::string::npos);
        EXPECT_NE(record.find("<medium>1.44MB 3.5 Disk</medium>"), std::string::npos);
        EXPECT_NE(record.find("<note>Box 7 &amp; &lt;shelf 3&gt;"
                              "\xEF\xBF\xBD\xEF\xBF\xBD</note>"),
                  std::string::npos)
            << record;
        EXPECT_TRUE(std::regex_search(record, stamp)) << record;
        const CliResult hash = RunCli({"info", out, "--hash"});
        const std::size_t sha = hash.out.find("sha256: ");
        ASSERT_NE(sha, std::string::npos) << hash.out;
        EXPECT_NE(record.find("<hashdigest type='sha256'>" + hash.out.substr(sha + 8, 64)),
                  std::string::npos);
        EXPECT_EQ(record.substr(record.find("  <volume")), volume);
    }
    EXPECT_EQ(RunCli({"save", disk, (dir / "n.pld").string(), "--note", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace pelidor::test
