// ImageDisk files: what we write, libdsk's dsktrans reads back byte for byte and the other way
// round, for every medium it knows; a hand-made file with every record type, an interleaved
// numbering map, the optional maps and a size table comes out in logical order with each
// sector's status; every sector status survives a write and a read; and damaged files are
// refused with a message that names what is wrong and where.
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"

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
using pelidor::test::ReadAll;
using pelidor::test::TempDir;
using pelidor::test::TextsOf;
using pelidor::test::WriteAll;

// Sector bytes that differ from sector to sector, every seventh sector of one byte value (the
// one-byte record).
Bytes Pattern(std::size_t bytes) {
    // One-value sectors are 3, 10, 17 and so on, each filled with its own number modulo 256. In
    // the others neighbouring bytes differ by 13, so a writer cannot store them as one byte, and
    // the added sector number makes a swapped pair of neighbours show up.
    Bytes b(bytes);
    for (std::size_t i = 0; i < b.size(); ++i) {
        const std::size_t sector = i / kSectorSize;
        b[i] = sector % 7 == 3 ? static_cast<std::uint8_t>(sector)
                               : static_cast<std::uint8_t>(i * 13 + sector);
    }
    return b;
}

TEST(ImdFormat, DsktransReadsWhatWeWriteAndWeReadWhatItWrites) {
    // The check comes before any file is made, so a machine without dsktrans skips the test
    // instead of failing it.
    if (!pelidor::test::HaveProgram("dsktrans")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("dsktrans (libdsk-utils)");
    }
    TempDir dir;
    // Counts the media that went through the full round. Without it the test would pass with
    // nothing compared if the format table matched no medium.
    int compared = 0;
    for (const MediaEntry& m : KnownMedia()) {
        const std::string format = test::DsktransFormat(m.DiskGeometry);
        if (format.empty()) {
            continue;
        }
        SCOPED_TRACE(m.MediaName);
        const Bytes sectors = Pattern(m.Bytes());
        // The disk gets a copy, since the original sectors are compared again in both directions
        // below.
        auto disk = DiskImage::FromSectors(m, Bytes(sectors));
        ASSERT_TRUE(disk);
        // Bare sectors have no place for a description, so only the last step of the round, our
        // own file read back, can check it.
        disk->SetDescription("Archive box 3\r\nDisk 2 of 5");

        // Ours -> dsktrans -> bare sectors.
        const fs::path ours = dir / "ours.imd";
        const fs::path judged = dir / "judged.img";
        ASSERT_TRUE(ImdFormat().Write(*disk, ours, {}).ok);
        ASSERT_EQ(pelidor::test::RunCommand(test::DsktransCommand("-itype imd -otype raw -format " +
                                                                  format + " " + ours.string() +
                                                                  " " + judged.string())),
                  0);
        EXPECT_EQ(ReadAll(judged), sectors);

        // Bare sectors -> dsktrans -> ours.
        const fs::path raw = dir / "in.img";
        const fs::path theirs = dir / "theirs.imd";
        WriteAll(raw, sectors);
        // The folder is shared by all rounds, so this file may still hold the previous medium's
        // image. Removing it keeps an old result from being read as this round's.
        fs::remove(theirs);
        ASSERT_EQ(pelidor::test::RunCommand(test::DsktransCommand("-itype raw -otype imd -format " +
                                                                  format + " " + raw.string() +
                                                                  " " + theirs.string())),
                  0);
        const ReadResult r = ReadImageFile(theirs, nullptr);
        // The message is built only when the check fails, and front() of an empty list would be
        // undefined, hence the test for empty first.
        ASSERT_TRUE(r.disk) << (r.messages.empty() ? "" : r.messages.front().text);
        EXPECT_EQ(r.disk->DiskGeometry(), m.DiskGeometry);
        EXPECT_TRUE(std::ranges::equal(r.disk->Bytes(), sectors));
        EXPECT_TRUE(r.disk->AllGood());

        // And ours reads back whole, description included.
        const ReadResult back = ReadImageFile(ours, nullptr);
        ASSERT_TRUE(back.disk);
        EXPECT_EQ(*back.disk, *disk);
        ++compared;
    }
    EXPECT_GE(compared, 4);
}

