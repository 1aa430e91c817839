// Floppy drives that read a disk only under a geometry set for it: a drive on the floppy
// controller (the recording fake over the simulated disk, which reads under its driver's
// geometry as a real drive does) and a USB floppy drive. Judged by what reaches the disk and
// the image, and by the driver calls made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <cstring>

#include "drive/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "engine/DriveFit.h"
#include "engine/FormatDisk.h"
#include "engine/MediaDetection.h"
#include "engine/TransferEngines.h"

namespace pelidor {
namespace {

using platform::FloppyAttachment;
using platform::SimulatedCall;
using platform::SimulatedPlatform;
using test::ScriptedPort;

const MediaEntry& Medium(const char* option) { return *MediaByOptionName(option); }

// A formatted disk of `media` whose every data sector holds its own number, so that a sector
// read from the wrong place shows.
std::vector<std::uint8_t> NumberedDisk(const MediaEntry& media) {
    auto bytes = platform::FormattedFloppyImage(media);
    for (std::uint32_t s = media.Fat.SystemAreaSectors(); s < media.SectorCount; ++s) {
        std::memcpy(bytes.data() + std::size_t{s} * 512, &s, sizeof s);
    }
    return bytes;
}

std::vector<std::string> CallsOf(const SimulatedPlatform& sim, SimulatedCall::Op op) {
    std::vector<std::string> out;
    for (const SimulatedCall& c : sim.CallsOf(op)) {
        out.push_back(c.detail);
    }
    return out;
}

// A disk of another geometry than the one the driver found by itself is read whole once the
// driver is set to the medium its boot sector names; the geometry is set once and the
// driver's buffers dropped after it.
TEST(DriveFit, ControllerDriveReadsEveryMediumOfItsKindWhole) {
    struct Case {
        DriveKind drive;
        const char* medium;
        const char* geometrySet;  // "" when the driver's own finds it
    };
    const Case cases[] = {
        {DriveKind::k35HD, "1.68M", "3360:21/2/80 stretch=0 rate=0 gap=28 fmt_gap=12"},
        {DriveKind::k35HD, "1.72M", "3444:21/2/82 stretch=0 rate=0 gap=37 fmt_gap=12"},
        {DriveKind::k35ED, "2.88M", ""},
        {DriveKind::k35ED, "1.68M", "3360:21/2/80 stretch=0 rate=0 gap=28 fmt_gap=12"},
        {DriveKind::k35HD, "1.44M", ""},
        {DriveKind::k35HD, "720K", ""},
        // 40-track media in an 80-track drive that turns at 360 rpm: double stepped, 300 kbit/s.
        {DriveKind::k525HD, "160K", "320:8/1/40 stretch=1 rate=1 gap=35 fmt_gap=80"},
        {DriveKind::k525HD, "180K", "360:9/1/40 stretch=1 rate=1 gap=35 fmt_gap=80"},
        {DriveKind::k525HD, "320K", "640:8/2/40 stretch=1 rate=1 gap=35 fmt_gap=80"},
        {DriveKind::k525HD, "360K", ""},
    };
    for (const Case& c : cases) {
        const MediaEntry& media = Medium(c.medium);
        SCOPED_TRACE(std::string(c.medium) + " in a " + DriveKindText(c.drive) + " drive");
        SimulatedPlatform sim;
        sim.Disk(0).SetFloppyDrive({FloppyAttachment::kController, c.drive});
        const auto disk = NumberedDisk(media);
        sim.Disk(0).Insert(disk);

        TransferState state;
        ScriptedPort port;
        ASSERT_TRUE(DetectMedia(state, port, {sim, 0})) << ::testing::PrintToString(port.Boxes());
        EXPECT_EQ(state.DetectedMedia.MediaCode, media.MediaCode);
        const auto set = CallsOf(sim, SimulatedCall::kSetGeometry);
        if (*c.geometrySet == '\0') {
            EXPECT_TRUE(set.empty());
            EXPECT_TRUE(sim.CallsOf(SimulatedCall::kFlush).empty());
        } else {
            EXPECT_EQ(set, std::vector<std::string>{c.geometrySet});
            ASSERT_EQ(sim.CallsOf(SimulatedCall::kFlush).size(), 1u);
            const auto at = [&](SimulatedCall::Op op) {
                return std::find_if(sim.calls.begin(), sim.calls.end(),
                                    [op](const SimulatedCall& k) { return k.op == op; });
            };
            EXPECT_LT(at(SimulatedCall::kSetGeometry), at(SimulatedCall::kFlush));
        }

        test::TempDir dir;
        const auto image = (dir / "disk.pld").string();
        ASSERT_EQ(SaveDisk(state, port, {sim, 0}, state.DetectedMedia, image, "").outcome,
                  TransferResult::Outcome::Done);
        EXPECT_TRUE(state.BadSectors.empty());
        // The image: the 22-byte header, then every sector of the disk as it is stored.
        const auto saved = test::ReadAll(image);
        ASSERT_GE(saved.size(), 22 + disk.size());
        EXPECT_TRUE(std::equal(disk.begin(), disk.end(), saved.begin() + 22));
        // Detecting again finds the driver set already: nothing more is set.
        ASSERT_TRUE(DetectMedia(state, port, {sim, 0}));
        EXPECT_EQ(CallsOf(sim, SimulatedCall::kSetGeometry).size(), set.size());
    }
}

// A USB floppy drive that cannot read the disk's medium says so at once, and nothing is read
// past the boot sector; one of a capacity it knows is read as any drive. (Disks of another
// data rate, 2.88MB and the 5.25-inch ones, do not even give it their boot sector; a --media
// naming them is refused by FitDriveToMedium, below.)
TEST(DriveFit, UsbDriveRefusesMediaItCannotReadEarly) {
    for (const char* option : {"1.68M", "1.72M", "1.44M", "720K"}) {
        SCOPED_TRACE(option);
        const MediaEntry& media = Medium(option);
        SimulatedPlatform sim;
        sim.Disk(0).SetFloppyDrive({FloppyAttachment::kUsb, DriveKind::k35HD});
        sim.Disk(0).Insert(NumberedDisk(media));
        TransferState state;
        ScriptedPort port;
        const bool readable = platform::UsbFloppyReads(media);
        EXPECT_EQ(DetectMedia(state, port, {sim, 0}), readable);
        EXPECT_EQ(FitDriveToMedium({sim, 0}, media).has_value(), !readable);
        if (readable) {
            EXPECT_TRUE(port.Boxes().empty());
            continue;
        }
        ASSERT_EQ(port.Boxes().size(), 1u);
        const std::string text = port.Boxes()[0];
        EXPECT_NE(text.find("This USB floppy drive cannot read " + MediumDiskText(media) +
                            " disks"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("1.44 MB, 1.2 MB and 720 KB disks"), std::string::npos) << text;
        EXPECT_TRUE(sim.CallsOf(SimulatedCall::kSetGeometry).empty());
        EXPECT_EQ(ProbeDrive({sim, 0}).reason, *FitDriveToMedium({sim, 0}, media));
        // Nor is the drive's 1.44MB capacity suggested in its place.
        EXPECT_FALSE(SuggestMedium({sim, 0}).bootSectorCannotSay);
    }
}

TEST(DriveFit, UsbDriveRefusesANamedMediumItCannotRead) {
    SimulatedPlatform sim;
    sim.Disk(0).SetFloppyDrive({FloppyAttachment::kUsb, DriveKind::k35HD});
    sim.Disk(0).InsertFormatted(Medium("1.44M"));
    for (const MediaEntry& m : MediaTable) {
        SCOPED_TRACE(m.MediaName);
        const auto refusal = FitDriveToMedium({sim, 0}, m);
        const bool usbSize = m.SizeName == std::string("1.44MB") ||
                             m.SizeName == std::string("1.2MB") ||
                             m.SizeName == std::string("720KB");
        EXPECT_EQ(refusal.has_value(), !usbSize);
    }
    EXPECT_TRUE(sim.CallsOf(SimulatedCall::kSetGeometry).empty());
}

TEST(DriveFit, NamesMediaAsDisks) {
    EXPECT_EQ(MediumDiskText(Medium("1.68M")), "1.68 MB DMF");
    EXPECT_EQ(MediumDiskText(Medium("1.72M")), "1.72 MB DMF");
    EXPECT_EQ(MediumDiskText(Medium("2.88M")), "2.88 MB");
    EXPECT_EQ(MediumDiskText(Medium("160K")), "160 KB");
}

// A full format on a controller drive sets the medium's geometry, lays down every track
// (DMF's with the interleave 2 its format gap gives) and then writes the file system; a
// quick one writes only the file system.
TEST(DriveFit, FullFormatLaysDownTheMediumsTracksFirst) {
    for (const char* option : {"1.68M", "1.44M", "2.88M", "180K"}) {
        SCOPED_TRACE(option);
        const MediaEntry& media = Medium(option);
        const DriveKind kind = media.OwnDrive == DriveKind::k525DD ? DriveKind::k525HD
                                                                   : DriveKind::k35ED;
        SimulatedPlatform sim;
        sim.Disk(0).SetFloppyDrive({FloppyAttachment::kController, kind});
        sim.Disk(0).InsertFormatted(kind == DriveKind::k525HD ? Medium("1.2M") : Medium("1.44M"));
        TransferState state;
        ScriptedPort port;
        ASSERT_TRUE(FormatDisk(state, port, {sim, 0}, FormatRequest{&media, "", false, 7}))
            << ::testing::PrintToString(port.Boxes());
        const auto tracks = CallsOf(sim, SimulatedCall::kFormatTrack);
        const Geometry& g = media.DiskGeometry;
        ASSERT_EQ(tracks.size(), std::size_t{g.cylinders} * g.heads);
        const std::string interleave = media.Controller.interleave == 2 ? "2" : "1";
        EXPECT_EQ(tracks.front(), "cylinder=0 head=0 interleave=" + interleave);
        EXPECT_EQ(tracks.back(), "cylinder=" + std::to_string(g.cylinders - 1) + " head=" +
                                     std::to_string(g.heads - 1) + " interleave=" + interleave);
        ASSERT_EQ(sim.CallsOf(SimulatedCall::kFormatBegin).size(), 1u);
        ASSERT_EQ(sim.CallsOf(SimulatedCall::kFormatEnd).size(), 1u);
        // The file system is written only after the last track, with nothing else holding the
        // drive while the tracks are formatted.
        const auto end = std::find_if(sim.calls.begin(), sim.calls.end(), [](const auto& c) {
            return c.op == SimulatedCall::kFormatEnd;
        });
        const auto firstWrite = std::find_if(sim.calls.begin(), sim.calls.end(), [](const auto& c) {
            return c.op == SimulatedCall::kWrite;
        });
        EXPECT_LT(end, firstWrite);
        EXPECT_EQ(sim.Disk(0).Bytes().size(), media.Bytes());
        DiskEvidence evidence = ReadDiskEvidence(platform::Drive{sim, 0});
        EXPECT_EQ(MediaOfDisk(evidence), &media);

        // Quick: the file system alone.
        sim.calls.clear();
        ASSERT_TRUE(FormatDisk(state, port, {sim, 0}, FormatRequest{&media, "", true, 7}));
        EXPECT_TRUE(sim.CallsOf(SimulatedCall::kFormatTrack).empty());
    }
}

TEST(DriveFit, FormatRefusesWhatTheDriveCannotTakeBeforeWriting) {
    struct Case {
        FloppyAttachment attachment;
        DriveKind kind;
        const char* medium;
        const char* says;
    };
    const Case cases[] = {
        {FloppyAttachment::kController, DriveKind::k35HD, "2.88M",
         "Drive A: (simulated drive A:) is a 3.5-inch 1.44MB drive: it cannot read or write "
         "2.88 MB disks."},
        {FloppyAttachment::kController, DriveKind::k35HD, "360K",
         "Drive A: (simulated drive A:) is a 3.5-inch 1.44MB drive: it cannot read or write "
         "360 KB disks."},
        {FloppyAttachment::kController, DriveKind::k525HD, "720K",
         "Drive A: (simulated drive A:) is a 5.25-inch 1.2MB drive: it cannot read or write "
         "720 KB disks."},
        {FloppyAttachment::kUsb, DriveKind::k35HD, "1.68M",
         "This USB floppy drive cannot read 1.68 MB DMF disks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        SimulatedPlatform sim;
        sim.Disk(0).SetFloppyDrive({c.attachment, c.kind});
        sim.Disk(0).InsertFormatted(Medium("1.44M"));
        const auto before = sim.Disk(0).Bytes();
        TransferState state;
        ScriptedPort port;
        EXPECT_FALSE(FormatDisk(state, port, {sim, 0},
                                FormatRequest{&Medium(c.medium), "", false, 7}));
        ASSERT_EQ(port.Boxes().size(), 1u);
        EXPECT_EQ(port.Boxes()[0].rfind(c.says, 0), 0u) << port.Boxes()[0];
        EXPECT_EQ(sim.Disk(0).Bytes(), before);
        EXPECT_TRUE(sim.CallsOf(SimulatedCall::kWrite).empty());
        EXPECT_TRUE(sim.CallsOf(SimulatedCall::kSetGeometry).empty());
    }
}

TEST(DriveFit, WriteProtectedDiskStopsTheTrackFormatAndIsSaidSo) {
    SimulatedPlatform sim;
    sim.Disk(0).SetFloppyDrive({FloppyAttachment::kController, DriveKind::k35HD});
    sim.Disk(0).InsertFormatted(Medium("1.44M"));
    sim.Disk(0).SetWriteProtected(true);
    const auto before = sim.Disk(0).Bytes();
    TransferState state;
    ScriptedPort port;
    EXPECT_FALSE(FormatDisk(state, port, {sim, 0}, FormatRequest{&Medium("1.68M"), "", false, 7}));
    EXPECT_EQ(port.Boxes(), std::vector<std::string>{kFormatWriteProtectedMessage});
    EXPECT_EQ(sim.Disk(0).Bytes(), before);
}

}  // namespace
}  // namespace pelidor
