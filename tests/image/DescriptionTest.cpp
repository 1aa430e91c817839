#include "image/Description.h"
#include "sys/FileReplaceTestHooks.h"
#include "image/ImageHeader.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace pelidor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes Trailer(std::string_view text) {
    Bytes b = ToBytes(text);
    b.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
    b.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    const Bytes marker = ToBytes(DescriptionMarker);
    b.insert(b.end(), marker.begin(), marker.end());
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A raw 360K image with recognisable sector bytes, so any shift or loss shows.
Bytes SmallImage() {
    const auto h = SerializeHeader(HeaderForMedia(MediaTable[3]));
    Bytes b(h.begin(), h.end());
    for (std::size_t i = 0; i < MediaTable[3].Bytes(); ++i) {
        b.push_back(static_cast<std::uint8_t>(i * 7 + (i >> 9)));
    }
    return b;
}

// Whether `folder` holds nothing but `keep`: no temporary file left behind.
bool OnlyFileIs(const fs::path& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names == std::vector<std::string>{keep};
}

// Records the memo steps in order.
class RecordingMemo : public DescriptionMemo {
  public:
    void Clear() override { calls.push_back("clear"); }
    void AddLine(const std::string& text) override { calls.push_back("add:" + text); }
    void ScrollUp(int lines) override { calls.push_back("scroll:" + std::to_string(lines)); }
    std::vector<std::string> calls;
};

TEST(AppendDescription, WritesTheThreeFieldsOrNothing) {
    TempDir dir;
    const fs::path file = dir / "a.pld";
    WriteAll(file, {1, 2, 3});
    std::FILE* f = std::fopen(file.string().c_str(), "ab");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(AppendDescription(f, ""));
    std::fclose(f);
    EXPECT_EQ(ReadAll(file), (Bytes{1, 2, 3}));

    f = std::fopen(file.string().c_str(), "ab");
    EXPECT_TRUE(AppendDescription(f, "abc"));
    std::fclose(f);
    const Bytes expected = {1,    2,    3,    0x61, 0x62, 0x63, 0x03, 0x00, 0x44, 0x65, 0x73, 0x43,
                            0x72, 0x69, 0x70, 0x74, 0x49, 0x6F, 0x6E, 0x54, 0x65, 0x78, 0x54, 0x20};
    EXPECT_EQ(ReadAll(file), expected);  // grew by 21 bytes

    f = std::fopen(file.string().c_str(), "ab");
    EXPECT_FALSE(AppendDescription(f, std::string(kMaxDescriptionLength + 1, 'x')));
    std::fclose(f);
    EXPECT_EQ(ReadAll(file), expected);
}

TEST(RewriteDescription, A144ImageGrowsByTheTrailerOnly) {
    TempDir dir;
    const fs::path file = dir / "disk.pld";
    const auto h = SerializeHeader(HeaderForMedia(MediaTable[0]));
    Bytes image(h.begin(), h.end());
    image.resize(kHeaderSize + MediaTable[0].Bytes(), 0xF6);
    WriteAll(file, image);
    ASSERT_EQ(fs::file_size(file), 1474582u);
    ASSERT_TRUE(RewriteDescription(file, "abc", nullptr).Ok);
    EXPECT_EQ(fs::file_size(file), 1474603u);
    std::uint16_t length = 0;
    EXPECT_EQ(ReadDescription(file, length), "abc");
    EXPECT_EQ(length, 3);
}

TEST(RewriteDescription, ReplacesTheTrailerAndRefillsTheMemo) {
    TempDir dir;
    const fs::path file = dir / "disk.pld";
    const Bytes image = SmallImage();
    WriteAll(file, Concat(image, Trailer("0123456789")));
    RecordingMemo memo;
    ASSERT_TRUE(RewriteDescription(file, "wxyz", &memo).Ok);
    EXPECT_EQ(ReadAll(file), Concat(image, Trailer("wxyz")));  // 6 bytes shorter
    EXPECT_EQ(memo.calls, (std::vector<std::string>{"clear", "add:wxyz", "scroll:20"}));
    EXPECT_TRUE(OnlyFileIs(dir.path(), "disk.pld"));
}