// One track record of a hand-made IMD file.
struct Track {
    // An MFM mode; the damaged-file rows below patch this byte to get the FM and unknown-mode
    // refusals.
    std::uint8_t mode = 5;
    std::uint8_t cylinder = 0;
    // The low bits hold the head number; 0x80 announces a cylinder map and 0x40 a head map after
    // the sector IDs.
    std::uint8_t head = 0;  // with the map flags
    Bytes ids;
    Bytes cylinderMap;
    Bytes headMap;
    // The sector size is 128 shifted left by the code, so 2 means 512 bytes and 1 means 256. The
    // value 0xFF means a size table follows instead.
    std::uint8_t sizeCode = 2;
    std::vector<std::uint16_t> sizes;  // for sizeCode 0xFF
    std::vector<Bytes> records;        // type byte and data, one per sector
};

// Lays the parts out in the order the format has them: text header, 0x1A, then for each track five
// header bytes, IDs, optional maps, optional size table and the records. Nothing is checked here,
// so a caller must keep the map flags and the vectors in step. The fixed header line is 31 bytes,
// so with an empty comment the first track starts at offset 32.
Bytes ImdFile(const std::string& comment, const std::vector<Track>& tracks) {
    const std::string head = "IMD 1.18: 01/02/2003 04:05:06\r\n" + comment;
    Bytes out(head.begin(), head.end());
    out.push_back(0x1A);
    for (const Track& t : tracks) {
        // The sector count is taken from the IDs, so a file with a false count has to be patched
        // after it is built.
        out.insert(out.end(), {t.mode, t.cylinder, t.head, static_cast<std::uint8_t>(t.ids.size()),
                               t.sizeCode});
        out.insert(out.end(), t.ids.begin(), t.ids.end());
        out.insert(out.end(), t.cylinderMap.begin(), t.cylinderMap.end());
        out.insert(out.end(), t.headMap.begin(), t.headMap.end());
        for (const std::uint16_t s : t.sizes) {
            // Low byte first: 512 goes out as 00 02.
            out.push_back(static_cast<std::uint8_t>(s & 0xFF));
            out.push_back(static_cast<std::uint8_t>(s >> 8));
        }
        for (const Bytes& r : t.records) {
            out.insert(out.end(), r.begin(), r.end());
        }
    }
    return out;
}

Bytes Record(std::uint8_t type, std::uint8_t fill) {
    // Type 0 stands for a sector without data, so the type byte is the whole record and `fill` is
    // not used.
    if (type == 0) {
        return {0};
    }
    // Even types store one byte that the reader repeats over the sector; odd types carry all 512
    // bytes.
    if (type % 2 == 0) {
        return {type, fill};
    }
    Bytes r(1 + kSectorSize, fill);
    r[0] = type;
    // XOR with a nonzero value always differs from `fill`. It changes the sector's first byte,
    // which is why the tests compare the last one.
    r[1] = static_cast<std::uint8_t>(fill ^ 0x5A);  // not one byte value throughout
    return r;
}

// A 360 KB disk: 40 cylinders, 2 heads, 9 sectors a track, each track interleaved 2:1; the
// sector with ID s on track t is filled with t * 16 + s, and is of record type `types[s - 1]`
// on track 0, Good (1 or 2) elsewhere.
std::vector<Track> InterleavedTracks(const std::array<std::uint8_t, 9>& types) {
    std::vector<Track> tracks;
    // The order of the records on the track: consecutive IDs lie two places apart, so a reader
    // that ignores the IDs puts sector 6 second.
    const Bytes order{1, 6, 2, 7, 3, 8, 4, 9, 5};
    for (std::uint8_t c = 0; c < 40; ++c) {
        for (std::uint8_t h = 0; h < 2; ++h) {
            Track t;
            t.cylinder = c;
            t.head = h;
            t.ids = order;
            // Tracks count head by head within a cylinder, 0 to 79, the same order as the logical
            // sectors. The fill value wraps at 256: track 79, ID 9 gives 1273, stored as 249.
            const auto track = static_cast<std::uint8_t>(c * 2 + h);
            for (const std::uint8_t id : order) {
                const std::uint8_t type = track == 0 ? types[id - 1] : (id % 2 ? 1 : 2);
                t.records.push_back(Record(type, static_cast<std::uint8_t>(track * 16 + id)));
            }
            tracks.push_back(t);
        }
    }
    // Track 1 carries both maps and a size table, all saying what the plain form says.
    Track& withMaps = tracks[1];
    // OR keeps the head number: 1 becomes 0xC1. Both flags are needed, or the reader would take
    // the map bytes that follow for something else.
    withMaps.head |= 0xC0;
    withMaps.cylinderMap.assign(9, 0);
    withMaps.headMap.assign(9, 1);
    withMaps.sizeCode = 0xFF;
    withMaps.sizes.assign(9, 512);
    return tracks;
}

