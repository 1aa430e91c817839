/*
 * Builds disk image files from a header, a raw or encoded payload and an optional description
 * trailer, then checks what the readers make of them. HeaderBytes, Pattern, EncodePayload and
 * TrailerFor supply the parts, and Concat joins them in file order. ReadThroughFile writes such a
 * file to a temporary directory and takes it through ReadImageFile and then ExtractSectors.
 * ExpectSectorReaderAgrees puts the same bytes through ImageSectorReader, in the order Open, Load,
 * Check, ReadSectors, and holds the answers against CheckImage. The refused images are listed once
 * and run through both paths, so a new entry there tests both readers.
 */
#include "image/Description.h"
#include "image/ImageFile.h"
#include "image/Payload.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelidor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

Bytes HeaderBytes(const TImageHeader& h) {
    const auto a = SerializeHeader(h);
    return Bytes(a.begin(), a.end());
}

// Neighbouring bytes always differ (by 13, or by 14 across a 512-byte boundary), so EncodePayload
// finds no runs and stores them all as literals. The i >> 9 term tells one sector from the next:
// sector 0 starts with 0, sector 1 with 1. Without it every sector would be the same, and a sector
// read from the wrong place would still compare equal.
Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    return b;
}

// Takes a by value and appends to that copy, so callers can reuse their parts after joining them.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The result is dereferenced unchecked, so text must be one a trailer can be made for; the longest
// used here is 65,535 characters, the most a 16-bit length can hold.
Bytes TrailerFor(const std::string& text) {
    return *MakeDescriptionTrailer(text);
}

// Media code 4, with 720 sectors of 512 bytes, 368,640 bytes in all. The bad counts and short
// payloads below are chosen against these numbers.
const MediaEntry& k360 = MediaTable[3];

// sectors says something about the image only when read is Ok; otherwise it keeps the NotAnImage
// it was given at the start and data stays empty.
struct ReadOutcome {
    ImageReadStatus read;
    SectorStatus sectors;
    Bytes data;
};

// The directory is local, so each call works on a file of its own and the outcome holds copies of
// everything the caller needs.
ReadOutcome ReadThroughFile(const Bytes& file) {
    TempDir dir;
    WriteAll(dir / "i.pld", file);
    ImageFileContents contents;
    ReadOutcome r{ReadImageFile(dir / "i.pld", contents), SectorStatus::NotAnImage, {}};
    if (r.read == ImageReadStatus::Ok) {
        r.sectors = ExtractSectors(contents, r.data);
    }
    return r;
}

TEST(ImageFile, RawImageGivesExactlyItsSectorsTrailerIgnored) {
    const Bytes sectors = Pattern(k360.Bytes());
    const Bytes file =
        Concat(Concat(HeaderBytes(HeaderForMedia(k360)), sectors), TrailerFor("abc"));
    const ReadOutcome r = ReadThroughFile(file);
    ASSERT_EQ(r.read, ImageReadStatus::Ok);
    ASSERT_EQ(r.sectors, SectorStatus::Ok);
    EXPECT_EQ(r.data, sectors);
}

TEST(ImageFile, CompressedPayloadIsDecodedForAnyNonZeroFlag) {
    const Bytes sectors = Pattern(k360.Bytes());
    // The cast to int in the failure messages prints the flag as a number instead of a character.
    // There is no separate check of r.read, because sectors can only become Ok after a successful
    // read.
    for (const std::uint8_t flag : {1, 2, 0xFF}) {
        TImageHeader h = HeaderForMedia(k360);
        h.CompressedFlag = flag;
        const Bytes file =
            Concat(Concat(HeaderBytes(h), EncodePayload(sectors)), TrailerFor("trailer"));
        const ReadOutcome r = ReadThroughFile(file);
        ASSERT_EQ(r.sectors, SectorStatus::Ok) << int(flag);
        EXPECT_EQ(r.data, sectors) << int(flag);
    }
}

TEST(ImageFile, SectorsPerClusterIsNotCompared) {
    TImageHeader h = HeaderForMedia(k360);
    // 77 differs from the value HeaderForMedia sets, and the image must still be accepted, unlike
    // one with a wrong media code or sector count.
    h.SectorsPerCluster = 77;
    const Bytes sectors = Pattern(k360.Bytes());
    const ReadOutcome r = ReadThroughFile(Concat(HeaderBytes(h), sectors));
    ASSERT_EQ(r.sectors, SectorStatus::Ok);
    EXPECT_EQ(r.data, sectors);
}

