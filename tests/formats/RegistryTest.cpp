// The formats registry: every format gives back the disk it wrote, for every medium; a file's
// format is told by its content; and a file nothing takes is refused with a message that says
// what was looked for. The image file's bytes are compared with those its own layout code
// (src/image) makes, so the format writes what a save writes.
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "formats/raw/RawFormat.h"

#include "image/Description.h"
#include "image/ImageFile.h"
#include "image/ImageHeader.h"
#include "image/Payload.h"

#include "support/MessageTexts.h"
#include "support/ScopedMediaTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelidor::formats {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pelidor::test::IdsOf;
using pelidor::test::TextsOf;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Sector bytes that differ from sector to sector and hold long runs, so that a run-table
// payload has both runs and literals.
Bytes Pattern(const MediaEntry& m) {
    Bytes b(m.Bytes());
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = (i / kSectorSize) % 3 == 0 ? 0xF6 : static_cast<std::uint8_t>(i * 7 + i / 509);
    }
    return b;
}

Bytes Cat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The image file a save writes for these sectors and description.
Bytes ImageFileOf(const MediaEntry& m, const Bytes& sectors, const std::string& description) {
    const auto header = SerializeHeader(HeaderForMedia(m));
    return Cat({header, sectors, *MakeDescriptionTrailer(description)});
}

TEST(FormatRegistry, EveryFormatGivesBackTheDiskItWroteForEveryMedium) {
    // The toy medium as well: a medium added to the table is read and written by every format.
    const test::ScopedMediaTable withToy(test::kTableWithToy);
    TempDir dir;
    for (const ImageFormat* format : ImageFormats()) {
        if (!format->Writes()) {
            continue;  // its own tests make its files
        }
        for (const bool compress : {false, true}) {
            if (compress && !format->Compresses()) {
                continue;
            }
            for (const MediaEntry& m : KnownMedia()) {
                SCOPED_TRACE(std::string(format->Name()) + (compress ? " compressed " : " ") +
                             m.MediaName);
                auto disk = DiskImage::FromSectors(m, Pattern(m));
                ASSERT_TRUE(disk);
                if (format->HoldsDescription()) {
                    disk->SetDescription("Caf\xE9\r\nsecond line");
                }
                const fs::path file = dir / ("disk" + std::string(format->Extensions().front()));
                const WriteResult w = format->Write(*disk, file, WriteOptions{compress});
                ASSERT_TRUE(w.ok) << w.message;

                const ReadResult back = ReadImageFile(file, nullptr);
                ASSERT_TRUE(back.disk) << (back.messages.empty() ? "" : back.messages.front().text);
                EXPECT_EQ(*back.disk, *disk);
                const ReadResult fromBytes = format->ReadBytes(ReadAll(file), "disk");
                ASSERT_TRUE(fromBytes.disk);
                EXPECT_EQ(*fromBytes.disk, *disk);

                const Bytes written = ReadAll(file);
                if (format->Name() == "raw") {
                    EXPECT_EQ(written, Pattern(m));
                } else if (format->Name() != "pld") {
                    // Each format's own tests look at its bytes.
                } else if (!compress) {
                    EXPECT_EQ(written, ImageFileOf(m, Pattern(m), *disk->Description()));
                } else {
                    TImageHeader h = HeaderForMedia(m);
                    h.CompressedFlag = 1;
                    const auto header = SerializeHeader(h);
                    EXPECT_EQ(written, Cat({header, EncodePayload(Pattern(m)),
                                            *MakeDescriptionTrailer(*disk->Description())}));
                }
            }
        }
    }
}

TEST(FormatRegistry, AnImageFileKeepsWhetherItHasADescriptionButNotAnEmptyOne) {
    // A trailer of an empty text is one that is there; writing it again stores none, as every
    // description change does.
    const MediaEntry& m = DefaultMedia();
    const Bytes sectors = Pattern(m);
    const Bytes emptyTrailer = {0,   0,   'D', 'e', 's', 'C', 'r', 'i', 'p',
                                't', 'I', 'o', 'n', 'T', 'e', 'x', 'T', ' '};
    const auto header = SerializeHeader(HeaderForMedia(m));
    const ReadResult r = PldFormat().ReadBytes(Cat({header, sectors, emptyTrailer}), "m.pld");
    ASSERT_TRUE(r.disk);
    EXPECT_EQ(r.disk->Description(), std::optional<std::string>(""));
    EncodedImage encoded;
    std::string why;
    ASSERT_TRUE(PldFormat().Encode(*r.disk, {}, encoded, why));
    Bytes again;
    for (const auto& part : encoded.parts) again.insert(again.end(), part.begin(), part.end());
    EXPECT_EQ(again, Cat({header, sectors}));

    const ReadResult none = PldFormat().ReadBytes(Cat({header, sectors}), "m.pld");
    ASSERT_TRUE(none.disk);
    EXPECT_FALSE(none.disk->Description());
}