TEST(ImdFormat, PutsSectorsInIdOrderWithEachRecordTypesStatus) {
    // Sector ID s of track 0 gets record type s - 1, so every type from 0 to 8 occurs once and
    // `expected` below can be indexed the same way.
    const std::array<std::uint8_t, 9> types{0, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes file = ImdFile("Line one\r\nLine two", InterleavedTracks(types));
    const ReadResult r = ImdFormat().ReadBytes(file, "hand.imd");
    ASSERT_TRUE(r.disk) << r.messages.front().text;
    const DiskImage& disk = *r.disk;
    ASSERT_NE(disk.Medium(), nullptr);
    EXPECT_EQ(disk.Medium()->DiskGeometry, (Geometry{40, 2, 9, 512}));
    EXPECT_EQ(disk.Description(), std::optional<std::string>("Line one\r\nLine two"));
    const SectorState expected[9] = {
        SectorState::Unreadable, SectorState::Good,      SectorState::Good,
        SectorState::Deleted,    SectorState::Deleted,   SectorState::DataError,
        SectorState::DataError,  SectorState::DataError, SectorState::DataError};
    for (std::uint32_t lba = 0; lba < disk.SectorCount(); ++lba) {
        // For example, lba 10 is track 1, ID 2, so its last byte must be 1 * 16 + 2 = 18, although
        // that sector is third in the file.
        const std::uint32_t track = lba / 9;
        const std::uint32_t id = lba % 9 + 1;
        SCOPED_TRACE("lba " + std::to_string(lba));
        const auto sector = disk.Sector(lba);
        if (track == 0) {
            ASSERT_EQ(disk.Status(lba), expected[id - 1]);
        } else {
            ASSERT_EQ(disk.Status(lba), SectorState::Good);
        }
        // A type 0 record brings no bytes, so the reader must leave the sector zero, not fill it
        // with a neighbour's data.
        if (disk.Status(lba) == SectorState::Unreadable) {
            EXPECT_EQ(sector[0], 0);
            EXPECT_EQ(sector[511], 0);
        } else {
            const std::uint8_t fill = static_cast<std::uint8_t>(track * 16 + id);
            EXPECT_EQ(sector[511], fill);
        }
    }
}

TEST(ImdFormat, EveryStatusAndTheDescriptionSurviveAWriteAndARead) {
    const MediaEntry& m = DefaultMedia();
    auto disk = DiskImage::FromSectors(m, Pattern(m.Bytes()));
    ASSERT_TRUE(disk);
    const std::pair<std::uint32_t, SectorState> marks[] = {
        {0, SectorState::Deleted},       {3, SectorState::Unreadable},
        {17, SectorState::DataError},    {18, SectorState::DataError},  // one byte value
        {2879, SectorState::Unreadable},
    };
    for (const auto& [lba, status] : marks) {
        disk->SetStatus(lba, status);
        // An unreadable sector is written without data and comes back as zeros. Pattern bytes left
        // here would be lost and the final comparison would fail.
        if (status == SectorState::Unreadable) {
            std::ranges::fill(disk->Sector(lba), 0);
        }
    }
    // Sector 17 already has one value throughout, because 17 % 7 is 3; sector 18 does not, so it
    // is filled by hand after the marks are set.
    std::ranges::fill(disk->Sector(18), 0xE5);
    // A byte above 0x7F that is not valid UTF-8, and a line end at the very end: both must come
    // back unchanged.
    disk->SetDescription("Caf\xE9\r\n");
    EncodedImage encoded;
    std::string why;
    ASSERT_TRUE(ImdFormat().Encode(*disk, {}, encoded, why)) << why;
    Bytes bytes;
    // The encoder hands out the file in pieces; joined in order they are the bytes a reader gets.
    for (const auto& part : encoded.parts) bytes.insert(bytes.end(), part.begin(), part.end());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "IMD 1.18: ");
    const ReadResult r = ImdFormat().ReadBytes(bytes, "marks.imd");
    ASSERT_TRUE(r.disk) << r.messages.front().text;
    EXPECT_EQ(*r.disk, *disk);

    // A description holding the comment's end mark cannot be written.
    disk->SetDescription(std::string("a\x1A") + "b");
    EncodedImage refused;
    EXPECT_FALSE(ImdFormat().Encode(*disk, {}, refused, why));
    EXPECT_EQ(why,
              "An ImageDisk comment cannot hold the character 0x1A, which the description "
              "does.");
}

