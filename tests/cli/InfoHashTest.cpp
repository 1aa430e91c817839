// pelidor-cli info --hash: the checksums of the decoded sectors, compared with what sha256sum,
// md5sum and zlib's crc32 say of the same bytes as a bare sector image.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelidor::test