TEST(FormatRegistry, AnImageFileRefusesADiskOfNoKnownMedium) {
    const Geometry g = DefaultMedia().DiskGeometry;
    auto disk =
        DiskImage::Blank(Geometry{g.cylinders, g.heads,
                                  static_cast<std::uint16_t>(g.sectorsPerTrack + 4), g.sectorBytes},
                         500);
    ASSERT_TRUE(disk);
    TempDir dir;
    const WriteResult w = PldFormat().Write(*disk, dir / "odd.pld", {});
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.message, (dir / "odd.pld").string() +
                             " was not written: An image file holds only a disk of a " +
                             MediaSizeNamesText() + " medium.");
    EXPECT_FALSE(fs::exists(dir / "odd.pld"));
    // Bare sectors hold any geometry.
    ASSERT_TRUE(RawFormat().Write(*disk, dir / "odd.img", {}).ok);
    EXPECT_EQ(ReadAll(dir / "odd.img").size(), disk->Bytes().size());
}

// Probing: by content, never by name. Each row is a file's bytes, the format expected to take
// it ("" for none), and whether that format then reads a disk from it; a file no format takes
// gets NoFormatMessage.
TEST(FormatRegistry, ProbesTellTheFormatByContent) {
    struct Row {
        std::string name;
        Bytes bytes;
        std::string format;
        bool reads = false;
    };
    std::vector<Row> rows;
    for (const MediaEntry& m : KnownMedia()) {
        const Bytes image = ImageFileOf(m, Pattern(m), "d");
        rows.push_back({std::string("image file ") + m.MediaName, image, "pld", true});
        rows.push_back({std::string("truncated image file ") + m.MediaName,
                        Bytes(image.begin(), image.begin() + kHeaderSize + 3 * kSectorSize),
                        "pld"});
        rows.push_back({std::string("header alone ") + m.MediaName,
                        Bytes(image.begin(), image.begin() + kHeaderSize), "pld"});
        rows.push_back({std::string("bare sectors ") + m.SizeName, Pattern(m), "raw", true});
        rows.push_back(
            {std::string("bare zero sectors ") + m.SizeName, Bytes(m.Bytes(), 0), "raw", true});
        // As list and extract tell a drive from an image: a header at the start makes it an
        // image file, and this one is not valid.
        Bytes headed = Pattern(m);
        const auto header = SerializeHeader(HeaderForMedia(m));
        std::copy(header.begin(), header.end(), headed.begin());
        rows.push_back(
            {std::string("bare sectors that begin with a header ") + m.SizeName, headed, "pld"});
        rows.push_back({std::string("one byte short of bare sectors ") + m.SizeName,
                        Bytes(m.Bytes() - 1, 0), ""});
    }
    const std::string text = "These are notes, not a disk.\n";
    rows.push_back({"text file", Bytes(text.begin(), text.end()), ""});
    rows.push_back({"empty file", {}, ""});
    Bytes unknownName(kHeaderSize + kSectorSize, 0);
    const std::string odd = "1.4MB 3.5 Disk";  // one character off every known name
    std::copy(odd.begin(), odd.end(), unknownName.begin() + 4);
    rows.push_back({"header of an unknown medium", unknownName, ""});

    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes head(row.bytes.begin(),
                         row.bytes.begin() +
                             static_cast<std::ptrdiff_t>(std::min(row.bytes.size(), kProbeBytes)));
        const ImageFormat* found = ProbeFormat(head, row.bytes.size());
        EXPECT_EQ(found == nullptr ? "" : std::string(found->Name()), row.format);

        // Through a file whose name claims no format: the content alone decides.
        const fs::path file = dir / "file.dat";
        WriteAll(file, row.bytes);
        const ReadResult r = ReadImageFile(file, nullptr);
        if (row.format.empty()) {
            ASSERT_FALSE(r.disk);
            EXPECT_EQ(TextsOf(r.messages),
                      std::vector<std::string>{NoFormatMessage(file.string(), row.bytes.size())});
        } else if (row.reads) {
            EXPECT_TRUE(r.disk) << (r.messages.empty() ? "" : r.messages.front().text);
        } else {
            ASSERT_FALSE(r.disk);
            EXPECT_EQ(r.messages.front().text, kNotAnImageMessage);
        }
    }
}