// A whole 1.44 MB image whose last sector happens to end in a 16-bit length and the marker:
// the bytes a careless reader would take for a 4,088-byte trailer. The trailer can only start
// where the payload ends, so this file has none: it reads as sectors, shows no description,
// and a description change appends after the last sector instead of cutting into it.
Bytes MarkerEndingImage() {
    const MediaEntry& k144 = MediaTable[0];
    Bytes sectors = Pattern(k144.Bytes());
    Bytes fake = TrailerFor(std::string(4070, 'd'));
    // The last 18 bytes of a trailer are its 2-byte length and 16-byte marker, and 4,070 + 18
    // gives the 4,088 above. Only those 18 bytes are copied, over the end of the last sector, so
    // the payload keeps its full size of 2,880 sectors.
    std::copy(fake.end() - 18, fake.end(), sectors.end() - 18);
    return Concat(HeaderBytes(HeaderForMedia(k144)), sectors);
}

TEST(ImageFile, RawDataEndingLikeAMarkerIsStillSectorData) {
    const Bytes file = MarkerEndingImage();
    const ReadOutcome r = ReadThroughFile(file);
    ASSERT_EQ(r.sectors, SectorStatus::Ok);
    EXPECT_EQ(r.data, Bytes(file.begin() + kHeaderSize, file.end()));

    TempDir dir;
    WriteAll(dir / "m.pld", file);
    // Starts at 9 so that the 0 expected below proves ReadDescription stored a length even though
    // it found no description.
    std::uint16_t length = 9;
    EXPECT_FALSE(HasDescription(dir / "m.pld"));
    EXPECT_EQ(ReadDescription(dir / "m.pld", length), "");
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(StripDescription(dir / "m.pld").Ok);
    // Now a real trailer follows the payload. The empty text then has to remove exactly that
    // trailer, giving back the original file byte for byte with the marker-like sector end
    // untouched.
    ASSERT_TRUE(RewriteDescription(dir / "m.pld", "new", nullptr).Ok);
    EXPECT_EQ(ReadAll(dir / "m.pld"), Concat(file, TrailerFor("new")));
    ASSERT_TRUE(RewriteDescription(dir / "m.pld", "", nullptr).Ok);
    EXPECT_EQ(ReadAll(dir / "m.pld"), file);
}

TEST(ImageFile, TrailerOfACompressedImageStartsWhereDecodingStopped) {
    TImageHeader h = HeaderForMedia(k360);
    h.CompressedFlag = 1;
    // Pattern has no runs, so the payload is an 8-byte head plus 368,640 literals, 368,648 bytes.
    // With the 22-byte header in front, the trailer must start at offset 368,670.
    const Bytes payload = EncodePayload(Pattern(k360.Bytes()));
    const Bytes file = Concat(Concat(HeaderBytes(h), payload), TrailerFor("packed"));
    ImageFileContents contents;
    ASSERT_EQ(ParseImageBytes(file, contents), ImageReadStatus::Ok);
    const ImageCheck check = CheckImage(contents);
    ASSERT_TRUE(check.Valid()) << check.Reason;
    EXPECT_EQ(check.PayloadEnd, kHeaderSize + payload.size());
    ASSERT_TRUE(check.Trailer);
    EXPECT_EQ(check.Trailer->Start, kHeaderSize + payload.size());
    EXPECT_EQ(check.Trailer->StoredLength, 6);

    // One byte more between payload and trailer: that byte is no part of either.
    Bytes gap = Concat(Concat(HeaderBytes(h), payload), Bytes{0});
    // The stray byte sits where the trailer would have to start, so no trailer is found even
    // though the file ends in a well-formed one, and the leftover bytes make the whole image
    // invalid.
    ASSERT_EQ(ParseImageBytes(Concat(gap, TrailerFor("packed")), contents), ImageReadStatus::Ok);
    EXPECT_FALSE(CheckImage(contents).Trailer);
    EXPECT_FALSE(CheckImage(contents).Valid());
}

// One image that must be refused and the stage that refuses it. If read is not Ok the sectors
// value is never compared, so those entries leave it as {}.
struct BadImage {
    const char* label;
    Bytes file;
    ImageReadStatus read;
    SectorStatus sectors;
};
// Test names show the case's name, not the bytes of the struct.
void PrintTo(const BadImage& c, std::ostream* os) { *os << c.label; }

