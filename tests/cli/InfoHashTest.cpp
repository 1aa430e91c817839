// pelidor-cli info --hash: the checksums of the decoded sectors, compared with what sha256sum,
// md5sum and zlib's crc32 say of the same bytes as a bare sector image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FatTools.h"
#include "image/ImageHeader.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sectors that differ from each other and from the filler, so that a sector missed, doubled
// or taken from the header or the trailer changes every checksum; the long run of one byte
// makes --compress pack it.
Bytes PatternSectors(const MediaEntry& media) {
    Bytes b(media.Bytes(), 0xF6);
    for (std::size_t i = 0; i < 20000; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    }
    return b;
}

std::string Value(const std::string& text, const std::string& key) {
    const auto at = text.find("\n" + key + ": ");
    if (at == std::string::npos) {
        return "";
    }
    const auto start = at + key.size() + 3;
    return text.substr(start, text.find('\n', start) - start);
}

std::string PeerOutput(const std::string& command) {
    std::string out;
    if (!RunTool(command, &out)) {
        return "";
    }
    return out.substr(0, out.find_first_of(" \n"));
}

// Every medium, raw and run-table payload, with a description: the checksums are those of
// the bare sectors alone, key for key as the peers print them.
TEST(CliInfoHash, EqualsThePeerToolsOnTheBareSectors) {
    if (!HaveProgram("sha256sum") || !HaveProgram("md5sum") || !HaveProgram("python3")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("sha256sum, md5sum and python3 are needed");
    }
    for (const MediaEntry& media : MediaTable) {
        SCOPED_TRACE(media.MediaName);
        TempDir dir;
        const std::string bare = (dir / "disk.img").string();
        WriteAll(bare, PatternSectors(media));
        const std::string sha = PeerOutput("sha256sum " + Quote(bare));
        const std::string md5 = PeerOutput("md5sum " + Quote(bare));
        const std::string crc = PeerOutput(
            "python3 -c 'import sys, zlib; "
            "print(\"%08x\" % zlib.crc32(open(sys.argv[1], \"rb\").read()))' " + Quote(bare));
        ASSERT_EQ(sha.size(), 64u);
        ASSERT_EQ(md5.size(), 32u);
        ASSERT_EQ(crc.size(), 8u);

        for (const bool compress : {false, true}) {
            SCOPED_TRACE(compress ? "compressed" : "raw");
            const std::string image = (dir / (compress ? "packed.pld" : "raw.pld")).string();
            std::vector<std::string> convert = {"convert", bare, image};
            if (compress) {
                convert.push_back("--compress");
            }
            ASSERT_EQ(RunCli(convert).exitCode, 0);
            ASSERT_EQ(RunCli({"describe", image, "--set", "a description"}).exitCode, 0);

            const CliResult text = RunCli({"info", image, "--hash"});
            EXPECT_EQ(text.exitCode, 0) << text.err;
            EXPECT_EQ(text.err, "");
            EXPECT_EQ(Value(text.out, "compressed"), compress ? "yes" : "no");
            // The three keys come last, after valid.
            EXPECT_NE(text.out.find("valid: yes\nsha256: " + sha + "\nmd5: " + md5 +
                                    "\ncrc32: " + crc + "\n"),
                      std::string::npos)
                << text.out;

            const CliResult json = RunCli({"info", image, "--hash", "--json"});
            EXPECT_EQ(json.exitCode, 0) << json.err;
            EXPECT_NE(json.out.find("\"valid\": true, \"sha256\": \"" + sha + "\", \"md5\": \"" +
                                    md5 + "\", \"crc32\": \"" + crc + "\"}\n"),
                      std::string::npos)
                << json.out;
        }
    }
}

