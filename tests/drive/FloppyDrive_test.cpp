// What the program knows of a floppy drive beyond its sectors: which medium the geometry a
// system reports names, and which devices are drives whose geometry it steers.
#include <gtest/gtest.h>

#include <string>

#include "drive/DriveGeometryMedia.h"
#include "drive/FloppyController.h"
#include "drive/TestLoopDevice.h"
#include "support/Skips.h"
#include "support/TempDir.h"

namespace pelidor::platform {
namespace {

// The geometry's numbers name the medium; the media type only says it is a floppy of 512-byte
// sectors (DMF reports the 1.44MB type).
TEST(DriveGeometryMedia, TheGeometryNamesTheMedium) {
    using T = WindowsMediaType;
    struct Row {
        T type;
        std::int64_t cylinders;
        std::uint32_t heads, sectors, bytes;
        const char* option;  // nullptr: no medium
    };
    const Row rows[] = {
        {T::kF3_1Pt44_512, 80, 2, 18, 512, "1.44M"},
        {T::kF5_1Pt2_512, 80, 2, 15, 512, "1.2M"},
        {T::kF3_720_512, 80, 2, 9, 512, "720K"},
        {T::kF5_360_512, 40, 2, 9, 512, "360K"},
        {T::kF3_2Pt88_512, 80, 2, 36, 512, "2.88M"},
        {T::kF5_320_512, 40, 2, 8, 512, "320K"},
        {T::kF5_180_512, 40, 1, 9, 512, "180K"},
        {T::kF5_160_512, 40, 1, 8, 512, "160K"},
        {T::kF3_1Pt44_512, 80, 2, 21, 512, "1.68M"},
        {T::kF3_1Pt44_512, 82, 2, 21, 512, "1.72M"},
        {T::kF5_320_1024, 40, 2, 4, 1024, nullptr},
        {T::kF3_1Pt44_512, 80, 2, 18, 1024, nullptr},
        {T::kF3_20Pt8_512, 80, 2, 18, 512, nullptr},
        {T::kFixedMedia, 80, 2, 18, 512, nullptr},
        {T::kRemovableMedia, 80, 2, 18, 512, nullptr},
        {T::kUnknown, 80, 2, 18, 512, nullptr},
        {T::kF3_1Pt44_512, 80, 2, 19, 512, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.type));
        const MediaEntry* m =
            MediaOfDriveGeometry(static_cast<int>(r.type), r.cylinders, r.heads, r.sectors, r.bytes);
        EXPECT_EQ(m, r.option != nullptr ? MediaByOptionName(r.option) : nullptr);
    }
}

TEST(FloppyController, DriverGeometryOfEveryMediumNamesItAgain) {
    for (const MediaEntry& m : MediaTable) {
        const DriverGeometry g = DriverGeometryFor(m, m.OwnDrive);
        EXPECT_EQ(g.size, m.SectorCount);
        EXPECT_EQ(MediaOfDriverGeometry(g), &m);
    }
}

#ifndef _WIN32
// A virtual floppy and a loop device are no floppy drives: nothing is set on them, and they
// read every medium as stored.
TEST(FloppyController, FilesAndLoopDevicesAreNoFloppyDrives) {
    test::TempDir dir;
    const auto file = dir / "dmf.img";
    test::WriteAll(file, std::vector<std::uint8_t>(MediaByOptionName("1.68M")->Bytes(), 0));
    EXPECT_EQ(FloppyDriveAtPath(file.string()).attachment, FloppyAttachment::kNone);
    EXPECT_EQ(FloppyDriveAtPath("").attachment, FloppyAttachment::kNone);
    OsError error;
    EXPECT_EQ(OpenFloppyControllerAtPath(file.string(), &error), nullptr);
    EXPECT_EQ(error.kind, OsErrorKind::kNoDrive);

    test::LoopDevice loop(file);
    if (loop.path().empty()) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("a loop device needs root and losetup");
    }
    EXPECT_EQ(FloppyDriveAtPath(loop.path()).attachment, FloppyAttachment::kNone);
    EXPECT_EQ(OpenFloppyControllerAtPath(loop.path(), &error), nullptr);
}
#endif

}  // namespace
}  // namespace pelidor::platform
