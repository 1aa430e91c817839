// pelidor-cli info, describe and convert, run as a script runs them.
#include "CliRunner.h"

#include "image/Description.h"
#include "image/ImageHeader.h"
#include "image/Payload.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelidor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ReadAll;
using test::RunCli;
using test::TempDir;
using test::WriteAll;

const MediaEntry& k360 = MediaTable[3];

Bytes Sectors360() {
    Bytes b(k360.Bytes(), 0xF6);
    for (std::size_t i = 0; i < 20000; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    return b;
}

Bytes Image(const TImageHeader& h, const Bytes& payload, const std::string& description = "") {
    const auto head = SerializeHeader(h);
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), payload.begin(), payload.end());
    const Bytes t = *MakeDescriptionTrailer(description);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// A path as a JSON string holds it: Windows paths carry backslashes.
std::string JsonEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

TEST(CliInfo, ListsTheKeysInOrder) {
    TempDir dir;
    const std::string file = (dir / "disk.pld").string();
    WriteAll(file, Image(HeaderForMedia(k360), Sectors360(), "abc"));
    auto r = RunCli({"info", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "file: " + file +
                         "\nsize: 368683\nmedia: 360KB 5.25 Disk\nmedia-code: 4\nsectors: 720\n"
                         "sectors-per-cluster: 2\ncompressed: no\ndescription-length: 3\n"
                         "valid: yes\n");

    TImageHeader h = HeaderForMedia(k360);
    h.CompressedFlag = 1;
    const Bytes packed = EncodePayload(Sectors360());
    WriteAll(file, Image(h, packed));
    r = RunCli({"info", file, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"file\": \"" + JsonEscaped(file) +
                         "\", \"size\": " + std::to_string(22 + packed.size()) +
                         ", \"media\": \"360KB 5.25 Disk\", \"media-code\": 4, \"sectors\": 720, "
                         "\"sectors-per-cluster\": 2, \"compressed\": true, "
                         "\"description-length\": 0, \"valid\": true}\n");
}

TEST(CliInfo, InvalidImagePrintsWhatItCouldReadThenFails) {
    TempDir dir;
    const std::string file = (dir / "odd.pld").string();
    // A Windows-1252 e-acute in the name: printed as UTF-8, and not a known name.
    TImageHeader h = HeaderForMedia(k360);
    h.SetMediaName("360KB 5.25 Disk\xE9");
    WriteAll(file, Image(h, Sectors360()));
    auto r = RunCli({"info", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("media: 360KB 5.25 Disk\xC3\xA9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("valid: no\n"), std::string::npos) << r.out;
    // The window's message, then why.
    EXPECT_EQ(r.err, "pelidor-cli: This file does not appear to be a correct image file.\n"
                     "pelidor-cli: " + file + ": the media name is not one of the four media.\n");

    WriteAll(file, Bytes(10, 0));
    r = RunCli({"info", file, "--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "{\"file\": \"" + JsonEscaped(file) +
                         "\", \"size\": 10, \"description-length\": 0, \"valid\": false}\n");
    EXPECT_EQ(r.err, "pelidor-cli: This file does not appear to be a correct image file.\n");

    r = RunCli({"info", (dir / "none.pld").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pelidor-cli: ERROR opening file  " + (dir / "none.pld").string() + "\n");

    EXPECT_EQ(RunCli({"info"}).exitCode, 2);
}

TEST(CliDescribe, PrintsTheStoredBytesExactly) {
    TempDir dir;
    const std::string file = (dir / "disk.pld").string();
    const std::string text = "Caf\xE9 disk\r\nline two";
    WriteAll(file, Image(HeaderForMedia(k360), Sectors360(), text));
    auto r = RunCli({"describe", file});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, text);  // no line feed added: standard output is not a terminal

    WriteAll(file, Image(HeaderForMedia(k360), Sectors360()));
    r = RunCli({"describe", file});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");

    r = RunCli({"describe", (dir / "none.pld").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pelidor-cli: ERROR opening file  " + (dir / "none.pld").string() + "\n");
}

TEST(CliDescribe, SetAndClearRewriteTheTrailer) {
    TempDir dir;
    const std::string file = (dir / "disk.pld").string();
    const Bytes plain = Image(HeaderForMedia(k360), Sectors360());
    WriteAll(file, Image(HeaderForMedia(k360), Sectors360(), "old"));

    // Trailing line breaks are trimmed as after an edit in the window.
    auto r = RunCli({"describe", file, "--set", "new\r\n\r\n\r\n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadAll(file), Image(HeaderForMedia(k360), Sectors360(), "new\r\n"));

    WriteAll(dir / "text.txt", {'f', 'r', 'o', 'm', 0xE9, '\r', '\n'});
    r = RunCli({"describe", file, "--set-file", (dir / "text.txt").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(file), Image(HeaderForMedia(k360), Sectors360(), "from\xE9\r\n"));

    r = RunCli({"describe", file, "--clear"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(file), plain);

    // Setting the empty text also removes it; nothing is left beside the image.
    WriteAll(file, Image(HeaderForMedia(k360), Sectors360(), "old"));
    EXPECT_EQ(RunCli({"describe", file, "--set", ""}).exitCode, 0);
    EXPECT_EQ(ReadAll(file), plain);
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_TRUE(e.path().filename() == "disk.pld" || e.path().filename() == "text.txt")
            << e.path();
    }
}

TEST(CliDescribe, RefusalsLeaveTheFileAlone) {
    TempDir dir;
    const std::string file = (dir / "disk.pld").string();
    const Bytes original = Image(HeaderForMedia(k360), Sectors360(), "keep");
    WriteAll(file, original);

    WriteAll(dir / "long.txt", Bytes(kMaxDescriptionLength + 1, 'x'));
    auto r = RunCli({"describe", file, "--set-file", (dir / "long.txt").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string("pelidor-cli: ") + kDescriptionTooLongMessage + "\n");
    EXPECT_EQ(ReadAll(file), original);

    r = RunCli({"describe", file, "--set-file", (dir / "none.txt").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pelidor-cli: ERROR opening file  " + (dir / "none.txt").string() + "\n");

    EXPECT_EQ(RunCli({"describe", file, "--set", "a", "--clear"}).exitCode, 2);
    EXPECT_EQ(ReadAll(file), original);

    // A file that is not an image gets no trailer appended.
    WriteAll(dir / "notes.txt", {'h', 'i'});
    r = RunCli({"describe", (dir / "notes.txt").string(), "--set", "oops"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pelidor-cli: This file does not appear to be a correct image file.\n");
    EXPECT_EQ(ReadAll(dir / "notes.txt"), (Bytes{'h', 'i'}));
}

TEST(CliConvert, BareSectorsBecomeTheImageASaveWrites) {
    TempDir dir;
    WriteAll(dir / "disk.img", Sectors360());
    auto r = RunCli({"convert", (dir / "disk.img").string(), (dir / "disk.pld").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadAll(dir / "disk.pld"), Image(HeaderForMedia(k360), Sectors360()));

    // And back, by way of a compressed image.
    r = RunCli(
        {"convert", (dir / "disk.pld").string(), (dir / "packed.pld").string(), "--compress"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(fs::file_size(dir / "packed.pld"), 30000u);
    r = RunCli({"convert", (dir / "packed.pld").string(), (dir / "back.IMA").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "back.IMA"), Sectors360());
}

TEST(CliConvert, KeepsTheDescriptionAndNormalisesTheHeader) {
    TempDir dir;
    TImageHeader odd = HeaderForMedia(k360);
    odd.SectorsPerCluster = 9;  // read by nothing; a save writes the table's value
    odd.CompressedFlag = 3;
    WriteAll(dir / "in.pld", Image(odd, EncodePayload(Sectors360()), "Caf\xE9\r\n"));
    auto r = RunCli({"convert", (dir / "in.pld").string(), (dir / "out.pld").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "out.pld"), Image(HeaderForMedia(k360), Sectors360(), "Caf\xE9\r\n"));

    // In place, through the temporary file: the image is replaced whole.
    r = RunCli({"convert", (dir / "out.pld").string(), (dir / "out.pld").string(), "--compress",
                "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(RunCli({"describe", (dir / "out.pld").string()}).out, "Caf\xE9\r\n");
    EXPECT_NE(RunCli({"info", (dir / "out.pld").string()}).out.find("compressed: yes"),
              std::string::npos);
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().filename().string().front(), '.') << "temporary file left: " << e.path();
    }
}

TEST(CliConvert, FailuresNeverTouchAnExistingOut) {
    TempDir dir;
    const Bytes existing = {'o', 'l', 'd'};
    const std::string out = (dir / "out.pld").string();
    WriteAll(out, existing);

    WriteAll(dir / "short.img", Bytes(1000, 0));
    auto r = RunCli({"convert", (dir / "short.img").string(), out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("1000 bytes"), std::string::npos) << r.err;

    WriteAll(dir / "bad.pld", Bytes(100, 'x'));
    r = RunCli({"convert", (dir / "bad.pld").string(), out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("pelidor-cli: This file does not appear to be a correct image file.\n", 0),
              0u)
        << r.err;

    WriteAll(dir / "disk.img", Sectors360());
    EXPECT_EQ(RunCli({"convert", (dir / "disk.img").string(), (dir / "out.txt").string()}).exitCode,
              2);
    EXPECT_EQ(
        RunCli({"convert", (dir / "disk.img").string(), (dir / "o.img").string(), "--compress"})
            .exitCode,
        2);

#ifndef _WIN32
    // A real short write: the file size limit (in 512-byte blocks) stops the new file early.
    r = RunCli({"convert", (dir / "disk.img").string(), out, "--force"},
               "trap '' XFSZ; ulimit -f 64;");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("was not changed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(out), existing);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 4u);  // out.pld, short.img, bad.pld, disk.img: no temporary file left
#endif
}

}  // namespace
}  // namespace pelidor