// Damaged and foreign files: each row changes a good hand-made file and gives the message.
TEST(ImdFormat, RefusesDamagedFilesSayingWhatAndWhere) {
    const std::array<std::uint8_t, 9> good{1, 1, 1, 1, 1, 1, 1, 1, 1};
    const Bytes whole = ImdFile("", InterleavedTracks(good));
    const std::size_t firstTrack = 32;  // header line and 0x1A
    struct Row {
        const char* name;
        Bytes bytes;
        std::string message;  // after "bad.imd"
    };
    // Each call patches a fresh copy, so rows do not affect each other. Offsets from the first
    // track are 0 for the mode, 3 for the sector count and 4 for the size code; nine IDs follow,
    // so the first record's type byte is at 5 + 9.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        Bytes b = whole;
        b[at] = value;
        return b;
    };
    std::vector<Row> rows{
        {"cut inside the last record", Bytes(whole.begin(), whole.end() - 1),
         ": the IMD file ends inside the track of cylinder 39, head 1."},
        {"cut inside a track header", Bytes(whole.begin(), whole.begin() + firstTrack + 3),
         ": the IMD file ends inside a track header."},
        {"unknown mode", changed(firstTrack, 9),
         ": the track of cylinder 0, head 0 has the unknown IMD mode 9."},
        {"FM track", changed(firstTrack, 2),
         ": the track of cylinder 0, head 0 is recorded in FM, which no PC floppy uses."},
        {"size code past 6", changed(firstTrack + 4, 7),
         ": the track of cylinder 0, head 0 has the unknown sector size code 7."},
        {"unknown record type", changed(firstTrack + 5 + 9, 9),
         ": sector 1 of cylinder 0, head 0 has the unknown IMD record type 9."},
        {"256-byte sectors", ImdFile("", {Track{5, 0, 0, {1}, {}, {}, 1, {}, {{2, 0}}}}),
         ": sector 1 of cylinder 0, head 0 (256 bytes) is none of a PC floppy's: only 512-byte "
         "sectors on heads 0 and 1, numbered from 1, are read."},
        {"no known geometry",
         ImdFile("", {Track{5,
                            0,
                            0,
                            {1, 2, 3, 4, 5, 6, 7},
                            {},
                            {},
                            2,
                            {},
                            std::vector<Bytes>(7, Bytes{2, 0})}}),
         " holds a disk of 1 cylinders, 1 heads and 7 sectors a track, which is none of the " +
             MediaSizeNamesText() + " media."},
        {"no tracks", ImdFile("only a comment", {}), " holds no sectors."},
    };
    Bytes small =
        ImdFile("", {Track{5, 0, 0, {1, 2, 3}, {}, {}, 2, {}, std::vector<Bytes>(3, Bytes{2, 0})}});
    // Three IDs and three two-byte records remain after the header, far fewer than 200 sectors
    // need, so the reader must check the count against the file's end before using it.
    small[firstTrack + 3] = 200;
    rows.push_back({"sector count past the file", small,
                    ": the IMD file ends inside the track of cylinder 0, head 0."});
    // Keeps the 31 bytes of the header line and drops the 0x1A and all tracks.
    Bytes noEnd(whole.begin(), whole.begin() + firstTrack - 1);
    rows.push_back({"comment without end", noEnd,
                    ": the comment of the IMD file does not end (no byte 0x1A)."});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReadResult r = ImdFormat().ReadBytes(row.bytes, "bad.imd");
        ASSERT_FALSE(r.disk);
        // Comparing the whole list also demands that there is exactly one message, without
        // follow-up errors.
        EXPECT_EQ(TextsOf(r.messages), std::vector<std::string>{"bad.imd" + row.message});
    }
    // The unchanged file must be read, or the refusals above could come from the base file and not
    // from each row's change.
    EXPECT_TRUE(ImdFormat().ReadBytes(whole, "good.imd").disk);
}

}  // namespace
}  // namespace pelidor::formats
