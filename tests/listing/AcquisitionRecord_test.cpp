// The acquisition record read back as the catalogue reads it: what a record was written with
// comes back, whatever its texts hold; a document that is not a record is refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/DiskImage.h"
#include "listing/AcquisitionRecord.h"
#include "drive/SimulatedDisk.h"

namespace pelidor {
namespace {

TEST(AcquisitionRecordReadBack, GivesBackWhatWasWritten) {
    const MediaEntry& media = MediaTable[0];
    std::vector<std::uint8_t> sectors = platform::FormattedFloppyImage(media);
    const formats::DiskImage disk = *formats::DiskImage::FromSectors(media, std::move(sectors));
    const std::vector<std::string> notes = {
        "Box 7",
        "<note> & </note> 'quoted' \"twice\"",
        "Cyrillic \xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0, two\nlines",
        "",
    };
    for (const std::string& note : notes) {
        SCOPED_TRACE(note);
        AcquisitionRecord record;
        record.command = "rescue";
        record.image = "/archive/<box 7>/disk & co.pld";
        record.startTime = "2026-12-18T03:41:18Z";
        record.endTime = "2026-12-18T03:44:02Z";
        record.drive = "A:";
        record.device = "/dev/fd0";
        record.medium = media.MediaName;
        record.sectorCount = media.SectorCount;
        record.outcome = "0 unreadable";
        record.note = note;
        const std::string document = DfxmlOfDisk(disk, "1.2.3", StandardDigester(), &record);
        std::string why;
        const auto read = ReadAcquisitionRecord(document, why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(read->program, "pelidor");
        EXPECT_EQ(read->version, "1.2.3");
        const AcquisitionRecord& a = read->acquisition;
        EXPECT_EQ(a.command, record.command);
        EXPECT_EQ(a.image, record.image);
        EXPECT_EQ(a.startTime, record.startTime);
        EXPECT_EQ(a.endTime, record.endTime);
        EXPECT_EQ(a.drive, record.drive);
        EXPECT_EQ(a.device, record.device);
        EXPECT_EQ(a.medium, record.medium);
        EXPECT_EQ(a.sectorCount, record.sectorCount);
        EXPECT_EQ(a.outcome, record.outcome);
        EXPECT_EQ(a.note, record.note);
    }
    // Without a note, none is read.
    AcquisitionRecord record;
    record.command = "save";
    std::string why;
    const auto read =
        ReadAcquisitionRecord(DfxmlOfDisk(disk, "1.2.3", StandardDigester(), &record), why);
    ASSERT_TRUE(read) << why;
    EXPECT_FALSE(read->acquisition.note.has_value());
}

TEST(AcquisitionRecordReadBack, RefusesWhatIsNotARecord) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "it is not a DFXML document"},
        {"<html><acquisition></acquisition></html>", "it is not a DFXML document"},
        {"<dfxml><volume></volume></dfxml>", "it holds no acquisition"},
        {"<dfxml><acquisition><note>a &bogus; b</note></acquisition></dfxml>",
         "it holds a broken character reference"},
        {"<dfxml><acquisition><note>&#xD800;</note></acquisition></dfxml>",
         "it holds a broken character reference"},
        {"<dfxml><acquisition><note>&#99999999999;</note></acquisition></dfxml>",
         "it holds a broken character reference"},
        {"<dfxml><acquisition><note>cut &amp", "it holds no acquisition"},
    };
    for (const auto& [document, reason] : cases) {
        SCOPED_TRACE(document);
        std::string why;
        EXPECT_FALSE(ReadAcquisitionRecord(document, why));
        EXPECT_EQ(why, reason);
    }
    // Character references by number come back as the characters they name.
    std::string why;
    const auto read = ReadAcquisitionRecord(
        "<dfxml><acquisition><note>&#65;&#x3b1;&#x1F4BE;</note></acquisition></dfxml>", why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->acquisition.note, "A\xCE\xB1\xF0\x9F\x92\xBE");
}

}  // namespace
}  // namespace pelidor
