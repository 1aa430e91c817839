// Teledisk files: both variants read back the disk the fixture writer put in them, and libdsk's
// dsktrans reads those same files to the same sectors (so the fixtures are real Teledisk
// files); each sector's flags and CRC give its status; the comment is the description; and
// damaged or foreign files are refused with a message that names what is wrong.
#include "Td0Writer.h"

#include "formats/Registry.h"
#include "formats/td0/Lzhuf.h"
#include "formats/td0/Td0Format.h"

#include "Dsktrans.h"

#include "support/MessageTexts.h"
#include "support/Skips.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelidor::formats {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pelidor::test::TextsOf;
using test::Td0Encoding;
using test::Td0Options;
using test::WriteTd0;

// Sectors of every kind the encodings have: text-like runs, a 2-byte pattern, one byte value,
// and noise.
Bytes Pattern(std::size_t bytes) {
    Bytes b(bytes);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const std::size_t sector = i / kSectorSize;
        // The generator steps once for every byte, also in sectors that don't use it, so a byte
        // depends only on its offset and two calls of the same size agree. The unsigned product
        // wraps modulo 2^32 by design.
        noise = noise * 1103515245 + 12345;
        switch (sector % 4) {
            case 0:
                // The literal has 14 characters, so i % 14 never reaches its terminator. The shift
                // by sector % 3 makes text sectors differ: sector 0 holds 'F' where sector 4 holds
                // that column's letter plus one.
                b[i] = static_cast<std::uint8_t>("FILE0001.TXT  "[i % 14] + sector % 3);
                break;
            case 1:
                b[i] = i % 2 ? 0xE5 : 0xF6;
                break;
            case 2:
                // Zeros first, then a value that changes every 64 bytes. With 512-byte sectors,
                // sector 2 goes on at offset 1224 with 56 bytes of 19, then full runs of 20 to 23.
                b[i] = (i % kSectorSize) < 200 ? 0 : static_cast<std::uint8_t>(i / 64);
                break;
            default:
                // Bits 16 to 23 are taken because the low bits of such a generator repeat after
                // short periods; the lowest byte alone would cycle every 256 steps and could be
                // packed as a pattern.
                b[i] = static_cast<std::uint8_t>(noise >> 16);
                break;
        }
    }
    return b;
}

TEST(Lzhuf, DecodesWhatTheEncoderMadeAndStopsAtTheEndAndTheLimit) {
    Bytes text;
    for (int i = 0; i < 20000; ++i) {
        // Of each 251 bytes, 120 repeat seven letters and the other 131 climb in steps of 4 or 5,
        // so the packer meets both long matches and plain literals.
        text.push_back(static_cast<std::uint8_t>(i % 251 < 120 ? 'a' + i % 7 : i * 31 / 7));
    }
    const Bytes packed = test::LzhufCompress(text);
    // Guards the test itself: an encoder that merely stored its input would leave matches untested
    // in the decoder.
    EXPECT_LT(packed.size(), text.size() / 2);
    lzhuf::Decoder all(packed, text.size());
    Bytes out;
    std::uint8_t b = 0;
    while (all.Next(b) == lzhuf::Decoder::Result::Byte) out.push_back(b);
    EXPECT_EQ(out, text);

    // The limit is far below what the packed data holds, so the decoder must stop after exactly
    // 100 bytes and report Limit, not End.
    lzhuf::Decoder limited(packed, 100);
    std::size_t given = 0;
    lzhuf::Decoder::Result r;
    while ((r = limited.Next(b)) == lzhuf::Decoder::Result::Byte) ++given;
    EXPECT_EQ(given, 100u);
    EXPECT_EQ(r, lzhuf::Decoder::Result::Limit);

    // Here the input runs out while the limit is still the full text size, so End has to be told
    // apart from Limit. Only the count is checked, as the cut can fall inside a code.
    const Bytes cut(packed.begin(),
                    packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    lzhuf::Decoder shortened(cut, text.size());
    given = 0;
    while ((r = shortened.Next(b)) == lzhuf::Decoder::Result::Byte) ++given;
    EXPECT_EQ(r, lzhuf::Decoder::Result::End);
    EXPECT_LT(given, text.size());
}

TEST(Td0Format, ReadsBothVariantsAsDsktransDoesForEveryMedium) {
    const bool judge = pelidor::test::HaveProgram("dsktrans");
    pelidor::test::TempDir dir;
    for (const MediaEntry& m : KnownMedia()) {
        for (const bool advanced : {false, true}) {
            SCOPED_TRACE(std::string(m.MediaName) + (advanced ? " advanced" : " plain"));
            const Bytes sectors = Pattern(m.Bytes());
            // A copy is handed over, so that sectors stays available for the comparisons below.
            auto disk = DiskImage::FromSectors(m, Bytes(sectors));
            ASSERT_TRUE(disk);
            Td0Options options;
            options.advanced = advanced;
            // The explicit length of 22 keeps the embedded zeros; built from the pointer alone,
            // the string would stop after "Install disk 1". Each zero ends a line, and the last
            // one must not add an empty line to the description.
            options.comment = std::string("Install disk 1\0Side A\0", 22);
            options.interleave = true;
            options.runType = advanced ? 1 : 3;
            const Bytes file = WriteTd0(*disk, options);
            const ReadResult r = Td0Format().ReadBytes(file, "disk.td0");
            ASSERT_TRUE(r.disk) << r.messages.front().text;
            EXPECT_TRUE(std::ranges::equal(r.disk->Bytes(), sectors));
            EXPECT_EQ(r.disk->DiskGeometry(), m.DiskGeometry);
            EXPECT_TRUE(r.disk->AllGood());
            EXPECT_EQ(r.disk->Description(),
                      std::optional<std::string>("Install disk 1\r\nSide A"));

            // An empty name leaves out only the dsktrans comparison for this medium; the reader's
            // own checks above have already run.
            const std::string format = test::DsktransFormat(m.DiskGeometry);
            if (judge && !format.empty()) {
                const fs::path td0 = dir / "disk.td0";
                const fs::path raw = dir / "disk.img";
                pelidor::test::WriteAll(td0, file);
                // Every pass reuses the same two paths, so a failed run has to end the test here,
                // before an earlier pass's disk.img could be compared.
                ASSERT_EQ(pelidor::test::RunCommand(
                              test::DsktransCommand("-itype tele -otype raw -format " + format +
                                                    " " + td0.string() + " " + raw.string())),
                          0);
                EXPECT_EQ(pelidor::test::ReadAll(raw), sectors);
                // Through the registry, by content alone.
                const ReadResult probed = ReadImageFile(td0, nullptr);
                ASSERT_TRUE(probed.disk);
                EXPECT_EQ(*probed.disk, *r.disk);
            }
        }
    }
    // The skip comes last, so a machine without dsktrans still runs all the reader's checks for
    // every medium first.
    if (!judge) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("dsktrans (libdsk-utils) to judge the fixtures");
    }
}