TEST(RewriteDescription, EmptyTextRemovesTheTrailerAndEmptiesTheMemo) {
    TempDir dir;
    const fs::path file = dir / "disk.pld";
    const Bytes image = SmallImage();
    WriteAll(file, Concat(image, Trailer("old text")));
    RecordingMemo memo;
    ASSERT_TRUE(RewriteDescription(file, "", &memo).Ok);
    EXPECT_EQ(ReadAll(file), image);
    EXPECT_EQ(memo.calls, std::vector<std::string>{"clear"});

    // No trailer and an empty text: the file stays as it is, the memo is still emptied.
    memo.calls.clear();
    ASSERT_TRUE(RewriteDescription(file, "", &memo).Ok);
    EXPECT_EQ(ReadAll(file), image);
    EXPECT_EQ(memo.calls, std::vector<std::string>{"clear"});
}

TEST(RewriteDescription, MissingFileChangesNothing) {
    TempDir dir;
    RecordingMemo memo;
    EXPECT_TRUE(RewriteDescription(dir / "none.pld", "text", &memo).Ok);
    EXPECT_TRUE(memo.calls.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RewriteDescription, UsesTheImagesFolderNotTheCurrentOne) {
    TempDir imageDir, workDir;
    const fs::path file = imageDir / "disk.pld";
    WriteAll(file, SmallImage());
    // The name the first versions used for every rewrite is no longer taken, wherever it is.
    WriteAll(workDir / "VORKLEMB.ZYX", {'k', 'e', 'e', 'p'});
    const fs::path before = fs::current_path();
    fs::current_path(workDir.path());
    const DescriptionResult r = RewriteDescription(file, "abc", nullptr);
    fs::current_path(before);
    ASSERT_TRUE(r.Ok) << r.Message.text;
    EXPECT_TRUE(OnlyFileIs(workDir.path(), "VORKLEMB.ZYX"));
    EXPECT_EQ(ReadAll(workDir / "VORKLEMB.ZYX"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadAll(file), Concat(SmallImage(), Trailer("abc")));
    EXPECT_TRUE(OnlyFileIs(imageDir.path(), "disk.pld"));
}

TEST(RewriteDescription, KeepsPermissionsAndReplacesThroughASymlink) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits and symbolic links";
#endif
    TempDir dir;
    const fs::path file = dir / "disk.pld";
    const fs::path link = dir / "link.pld";
    WriteAll(file, SmallImage());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, link);
    ASSERT_TRUE(RewriteDescription(link, "abc", nullptr).Ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(file), Concat(SmallImage(), Trailer("abc")));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(RewriteDescription, TooLongDescriptionIsRefusedAndNothingWritten) {
    TempDir dir;
    const fs::path file = dir / "disk.pld";
    const Bytes original = Concat(SmallImage(), Trailer("old"));
    WriteAll(file, original);
    RecordingMemo memo;
    const DescriptionResult r =
        RewriteDescription(file, std::string(kMaxDescriptionLength + 1, 'x'), &memo);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message.text, kDescriptionTooLongMessage);
    EXPECT_EQ(ReadAll(file), original);
    EXPECT_TRUE(memo.calls.empty());

    // The longest that fits is stored and read back whole, not cut at 259 bytes.
    std::string longest(kMaxDescriptionLength, 'y');
    longest[300] = 'z';
    ASSERT_TRUE(RewriteDescription(file, longest, &memo).Ok);
    std::uint16_t length = 0;
    EXPECT_EQ(ReadDescription(file, length), longest);
    EXPECT_EQ(length, kMaxDescriptionLength);
}

// Each row makes one step of the replacement fail; the image must come out byte for byte as it
// was, with no temporary file left and a message for the window.
enum class Breakage { CreateFails, WriteFails, SyncFails, RenameFails, FileSizeLimit };
void PrintTo(Breakage b, std::ostream* os) { *os << "step " << static_cast<int>(b); }

class RewriteFailure : public ::testing::TestWithParam<Breakage> {};