class ImageFileRefused : public ::testing::TestWithParam<BadImage> {};

TEST_P(ImageFileRefused, WithTheWindowsMessage) {
    const ReadOutcome r = ReadThroughFile(GetParam().file);
    EXPECT_EQ(r.read, GetParam().read);
    if (r.read == ImageReadStatus::Ok) {
        EXPECT_EQ(r.sectors, GetParam().sectors);
        EXPECT_EQ(SectorStatusMessage(r.sectors), kNotAnImageMessage);
    } else {
        // The path argument must not show up here: a file too short for a header gets the same
        // text as one with bad contents.
        EXPECT_EQ(ImageReadMessage(r.read, "x"), kNotAnImageMessage);
    }
    EXPECT_TRUE(r.data.empty());
}

// The reader that opens a file once and reads a raw payload only where asked must come to
// the same verdict as the whole-file reader, by the same rule, and give the same bytes.
void ExpectSectorReaderAgrees(const Bytes& file) {
    TempDir dir;
    WriteAll(dir / "i.pld", file);
    ImageFileContents contents;
    const ImageReadStatus whole = ReadImageFile(dir / "i.pld", contents);
    ImageSectorReader reader;
    ImageReadStatus read = reader.Open(dir / "i.pld");
    // Checked whatever Open returned, so the size must be known even for a file too short to hold
    // a header.
    EXPECT_EQ(reader.FileSize(), file.size());
    // Load runs only after a successful Open. The whole-file reader reports one status for both
    // steps, so the later of the two is what gets compared with it.
    if (read == ImageReadStatus::Ok) {
        read = reader.Load();
    }
    ASSERT_EQ(read, whole);
    if (whole != ImageReadStatus::Ok) {
        return;
    }
    Bytes sectors;
    const ImageCheck expected = CheckImage(contents, &sectors);
    const ImageCheck& got = reader.Check();
    EXPECT_EQ(got.Status, expected.Status);
    EXPECT_EQ(got.Reason, expected.Reason);
    EXPECT_EQ(got.PayloadEnd, expected.PayloadEnd);
    EXPECT_EQ(got.Trailer.has_value(), expected.Trailer.has_value());
    if (got.Trailer && expected.Trailer) {
        EXPECT_EQ(got.Trailer->Start, expected.Trailer->Start);
        EXPECT_EQ(got.Trailer->StoredLength, expected.Trailer->StoredLength);
        EXPECT_EQ(reader.DescriptionText(),
                  DescriptionText(contents.Rest, contents.FileSize, *expected.Trailer));
    } else {
        EXPECT_EQ(reader.DescriptionText(), "");
    }
    const std::uint32_t count = reader.Header().SectorCount;
    // One byte more than the sectors need, filled with 0xEE as a guard against writing too far.
    // For an image claiming zero sectors the guard is the entire buffer, so the read of one sector
    // below has to be refused without writing.
    Bytes read1(std::size_t{count} * kSectorSize + 1, 0xEE);
    if (!expected.Valid()) {
        EXPECT_FALSE(reader.ReadSectors(0, 1, read1.data()));
        return;
    }
    // Invalid images have returned by now, so count is the medium's own sector count and count - 2
    // cannot wrap around below zero.
    ASSERT_TRUE(reader.ReadSectors(0, count, read1.data()));
    EXPECT_EQ(Bytes(read1.begin(), read1.end() - 1), sectors);
    EXPECT_EQ(read1.back(), 0xEE) << "wrote past the sectors asked for";
    // Any stretch, the last sector included; nothing past the last.
    Bytes two(2 * kSectorSize);
    ASSERT_TRUE(reader.ReadSectors(count - 2, 2, two.data()));
    EXPECT_TRUE(std::equal(two.begin(), two.end(), sectors.end() - 2 * kSectorSize));
    // Starts on the last sector and runs one past it. The next check asks for no sectors at all,
    // but a start beyond the end is refused even then.
    EXPECT_FALSE(reader.ReadSectors(count - 1, 2, two.data()));
    EXPECT_FALSE(reader.ReadSectors(count + 1, 0, two.data()));
}

TEST_P(ImageFileRefused, TheSectorReaderRefusesItAlike) {
    ExpectSectorReaderAgrees(GetParam().file);
}