// Known answers for one 360KB pattern (taken from sha256sum, md5sum and zlib once): they
// hold on every system the program is built for, where the peers may be missing.
TEST(CliInfoHash, KnownAnswers) {
    TempDir dir;
    const std::string bare = (dir / "disk.img").string();
    const std::string image = (dir / "disk.pld").string();
    WriteAll(bare, PatternSectors(MediaTable[3]));
    ASSERT_EQ(RunCli({"convert", bare, image, "--compress"}).exitCode, 0);
    const CliResult r = RunCli({"info", image, "--hash"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Value(r.out, "sha256"),
              "18e4f0205d5323a7e16752324c38892a177b1699eb581ee95241a5bf21880dd8");
    EXPECT_EQ(Value(r.out, "md5"), "70351c8efbcc84f3371ea970ec691c10");
    EXPECT_EQ(Value(r.out, "crc32"), "c45beee2");
}

// Without --hash nothing is added; an image whose sectors cannot be decoded gets no
// checksums (there are no sectors to sum) and still fails as before.
TEST(CliInfoHash, OnlyWhenAskedAndOnlyForDecodableSectors) {
    TempDir dir;
    const std::string bare = (dir / "disk.img").string();
    const std::string image = (dir / "disk.pld").string();
    WriteAll(bare, PatternSectors(MediaTable[3]));
    ASSERT_EQ(RunCli({"convert", bare, image}).exitCode, 0);
    EXPECT_EQ(RunCli({"info", image}).out.find("sha256"), std::string::npos);

    Bytes cut = ReadAll(image);
    cut.resize(cut.size() - 1000);  // the payload is short of its last sectors
    WriteAll(image, cut);
    const CliResult r = RunCli({"info", image, "--hash"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("valid: no"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sha256"), std::string::npos) << r.out;
}

// info --manifest over several files (names with a blank, a backslash and a line feed
// among them) writes what sha256sum -c checks; verify-manifest says what sha256sum -c says of
// the same manifest, after one file changed and one went away too.
TEST(CliInfoHash, AManifestIsCheckedAsSha256sumChecksIt) {
    if (!HaveProgram("sha256sum")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("sha256sum is needed");
    }
    TempDir dir;
    const MediaEntry& media = MediaTable[2];
    const std::vector<std::string> names{"plain.img", "with blank.img", "back\\slash.img",
                                         "line\nfeed.img", "disk.pld"};
    WriteAll(dir / names[0], PatternSectors(media));
    for (std::size_t i = 1; i + 1 < names.size(); ++i) {
        Bytes sectors = PatternSectors(media);
        sectors[i] ^= 0x55;
        WriteAll(dir / names[i], sectors);
    }
    ASSERT_EQ(RunCli({"convert", (dir / names[0]).string(), (dir / names[4]).string()}).exitCode,
              0);
    const std::string cd = "cd " + Quote(dir.path().string()) + " && ";
    std::vector<std::string> args{"info", "--manifest"};
    args.insert(args.end(), names.begin(), names.end());
    const CliResult manifest = RunCli(args, cd);
    ASSERT_EQ(manifest.exitCode, 0) << manifest.err;
    WriteAll(dir / "box.sha256", Bytes(manifest.out.begin(), manifest.out.end()));
    EXPECT_EQ(RunTool(cd + "sha256sum --quiet --strict -c box.sha256"), true) << manifest.out;
    const CliResult good = RunCli({"verify-manifest", "box.sha256"}, cd);
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(std::count(good.out.begin(), good.out.end(), '\n'), 5) << good.out;
    EXPECT_NE(good.out.find("with blank.img: OK\n"), std::string::npos) << good.out;

    Bytes changed = ReadAll(dir / names[1]);
    changed.back() ^= 1;
    WriteAll(dir / names[1], changed);
    std::filesystem::remove(dir / names[2]);
    EXPECT_FALSE(RunTool(cd + "sha256sum --quiet -c box.sha256"));
    const CliResult bad = RunCli({"verify-manifest", "box.sha256"}, cd);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.out.find("plain.img: OK\n"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("with blank.img: FAILED\n"), std::string::npos) << bad.out;
    // Named as sha256sum -c names it: escaped, behind a backslash.
    EXPECT_NE(bad.out.find("\\back\\\\slash.img: FAILED open or read\n"), std::string::npos)
        << bad.out;
    EXPECT_NE(bad.err.find("1 of 5 files differ from box.sha256, 1 could not be read."),
              std::string::npos)
        << bad.err;

    // A manifest that lists nothing, or a file named that cannot be hashed, is a failure.
    WriteAll(dir / "empty.sha256", Bytes{'x', '\n'});
    EXPECT_EQ(RunCli({"verify-manifest", "empty.sha256"}, cd).exitCode, 1);
    const CliResult missing = RunCli({"info", "--manifest", "plain.img", "gone.img"}, cd);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out.find("gone.img"), std::string::npos) << missing.out;
}

// info of several files: a paragraph each (an array of objects with --json), and the worst
// status of them: an image that is not valid fails the run, its neighbours still shown.
TEST(CliInfoHash, SeveralFilesAreShownOneAfterTheOther) {
    TempDir dir;
    const MediaEntry& media = MediaTable[0];
    const std::string a = (dir / "a.img").string();
    const std::string b = (dir / "b.pld").string();
    const std::string junk = (dir / "junk.pld").string();
    WriteAll(a, PatternSectors(media));
    ASSERT_EQ(RunCli({"convert", a, b}).exitCode, 0);
    WriteAll(junk, Bytes(100, 7));
    const CliResult two = RunCli({"info", "--hash", a, b});
    EXPECT_EQ(two.exitCode, 0) << two.err;
    EXPECT_NE(two.out.find("valid: yes\nsha256: "), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("\n\nfile: " + b + "\n"), std::string::npos) << two.out;
    EXPECT_EQ(Value("\n" + two.out, "sha256"),
              Value(two.out.substr(two.out.find("\n\n") + 1), "sha256"));

    const CliResult three = RunCli({"info", "--json", a, junk, b});
    EXPECT_EQ(three.exitCode, 1);
    ASSERT_FALSE(three.out.empty());
    EXPECT_EQ(three.out.front(), '[');
    if (HaveProgram("python3")) {
        WriteAll(dir / "out.json", Bytes(three.out.begin(), three.out.end()));
        std::string count;
        ASSERT_TRUE(RunTool("python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' " +
                                Quote((dir / "out.json").string()),
                            &count))
            << three.out;
        EXPECT_EQ(count, "3\n");
    }
    EXPECT_EQ(RunCli({"info", a, b, "--map", a + ".map"}).exitCode, 2);
}

}  // namespace
}  // namespace pelidor::test