TEST_P(RewriteFailure, LeavesTheImageUntouched) {
    TempDir dir;
    const fs::path file = dir / "disk.pld";
    const Bytes original = Concat(SmallImage(), Trailer("the old description"));
    WriteAll(file, original);
    RecordingMemo memo;
    DescriptionResult r;
    switch (GetParam()) {
        case Breakage::CreateFails:
            InjectReplaceFaultForTest(ReplaceFault::Create);
            r = RewriteDescription(file, "new", &memo);
            break;
        case Breakage::WriteFails:
            InjectReplaceFaultForTest(ReplaceFault::Write);
            r = RewriteDescription(file, "new", &memo);
            break;
        case Breakage::SyncFails:
            InjectReplaceFaultForTest(ReplaceFault::Sync);
            r = RewriteDescription(file, "new", &memo);
            break;
        case Breakage::RenameFails:
            InjectReplaceFaultForTest(ReplaceFault::Rename);
            r = RewriteDescription(file, "", &memo);
            break;
        case Breakage::FileSizeLimit: {
#ifdef _WIN32
            GTEST_SKIP() << "Windows has no file size limit";
#else
            // A real short write: the file size limit stops the temporary file at 4 KiB.
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 4096;
            auto* previous = std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &small);
            r = RewriteDescription(file, "new", &memo);
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
            break;
#endif
        }
    }
    InjectReplaceFaultForTest(ReplaceFault::None);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Message.text.find(file.string()), std::string::npos) << r.Message.text;
    EXPECT_EQ(ReadAll(file), original);
    EXPECT_TRUE(OnlyFileIs(dir.path(), "disk.pld"));
    EXPECT_TRUE(memo.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, RewriteFailure,
                         ::testing::Values(Breakage::CreateFails, Breakage::WriteFails,
                                           Breakage::SyncFails, Breakage::RenameFails,
                                           Breakage::FileSizeLimit));

TEST(RewriteDescription, ReadOnlyFolderIsReportedForOrdinaryUsers) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows folder's read-only attribute does not stop new files";
#else
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders; the CreateFails row covers it";
    }
    TempDir dir;
    const fs::path file = dir / "disk.pld";
    const Bytes original = Concat(SmallImage(), Trailer("old"));
    WriteAll(file, original);
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const DescriptionResult r = RewriteDescription(file, "new", nullptr);
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(ReadAll(file), original);
#endif
}

TEST(StripDescription, GoesByTheStoredLength) {
    TempDir dir;
    const fs::path file = dir / "disk.pld";
    const Bytes image = SmallImage();
    // The stored description has a zero byte after its fifth byte.
    WriteAll(file, Concat(image, Trailer(std::string("hello\0world", 11))));
    std::uint16_t length = 99;
    EXPECT_EQ(ReadDescription(file, length), "hello");
    EXPECT_EQ(length, 5);
    ASSERT_TRUE(HasDescription(file));
    ASSERT_TRUE(StripDescription(file).Ok);
    EXPECT_EQ(ReadAll(file), image);
    // Nothing left to strip: refused, nothing changed.
    EXPECT_FALSE(StripDescription(file).Ok);
    EXPECT_EQ(ReadAll(file), image);
}

// The trailer is looked for only where the payload ends. Each row is a whole 360K image
// followed by `after`; `text` is the description read, `trailer` whether one exists.
struct TrailerCase {
    const char* label;
    Bytes after;
    bool trailer;      // HasDescription, and a trailer StripDescription removes
    std::string text;  // ReadDescription
};
// Test names show the case's name, not the bytes of the struct.
void PrintTo(const TrailerCase& c, std::ostream* os) { *os << c.label; }