TEST(Td0Format, FlagsAndDataCrcsGiveEachSectorsStatus) {
    const MediaEntry& m = DefaultMedia();
    auto disk = DiskImage::FromSectors(m, Pattern(m.Bytes()));
    ASSERT_TRUE(disk);
    // Indexes count from 0 and sector numbers from 1, so index 1 is sector 2 of the first track.
    disk->SetStatus(1, SectorState::Unreadable);
    std::ranges::fill(disk->Sector(1), 0);
    disk->SetStatus(2, SectorState::DataError);
    disk->SetStatus(3, SectorState::Deleted);
    for (const bool advanced : {false, true}) {
        Td0Options options;
        options.advanced = advanced;
        // Raw blocks all have one length, which the offset sum below depends on; a run encoding
        // would move sector 5.
        options.encoding = Td0Encoding::Raw;
        // The CRC byte of sector 5 (lba 4) no longer matches its data.
        options.damageBody = [](Bytes& body) {
            // The track header, sector 1 with its data, sector 2 without, sectors 3 and 4.
            const std::size_t withData = 6 + 2 + 1 + kSectorSize;
            // With 512-byte sectors withData is 521, so sector 5 starts at 4 + 521 + 6 + 1042 =
            // 1573. There is no comment block in front, as options.comment is not set; adding one
            // would shift this.
            const std::size_t sectorFive = 4 + withData + 6 + 2 * withData;
            body[sectorFive + 5] ^= 0xFF;
        };
        const ReadResult r = Td0Format().ReadBytes(WriteTd0(*disk, options), "flags.td0");
        ASSERT_TRUE(r.disk) << r.messages.front().text;
        EXPECT_EQ(r.disk->Status(0), SectorState::Good);
        EXPECT_EQ(r.disk->Status(1), SectorState::Unreadable);
        EXPECT_EQ(r.disk->Status(2), SectorState::DataError);
        EXPECT_EQ(r.disk->Status(3), SectorState::Deleted);
        EXPECT_EQ(r.disk->Status(4), SectorState::DataError) << "a data CRC that does not match";
        EXPECT_EQ(r.disk->Status(5), SectorState::Good);
        // A CRC mismatch marks the sector but does not drop its bytes: they come back as stored.
        EXPECT_TRUE(std::ranges::equal(r.disk->Sector(4), disk->Sector(4)));
        EXPECT_FALSE(r.disk->Description());
    }
}