// Agreement includes refusals: the compressed image with a gap before its trailer is invalid and
// leaves the helper early. The longest trailer takes 65,535 + 18 = 65,553 bytes, so 70,000 bytes
// of junk exceed anything that could be a trailer.
TEST(ImageSectorReader, AgreesWithTheWholeFileReaderOnValidImages) {
    TImageHeader packed = HeaderForMedia(k360);
    packed.CompressedFlag = 1;
    const Bytes payload = EncodePayload(Pattern(k360.Bytes()));
    const Bytes raw = Concat(HeaderBytes(HeaderForMedia(k360)), Pattern(k360.Bytes()));
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"raw", raw},
        {"rawWithTrailer", Concat(raw, TrailerFor("a disk of letters"))},
        {"rawWithLongestTrailer", Concat(raw, TrailerFor(std::string(65535, 'x')))},
        {"rawEndingLikeAMarker", MarkerEndingImage()},
        {"rawWithJunkLongerThanAnyTrailer", Concat(raw, Bytes(70000, 3))},
        {"compressed", Concat(HeaderBytes(packed), payload)},
        {"compressedWithTrailer",
         Concat(Concat(HeaderBytes(packed), payload), TrailerFor("packed"))},
        {"compressedWithGapBeforeTrailer",
         Concat(Concat(Concat(HeaderBytes(packed), payload), Bytes{0}), TrailerFor("packed"))},
    };
    for (const auto& [name, file] : files) {
        // Adds the case's name to failures raised inside the helper, which would otherwise not
        // tell which file was being read.
        SCOPED_TRACE(name);
        ExpectSectorReaderAgrees(file);
    }
}

// The byte dropped is the compressed flag, which follows the 17-byte name field at the very end of
// the 22-byte header.
Bytes HeaderWithoutItsLastByte() {
    Bytes b = HeaderBytes(HeaderForMedia(k360));
    b.pop_back();
    return b;
}

TImageHeader Compressed360() {
    TImageHeader h = HeaderForMedia(k360);
    h.CompressedFlag = 1;
    return h;
}

// Changes the code alone; the name and count still describe k360, so the header contradicts
// itself.
TImageHeader WithCode(std::uint8_t code) {
    TImageHeader h = HeaderForMedia(k360);
    h.MediaCode = code;
    return h;
}

// Callers pair the count with a payload of exactly that many sectors. With 721 sectors and 721 *
// 512 bytes, only the mismatch with the medium can cause the refusal.
TImageHeader WithCount(std::uint16_t count) {
    TImageHeader h = HeaderForMedia(k360);
    h.SectorCount = count;
    return h;
}

TImageHeader Named(const char* name) {
    TImageHeader h = HeaderForMedia(k360);
    h.SetMediaName(name);
    return h;
}

