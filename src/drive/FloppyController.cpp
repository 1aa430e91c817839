/*
 * Converts between rows of the media table and the geometry the floppy driver works with, and
 * finds a drive's kind and controller from its number. Both Platform defaults go through the
 * virtual DriveDevicePath, so a platform that only remaps a drive also changes which device is
 * asked.
 */
#include "drive/FloppyController.h"

namespace pelidor::platform {

DriverGeometry DriverGeometryFor(const MediaEntry& media, DriveKind drive) {
    const ControllerFormat format = ControllerFormatIn(media, drive);
    const Geometry& g = media.DiskGeometry;
    DriverGeometry d;
    d.size = g.Sectors();
    d.sectors = g.sectorsPerTrack;
    d.heads = g.heads;
    d.tracks = g.cylinders;
    d.stretch = format.stretch;
    d.gap = format.gap;
    d.rate = format.rate;
    d.spec1 = format.spec1;
    d.fmtGap = format.fmtGap;
    return d;
}

const MediaEntry* MediaOfDriverGeometry(const DriverGeometry& geometry) {
    for (const MediaEntry& m : KnownMedia()) {
        const Geometry& g = m.DiskGeometry;
        // Only the disk's shape can identify it: stretch, rate and the gaps come from
        // ControllerFormatIn, which also depends on the drive.
        if (g.sectorsPerTrack == geometry.sectors && g.heads == geometry.heads &&
            g.cylinders == geometry.tracks) {
            return &m;
        }
    }
    return nullptr;
}

bool UsbFloppyReads(const MediaEntry& media) {
    // The capacities a UFI drive's READ FORMAT CAPACITIES lists: 80 cylinders, two sides, 9,
    // 15 or 18 sectors a track.
    const Geometry& g = media.DiskGeometry;
    // 80/2/18 passes; 80/2/21 fails on the sector count.
    return g.cylinders == 80 && g.heads == 2 &&
           (g.sectorsPerTrack == 9 || g.sectorsPerTrack == 15 || g.sectorsPerTrack == 18);
}

FloppyDriveInfo Platform::FloppyDrive(int drive) {
    return FloppyDriveAtPath(DriveDevicePath(drive));
}

std::unique_ptr<FloppyController> Platform::OpenFloppyController(int drive, OsError* error) {
    return OpenFloppyControllerAtPath(DriveDevicePath(drive), error);
}

}  // namespace pelidor::platform