TEST(Td0Format, RefusesDamagedAndForeignFilesSayingWhy) {
    // The medium is looked up by geometry because the expected messages name cylinder 39, head 1
    // as the last track.
    const MediaEntry* m360 = nullptr;
    for (const MediaEntry& m : KnownMedia()) {
        if (m.DiskGeometry == Geometry{40, 2, 9, 512})
            m360 = &m;
    }
    ASSERT_NE(m360, nullptr);
    auto disk = DiskImage::FromSectors(*m360, Pattern(m360->Bytes()));
    ASSERT_TRUE(disk);
    Td0Options plain;
    plain.comment = "note";
    const Bytes good = WriteTd0(*disk, plain);
    // The undamaged file must read, or the refusals below would prove nothing about the damage.
    ASSERT_TRUE(Td0Format().ReadBytes(good, "x.td0").disk);
    Td0Options advanced = plain;
    advanced.advanced = true;
    const Bytes goodAdvanced = WriteTd0(*disk, advanced);

    // Changes one header byte and stores a fresh CRC of the first 10 bytes, low byte first, so the
    // file is refused for that field and not for its header CRC.
    auto withHeader = [](Bytes file, std::size_t at, std::uint8_t value) {
        file[at] = value;
        const Bytes first(file.begin(), file.begin() + 10);
        const std::uint16_t crc = Td0Crc(first);
        file[10] = static_cast<std::uint8_t>(crc & 0xFF);
        file[11] = static_cast<std::uint8_t>(crc >> 8);
        return file;
    };
    // The damage is given to the writer, and its offsets count from the body, after the 12-byte
    // file header. Thus b[12] is the 't' of "note", past the 10-byte comment header.
    auto damaged = [&](std::function<void(Bytes&)> damage, bool compressed = false) {
        Td0Options o = compressed ? advanced : plain;
        o.damageBody = std::move(damage);
        return WriteTd0(*disk, o);
    };
    const std::size_t firstTrack = 10 + 4;  // the comment block: header and "note"
    struct Row {
        const char* name;
        Bytes bytes;
        std::string message;  // after "bad.td0"
    };
    // Altered directly, since withHeader would put a matching CRC back.
    Bytes badHeaderCrc = good;
    badHeaderCrc[11] ^= 1;
    // Cutting one byte removes just the end mark, so the reader looks for another track header.
    // The comment row keeps 12 + 10 + 2 bytes: both headers and "no". The track CRC row flips the
    // last byte of the 4-byte track header.
    const std::vector<Row> rows{
        {"cut in a track", Bytes(good.begin(), good.end() - 300),
         ": the Teledisk file ends inside the track of cylinder 39, head 1."},
        {"cut before the end mark", Bytes(good.begin(), good.end() - 1),
         ": the Teledisk file ends inside a track header."},
        {"advanced, cut", Bytes(goodAdvanced.begin(), goodAdvanced.end() - 200),
         ": the Teledisk file ends inside the track of cylinder 39, head 1."},
        {"header CRC", badHeaderCrc,
         " is not a Teledisk file: it does not begin with \"TD\" or \"td\" and a header whose "
         "CRC matches."},
        {"comment CRC", damaged([](Bytes& b) { b[12] ^= 0x20; }),
         ": the CRC of the Teledisk comment does not match: the file is damaged."},
        {"track CRC", damaged([&](Bytes& b) { b[firstTrack + 3] ^= 1; }),
         ": the CRC of the Teledisk track header of cylinder 0, head 0 does not match: the "
         "file is damaged."},
        {"comment longer than the file", Bytes(good.begin(), good.begin() + 12 + 10 + 2),
         ": the Teledisk file ends inside the comment."},
        {"data block that decodes short",
         damaged([&](Bytes& b) { b[firstTrack + 4 + 6 + 2] = 0; }),  // raw, of the wrong size
         ": the data of sector 1 of cylinder 0, head 0 does not decode to its size: the file "
         "is damaged."},
        {"LZW of Teledisk 1.x", withHeader(goodAdvanced, 4, 15),
         " is compressed with the LZW of Teledisk 1.x, which this program does not read; "
         "expand it with Teledisk first."},
        {"second file of a set", withHeader(good, 2, 1),
         " is part 2 of a Teledisk set of several files, which this program does not read."},
        {"FM disk", withHeader(good, 5, 0x80), " holds an FM disk, which no PC floppy is."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReadResult r = Td0Format().ReadBytes(row.bytes, "bad.td0");
        ASSERT_FALSE(r.disk);
        EXPECT_EQ(TextsOf(r.messages), std::vector<std::string>{"bad.td0" + row.message});
    }

    // A disk of no known medium.
    auto odd = DiskImage::Blank(Geometry{40, 2, 7, 512}, 250);
    ASSERT_TRUE(odd);
    const ReadResult r = Td0Format().ReadBytes(WriteTd0(*odd, {}), "odd.td0");
    ASSERT_FALSE(r.disk);
    EXPECT_EQ(r.messages.front().text,
              "odd.td0 holds a disk of 40 cylinders, 2 heads and 7 sectors a "
              "track, which is none of the " +
                  MediaSizeNamesText() + " media.");

    // Never written.
    EncodedImage encoded;
    std::string why;
    EXPECT_FALSE(Td0Format().Writes());
    // Encode must refuse by itself and fill in the reason, even for a caller that has not asked
    // Writes() first.
    EXPECT_FALSE(Td0Format().Encode(*disk, {}, encoded, why));
    EXPECT_NE(why.find("Teledisk files are read, never written"), std::string::npos);
}

}  // namespace
}  // namespace pelidor::formats