// Every entry runs through both TEST_P bodies. The label becomes part of the test name, so it must
// be unique and hold only letters, digits or underscores. In rawPayloadShortBeforeTrailer one
// sector (512 bytes) is missing, but the trailer adds 600 + 18 = 618, so the file is long enough
// to fill all 720 sectors; a check on size alone would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageFileRefused,
    ::testing::Values(
        BadImage{"emptyFile", {}, ImageReadStatus::TooShort, {}},
        BadImage{"twentyOneBytes", HeaderWithoutItsLastByte(), ImageReadStatus::TooShort, {}},
        BadImage{"unknownName",
                 Concat(HeaderBytes(Named("1.44mb 3.5 Disk")), Pattern(k360.Bytes())),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"rawPayloadShort",
                 Concat(HeaderBytes(HeaderForMedia(k360)), Pattern(k360.Bytes() - 1)),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        // Cut short, then a description appended: the trailer must not become sector data.
        BadImage{"rawPayloadShortBeforeTrailer",
                 Concat(Concat(HeaderBytes(HeaderForMedia(k360)), Pattern(k360.Bytes() - 512)),
                        TrailerFor(std::string(600, 'd'))),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"compressedGarbage", Concat(HeaderBytes(Compressed360()), Bytes(40, 0xFF)),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"compressedHeadOnly", Concat(HeaderBytes(Compressed360()), Bytes{0, 0, 0}),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"decodesShorterThanSectors",
                 Concat(HeaderBytes(Compressed360()), EncodePayload(Pattern(k360.Bytes() - 512))),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        // The rule every reader shares: the code is the name's, the count is the medium's,
        // and only a trailer may follow the payload.
        BadImage{"mediaCode0", Concat(HeaderBytes(WithCode(0)), Pattern(k360.Bytes())),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"mediaCode9", Concat(HeaderBytes(WithCode(9)), Pattern(k360.Bytes())),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"codeOfAnotherMedium", Concat(HeaderBytes(WithCode(1)), Pattern(k360.Bytes())),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"zeroSectors", HeaderBytes(WithCount(0)), ImageReadStatus::Ok,
                 SectorStatus::NotAnImage},
        BadImage{"oneSector", Concat(HeaderBytes(WithCount(1)), Pattern(512)),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"moreSectorsThanTheMedium",
                 Concat(HeaderBytes(WithCount(721)), Pattern(k360.Bytes() + 512)),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage},
        BadImage{"junkAfterThePayload",
                 Concat(Concat(HeaderBytes(HeaderForMedia(k360)), Pattern(k360.Bytes())),
                        Bytes{1, 2, 3}),
                 ImageReadStatus::Ok, SectorStatus::NotAnImage}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ImageFile, MissingFileCannotBeOpened) {
    TempDir dir;
    ImageFileContents contents;
    EXPECT_EQ(ReadImageFile(dir / "none.pld", contents), ImageReadStatus::CannotOpen);
    // The text has two blanks before the path, and the path appears as given, without quotes even
    // when it contains a blank.
    EXPECT_EQ(ImageReadMessage(ImageReadStatus::CannotOpen, "C:\\a b.pld"),
              "ERROR opening file  C:\\a b.pld");
    EXPECT_EQ(ImageReadMessage(ImageReadStatus::OutOfMemory, "x"), "Memory allocation error.");
    EXPECT_EQ(std::string(kWrongFormatMessage),
              "Target disk is not the same format as image file.");
}

// Open fills in the header and the file size but leaves Rest empty; ReadRest then loads everything
// after the header. A caller can therefore judge the header before paying for the payload.
TEST(ImageFile, ReaderHandsOutTheHeaderBeforeLoadingThePayload) {
    TempDir dir;
    const Bytes sectors = Pattern(k360.Bytes());
    WriteAll(dir / "i.pld", Concat(HeaderBytes(HeaderForMedia(k360)), sectors));
    ImageFileReader reader;
    ImageFileContents contents;
    ASSERT_EQ(reader.Open(dir / "i.pld", contents), ImageReadStatus::Ok);
    EXPECT_EQ(contents.Header.MediaCode, 4);
    EXPECT_EQ(contents.FileSize, kHeaderSize + k360.Bytes());
    EXPECT_TRUE(contents.Rest.empty());
    ASSERT_EQ(reader.ReadRest(contents), ImageReadStatus::Ok);
    EXPECT_EQ(contents.Rest, sectors);
}

// Parsing from memory and reading from disk must give the same sectors, so tests may use whichever
// entry suits them.
TEST(ImageFile, BufferEntryAgreesWithTheFileReader) {
    const Bytes file = Concat(HeaderBytes(HeaderForMedia(k360)), Pattern(k360.Bytes()));
    ImageFileContents contents;
    ASSERT_EQ(ParseImageBytes(file, contents), ImageReadStatus::Ok);
    Bytes sectors;
    ASSERT_EQ(ExtractSectors(contents, sectors), SectorStatus::Ok);
    EXPECT_EQ(sectors, ReadThroughFile(file).data);
}

TEST(ReadQuestionMediaName, ShowsWhatTheFileHas) {
    TempDir dir;
    const Bytes header = HeaderBytes(HeaderForMedia(MediaTable[0]));
    struct Row {
        std::size_t keep;
        std::string name;
    };
    // The name starts at offset 4, so 0 or 4 bytes give an empty name and 10 bytes give the 6
    // characters present, "1.44MB". A file cut short is no error here; only one that cannot be
    // opened gives nullopt, as the last check shows.
    for (const Row& row : {Row{0, ""}, Row{4, ""}, Row{10, "1.44MB"}, Row{22, "1.44MB 3.5 Disk"}}) {
        WriteAll(dir / "q.pld",
                 Bytes(header.begin(), header.begin() + static_cast<long>(row.keep)));
        EXPECT_EQ(ReadQuestionMediaName(dir / "q.pld"), row.name) << row.keep;
    }
    WriteAll(dir / "q.pld", Bytes(30, 'M'));  // no zero byte in the field: 17 characters at most
    EXPECT_EQ(ReadQuestionMediaName(dir / "q.pld"), std::string(17, 'M'));
    EXPECT_EQ(ReadQuestionMediaName(dir / "none.pld"), std::nullopt);
}

}  // namespace
}  // namespace pelidor