TEST(FormatRegistry, AFileNoProbeTakesIsJudgedByTheFormatItsNameClaims) {
    TempDir dir;
    const std::string text = "These are notes, not a disk.\n";
    const Bytes notes(text.begin(), text.end());
    struct Row {
        const char* file;
        const ImageFormat* fallback;
        std::vector<std::string> messages;  // PATH stands for the file's path
    };
    const Row rows[] = {
        {"notes.IMG",
         nullptr,
         {"PATH is not a sector image of a " + MediaOptionNamesText() + " disk (29 bytes)."}},
        {"notes.pld",
         nullptr,
         {kNotAnImageMessage, "PATH: the media name is not one of the four media."}},
        {"notes.txt",
         &PldFormat(),
         {kNotAnImageMessage, "PATH: the media name is not one of the four media."}},
        {"notes.txt", nullptr, {"NOFORMAT"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path file = dir / row.file;
        WriteAll(file, notes);
        const ReadResult r = ReadImageFile(file, row.fallback);
        ASSERT_FALSE(r.disk);
        std::vector<std::string> expected;
        for (std::string m : row.messages) {
            if (m == "NOFORMAT") {
                m = NoFormatMessage(file.string(), notes.size());
            } else if (m.rfind("PATH", 0) == 0) {
                m = file.string() + m.substr(4);
            }
            expected.push_back(m);
        }
        EXPECT_EQ(TextsOf(r.messages), expected);
    }
    // What was looked for comes from the media table.
    {
        const test::ScopedMediaTable toyOnly(std::span<const MediaEntry>(&test::kToyMedium, 1));
        EXPECT_EQ(NoFormatMessage("x", 29),
                  "x is none of the image formats (29 bytes): an image file (.pld) begins with a "
                  "header naming a 6KB medium; bare sectors (.img, .ima, .vfd, .flp, .dsk, .bin "
                  "or .raw) are exactly 6144 bytes long; an ImageDisk file (.imd) begins with "
                  "\"IMD \"; a Teledisk file (.td0) begins with \"TD\" or \"td\" and a header whose "
                  "CRC matches; a zip of one image (.imz or .zip) begins with \"PK\".");
    }
    // A folder is refused before any format looks at it.
    const ReadResult folder = ReadImageFile(dir.path(), &PldFormat());
    ASSERT_FALSE(folder.disk);
    EXPECT_EQ(TextsOf(folder.messages), std::vector<std::string>{ImageReadMessage(
                                            ImageReadStatus::NotAFile, dir.path().string())});
}

// A refusal the program's table has is said with its id and its argument, so that the window
// translates it; a format's own words are untyped. (The tests above hold the English texts.)
TEST(FormatRegistry, RefusalsTheTableHasCarryTheirIds) {
    TempDir dir;
    const fs::path missing = dir / "gone.pld";
    // Each format opens the file itself when it is handed a path.
    for (const ImageFormat* format : ImageFormats()) {
        SCOPED_TRACE(format->Name());
        const ReadResult r = format->Read(missing);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].id, MessageId::OpenError) << r.messages[0].text;
        EXPECT_EQ(r.messages[0].args, std::vector<std::string>{missing.string()});
    }
    const std::string text = "These are notes, not a disk.\n";
    WriteAll(dir / "notes.pld", Bytes(text.begin(), text.end()));
    WriteAll(dir / "notes.img", Bytes(text.begin(), text.end()));
    WriteAll(dir / "short.pld", Bytes(kHeaderSize - 1, 0));
    struct Row {
        const char* what;
        fs::path file;
        std::vector<MessageId> ids;
    };
    const Row rows[] = {
        {"a missing file", missing, {MessageId::OpenError}},
        {"a folder", dir.path(), {MessageId::Untyped}},
        {"one byte short of a header", dir / "short.pld", {MessageId::NotAnImage}},
        {"a header naming no medium",
         dir / "notes.pld",
         {MessageId::NotAnImage, MessageId::Untyped}},
        {"bare sectors of no medium's size", dir / "notes.img", {MessageId::Untyped}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ReadResult r = ReadImageFile(row.file, &PldFormat());
        EXPECT_FALSE(r.disk);
        EXPECT_EQ(IdsOf(r.messages), row.ids) << ::testing::PrintToString(TextsOf(r.messages));
    }
}

}  // namespace
}  // namespace pelidor::formats