class TrailerDetection : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerDetection, ReadsOnlyTheTrailerWhereThePayloadEnds) {
    TempDir dir;
    const fs::path file = dir / "f.pld";
    const Bytes bytes = Concat(SmallImage(), GetParam().after);
    WriteAll(file, bytes);
    EXPECT_EQ(HasDescription(file), GetParam().trailer);
    std::uint16_t length = 77;
    EXPECT_EQ(ReadDescription(file, length), GetParam().text);
    EXPECT_EQ(length, GetParam().text.size());
    EXPECT_EQ(StripDescription(file).Ok, GetParam().trailer);
    // Whatever it holds, the sectors are never shortened.
    EXPECT_EQ(ReadAll(file), GetParam().trailer ? SmallImage() : bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TrailerDetection,
    ::testing::Values(
        TrailerCase{"nothingAfter", {}, false, ""},
        TrailerCase{"otherCapitals",
                    Concat(ToBytes("abc\x03"), Concat({0}, ToBytes("DescriptionText "))), false,
                    ""},
        // The marker alone, or with one byte: no room for a length where the payload ends.
        TrailerCase{"markerOnly", ToBytes(DescriptionMarker), false, ""},
        TrailerCase{"seventeenBytes", Concat({0}, ToBytes(DescriptionMarker)), false, ""},
        // L = 65535 claims more bytes than follow the payload.
        TrailerCase{"lengthBeyondFile", Concat({'a', 'b', 0xFF, 0xFF}, ToBytes(DescriptionMarker)),
                    false, ""},
        TrailerCase{"lengthZero", Concat({0, 0}, ToBytes(DescriptionMarker)), true, ""},
        TrailerCase{"abc", Trailer("abc"), true, "abc"},
        // A whole trailer, but three bytes after the payload before it: not where it ends.
        TrailerCase{"gapBeforeTrailer", Concat({1, 2, 3}, Trailer(std::string(1000, 'q'))), false,
                    ""},
        // A trailer whose L reaches back into the sectors: L + 18 is more than follows them.
        TrailerCase{"lengthReachingIntoSectors", Concat(ToBytes("xy"), Concat({0x00, 0x10},
                    ToBytes(DescriptionMarker))), false, ""},
        TrailerCase{"long", Trailer(std::string(1000, 'q')), true, std::string(1000, 'q')}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RewriteDescription, FilesThatAreNoValidImageAreNeverChanged) {
    TempDir dir;
    const fs::path file = dir / "f.pld";
    // Not an image at all; an image with bytes after its payload that are no trailer; an
    // image whose header claims one sector.
    TImageHeader oneSector = HeaderForMedia(MediaTable[3]);
    oneSector.SectorCount = 1;
    const auto h = SerializeHeader(oneSector);
    for (const Bytes& odd : {Concat({'a', 'b', 0xFF, 0xFF}, ToBytes(DescriptionMarker)),
                             Concat(SmallImage(), Concat({'a', 'b', 0xFF, 0xFF},
                                                         ToBytes(DescriptionMarker))),
                             Concat(Bytes(h.begin(), h.end()), Bytes(512 + 100, 7))}) {
        WriteAll(file, odd);
        const DescriptionResult r = RewriteDescription(file, "new", nullptr);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Message.text, "This file does not appear to be a correct image file.");
        EXPECT_EQ(ReadAll(file), odd);
        EXPECT_TRUE(OnlyFileIs(dir.path(), "f.pld"));
    }
}

struct TrimCase {
    const char* label;
    std::string in, out;
};
// Test names show the case's name, not the bytes of the struct.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.label; }

class TrimTrailingBreaksTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTrailingBreaksTest, CutsRunsOfThreeOrMore) {
    EXPECT_EQ(TrimTrailingBreaks(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TrimTrailingBreaksTest,
    ::testing::Values(TrimCase{"plain", "abc", "abc"}, TrimCase{"crlf", "abc\r\n", "abc\r\n"},
                      TrimCase{"twoCrlf", "abc\r\n\r\n", "abc\r\n"},
                      TrimCase{"threeCrlf", "abc\r\n\r\n\r\n", "abc\r\n"},
                      TrimCase{"lfCrLf", "abc\n\r\n", "abc\n\n"},
                      TrimCase{"crAlone", "abc\r", "abc\r"}, TrimCase{"empty", "", ""},
                      TrimCase{"innerBreaksKept", "a\r\n\r\n\r\nb\r\n", "a\r\n\r\n\r\nb\r\n"},
                      TrimCase{"onlyBreaks", "\r\n\r\n", ""}, TrimCase{"onlyCr", "\r", ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pelidor
