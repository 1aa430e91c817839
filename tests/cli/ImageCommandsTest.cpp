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

// A memory limit for pelidor-cli runs that must not read without bound. AddressSanitizer
// reserves terabytes of address space at start and cannot run under one: there the limit is
// left out (the sanitizer's own allocator still fails a runaway read).
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kMemoryLimit = "";
#else
constexpr const char* kMemoryLimit = "ulimit -v 400000;";
#endif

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

// A command named first is parsed by its own parser alone; its help, the program's help and a
// misspelt command must still say what they said with every parser built.
TEST(CliCommands, EachCommandAloneStillHelpsAndTheProgramNamesThemAll) {
    const std::vector<std::string> commands = {"info",   "describe", "convert", "drives",
                                               "list",   "save",     "restore", "format",
                                               "rescue", "extract",  "verify"};
    const auto all = RunCli({"--help"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_NE(all.out.find("  " + command + " "), std::string::npos) << all.out;
        const auto help = RunCli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_NE(help.out.find("Usage: pelidor-cli " + command), std::string::npos) << help.out;
    }
    const auto misspelt = RunCli({"lsit", "x.pld"});
    EXPECT_EQ(misspelt.exitCode, 2);
    EXPECT_TRUE(misspelt.out.empty());
    EXPECT_FALSE(misspelt.err.empty());
    const auto none = RunCli({});
    EXPECT_EQ(none.exitCode, 2);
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

TEST(CliDescribe, PrintsTextAndRawPrintsTheStoredBytes) {
    TempDir dir;
    const std::string file = (dir / "disk.pld").string();
    // As the window stores it: Windows-1252 (e acute, euro sign), CR LF, and a lone CR.
    const std::string stored = "Caf\xE9 disk\r\n\x80 5\rthree";
    WriteAll(file, Image(HeaderForMedia(k360), Sectors360(), stored));
    auto r = RunCli({"describe", file});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Caf\u00E9 disk\n\u20AC 5\nthree\n");
    r = RunCli({"describe", file, "--raw"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, stored);

    WriteAll(file, Image(HeaderForMedia(k360), Sectors360()));
    for (const char* raw : {"", "--raw"}) {
        r = RunCli(raw[0] ? std::vector<std::string>{"describe", file, raw}
                          : std::vector<std::string>{"describe", file});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
    }

    r = RunCli({"describe", (dir / "none.pld").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pelidor-cli: ERROR opening file  " + (dir / "none.pld").string() + "\n");
    EXPECT_EQ(RunCli({"describe", file, "--raw", "--clear"}).exitCode, 2);
}

// UTF-8 in, the window's bytes stored, the same text out: what one front end writes the other
// reads unchanged.
TEST(CliDescribe, StoresWhatTheWindowStores) {
    struct Row {
        const char* name;
        std::string given;   // UTF-8, as typed
        std::string stored;  // Windows-1252, CR LF, trailing breaks trimmed
        std::string shown;   // what describe prints
    };
    const Row rows[] = {
        {"umlauts", "Gr\u00FC\u00DFe", "Gr\xFC\xDF" "e", "Gr\u00FC\u00DFe\n"},
        {"0x80-0x9F block", "\u20AC \u201Cq\u201D \u2013 \u0160", "\x80 \x93q\x94 \x96 \x8A",
         "\u20AC \u201Cq\u201D \u2013 \u0160\n"},
        {"LF lines, trailing breaks cut", "a\nb\n\n\n", "a\r\nb\r\n", "a\nb\n\n"},
        {"CR LF and CR lines", "a\r\nb\rc\n", "a\r\nb\r\nc\r\n", "a\nb\nc\n\n"},
        {"tab kept", "x\ty", "x\ty", "x\ty\n"},
    };
    TempDir dir;
    const std::string file = (dir / "disk.pld").string();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteAll(file, Image(HeaderForMedia(k360), Sectors360(), "old"));
        auto r = RunCli({"describe", file, "--set", row.given});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadAll(file), Image(HeaderForMedia(k360), Sectors360(), row.stored));
        EXPECT_EQ(RunCli({"describe", file}).out, row.shown);

        WriteAll(dir / "text.txt", Bytes(row.given.begin(), row.given.end()));
        WriteAll(file, Image(HeaderForMedia(k360), Sectors360()));
        r = RunCli({"describe", file, "--set-file", (dir / "text.txt").string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadAll(file), Image(HeaderForMedia(k360), Sectors360(), row.stored));

        WriteAll(file, Image(HeaderForMedia(k360), Sectors360()));
        r = test::RunCliWithInput({"describe", file, "--set-file", "-"}, dir / "text.txt");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadAll(file), Image(HeaderForMedia(k360), Sectors360(), row.stored));
    }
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

    WriteAll(dir / "text.txt", {'f', 'r', 'o', 'm', 0xC3, 0xA9, '\n'});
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

    // Text the window could not store, and FILEs that are no text file: refused with a message
    // and status 1, read no further than a description can be long, nothing written.
    WriteAll(dir / "huge.txt", Bytes(3 * kMaxDescriptionLength + 1, 'x'));
    fs::create_directory(dir / "folder");
    struct Refusal {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Refusal> refusals = {
        {"omega", {"--set", "Caf\u00E9 \u03A9"},
         "The description cannot be stored: The text holds the character U+03A9 (\u03A9), which "
         "Windows-1252 cannot hold."},
        {"emoji", {"--set", "\U0001F600"}, "U+1F600 (\U0001F600)"},
        {"invalid UTF-8", {"--set", "ab\xC3("},
         "The description cannot be stored: The text is not valid UTF-8 (byte 0xC3 at offset "
         "2)."},
        {"Windows-1252 file", {"--set-file", (dir / "old.txt").string()}, "not valid UTF-8"},
        {"more than can be read", {"--set-file", (dir / "huge.txt").string()},
         kDescriptionTooLongMessage},
        {"folder", {"--set-file", (dir / "folder").string()},
         (dir / "folder").string() + " is a folder, not a file. Nothing was changed."},
    };
    WriteAll(dir / "old.txt", {'f', 'r', 'o', 'm', 0xE9});
#ifndef _WIN32
    refusals.push_back({"device", {"--set-file", "/dev/zero"},
                        "/dev/zero is a character device, not a file. Nothing was changed."});
    ASSERT_EQ(test::RunCommand("mkfifo '" + (dir / "fifo").string() + "'"), 0);
    refusals.push_back({"FIFO", {"--set-file", (dir / "fifo").string()},
                        (dir / "fifo").string() +
                            " is a FIFO, not a file. Nothing was changed."});
#endif
    for (const Refusal& row : refusals) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"describe", file};
        args.insert(args.end(), row.args.begin(), row.args.end());
        r = RunCli(args, kMemoryLimit);  // reading /dev/zero whole would run out
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
        EXPECT_EQ(ReadAll(file), original);
    }
    r = test::RunCliWithInput({"describe", file, "--set-file", "-"}, dir / "huge.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string("pelidor-cli: ") + kDescriptionTooLongMessage + "\n");
    EXPECT_EQ(ReadAll(file), original);
}

// The longest description there is: 65,535 stored bytes, made from three times as much UTF-8.
TEST(CliDescribe, TheLongestDescriptionFits) {
    TempDir dir;
    const std::string file = (dir / "disk.pld").string();
    WriteAll(file, Image(HeaderForMedia(k360), Sectors360()));
    std::string euros;
    for (std::size_t i = 0; i < kMaxDescriptionLength; ++i) euros += "\u20AC";
    WriteAll(dir / "euros.txt", Bytes(euros.begin(), euros.end()));
    auto r = RunCli({"describe", file, "--set-file", (dir / "euros.txt").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(file), Image(HeaderForMedia(k360), Sectors360(),
                                   std::string(kMaxDescriptionLength, '\x80')));
    EXPECT_EQ(RunCli({"describe", file}).out, euros + "\n");
}

// Nothing from a file or a path reaches a terminal as an escape sequence: control characters
// (and bytes that are no UTF-8) come out as U+FFFD, in results and in messages alike, and
// as JSON escapes in --json.
TEST(CliTerminal, ControlCharactersNeverReachIt) {
    TempDir dir;
    const std::string file = (dir / "disk.pld").string();
    // A window title, a screen clear, a clipboard write (OSC 52), a bell, and a byte the code
    // page leaves undefined (shown as the C1 control it maps to).
    const std::string hostile = "a\x1B]0;t\x07" "b\x1B[2Jc\x1B]52;c;eA==\x07\x81\td";
    const std::string safe = "a\uFFFD]0;t\uFFFD" "b\uFFFD[2Jc\uFFFD]52;c;eA==\uFFFD\uFFFD\td";
    WriteAll(file, Image(HeaderForMedia(k360), Sectors360(), hostile));
    auto r = RunCli({"describe", file});
    EXPECT_EQ(r.out, safe + "\n");
    EXPECT_EQ(RunCli({"describe", file, "--raw"}).out, hostile);

    const std::string missing = (dir / "x\x1B[2J.pld").string();
    std::string shownPath = missing;  // the path as a string, not through a path object,
    shownPath.replace(shownPath.find('\x1B'), 1, "\uFFFD");  // which is not UTF-8 on Windows
    const std::string notOpened = "pelidor-cli: ERROR opening file  " + shownPath + "\n";
    r = RunCli({"info", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, notOpened);
    r = RunCli({"describe", missing});
    EXPECT_EQ(r.err, notOpened);
    // A usage error quotes the argument it did not expect.
    r = RunCli({"describe", file, "x\x1B[2J"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("x\uFFFD[2J"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;

#ifndef _WIN32  // Windows file names cannot hold control characters
    for (const std::string name : {"e\x1B]0;t\x07.pld", "e\xFF\x9B" "1m.pld"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        WriteAll(path, Image(HeaderForMedia(k360), Sectors360()));
        r = RunCli({"info", path.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string shown =
            name[1] == '\x1B' ? "e\uFFFD]0;t\uFFFD.pld" : "e\uFFFD\uFFFD" "1m.pld";
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "file: " + (dir / shown).string());
        r = RunCli({"info", path.string(), "--json"});
        const std::string json =
            name[1] == '\x1B' ? "e\\u001b]0;t\\u0007.pld" : "e\uFFFD\uFFFD" "1m.pld";
        EXPECT_NE(r.out.find("{\"file\": \"" + JsonEscaped((dir / "").string()) + json + "\""),
                  std::string::npos)
            << r.out;
    }
#endif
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
    EXPECT_EQ(RunCli({"describe", (dir / "out.pld").string(), "--raw"}).out, "Caf\xE9\r\n");
    EXPECT_NE(RunCli({"info", (dir / "out.pld").string()}).out.find("compressed: yes"),
              std::string::npos);
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().filename().string().front(), '.') << "temporary file left: " << e.path();
    }
}

// A description bare sectors cannot keep is announced, or written beside them as UTF-8 text
// with --description-file (an existing text file replaced only with --force); a format that
// keeps it (an ImageDisk comment) says nothing.
TEST(CliConvert, ADescriptionTheTargetCannotKeepIsAnnouncedOrWrittenBeside) {
    TempDir dir;
    const std::string in = (dir / "in.pld").string();
    WriteAll(in, Image(HeaderForMedia(k360), Sectors360(), "Caf\xE9\r\nline 2"));
    const struct {
        const char* out;
        std::vector<std::string> more;
        bool warned;
        const char* text;  // the .txt beside OUT, nullptr when none is written
    } rows[] = {
        {"plain.img", {}, true, nullptr},
        {"kept.imd", {}, false, nullptr},
        {"beside.img", {"--description-file"}, false, "Caf\xC3\xA9\nline 2\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.out);
        std::vector<std::string> args{"convert", in, (dir / row.out).string()};
        args.insert(args.end(), row.more.begin(), row.more.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("keep no description") != std::string::npos, row.warned) << r.err;
        const fs::path text = fs::path(dir / row.out).replace_extension(".txt");
        EXPECT_EQ(fs::exists(text), row.text != nullptr);
        if (row.text != nullptr) {
            const Bytes bytes = ReadAll(text);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.text);
        }
    }
    WriteAll(dir / "other.txt", Bytes{'x'});
    const auto again =
        RunCli({"convert", in, (dir / "other.img").string(), "--description-file"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "other.img")) << "OUT written though its text was refused";
    EXPECT_EQ(ReadAll(dir / "other.txt"), Bytes{'x'});
}

// IN's kind is told by its content: bare sectors under another name, and an image file named
// like bare sectors, each convert to what they hold.
TEST(CliConvert, TellsInByItsContentNotItsName) {
    TempDir dir;
    const Bytes image = Image(HeaderForMedia(k360), Sectors360(), "note");
    struct Row {
        const char* in;
        Bytes bytes;
        const char* out;
        Bytes expected;
    };
    for (const Row& row : {Row{"disk.bin", Sectors360(), "a.pld", Image(HeaderForMedia(k360),
                                                                        Sectors360())},
                           Row{"disk.pld", Sectors360(), "b.img", Sectors360()},
                           Row{"image.img", image, "c.pld", image}}) {
        SCOPED_TRACE(row.in);
        WriteAll(dir / row.in, row.bytes);
        const auto r = RunCli({"convert", (dir / row.in).string(), (dir / row.out).string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadAll(dir / row.out), row.expected);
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
