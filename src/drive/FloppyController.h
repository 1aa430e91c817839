// A floppy drive on the PC's floppy controller, as far as the program steers it beyond reading
// and writing sectors: the geometry the system's driver reads the disk with, and the low-level
// format of a track. On Linux this is /dev/fd0's driver (LinuxFloppyController, PosixPlatform);
// tests use a recording fake (SimulatedDisk.h). Which geometry to set and when is decided
// above it (engine/DriveFit); an implementation only makes the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Media.h"
#include "drive/Platform.h"

namespace pelidor::platform {

// The driver's geometry of a disk: sectors, heads and tracks, and the controller's parameters
// (the fields of Linux's struct floppy_struct but its name).
struct DriverGeometry {
    std::uint32_t size = 0;  // sectors of the whole disk
    std::uint32_t sectors = 0;
    std::uint32_t heads = 0;
    std::uint32_t tracks = 0;
    std::uint32_t stretch = 0;
    std::uint8_t gap = 0;
    std::uint8_t rate = 0;
    std::uint8_t spec1 = 0;
    std::uint8_t fmtGap = 0;

    bool operator==(const DriverGeometry&) const = default;
};

// The geometry that reads `media` in a drive of kind `drive`: the row's geometry with its
// controller parameters (ControllerFormatIn).
DriverGeometry DriverGeometryFor(const MediaEntry& media, DriveKind drive);
// The medium whose sectors, heads and tracks `geometry` has (the rest is not compared);
// nullptr when none.
const MediaEntry* MediaOfDriverGeometry(const DriverGeometry& geometry);

class FloppyController {
public:
    virtual ~FloppyController() = default;
    // The kind of drive (the drive's CMOS type as the driver holds it).
    virtual DriveKind Kind() = 0;
    // The geometry the driver reads the disk with now (FDGETPRM); nullopt with `error`.
    virtual std::optional<DriverGeometry> Geometry(OsError* error) = 0;
    // Makes `geometry` the one the driver reads this disk with, until the disk is changed
    // (FDSETPRM).
    virtual bool SetGeometry(const DriverGeometry& geometry, OsError* error) = 0;
    // Drops every sector the driver and the system hold of the disk (FDFLUSH), so that the
    // next read asks the disk under the geometry now set.
    virtual bool Flush(OsError* error) = 0;
    // A low-level format under the geometry set: BeginFormat, FormatTrack for every cylinder
    // and head, EndFormat (FDFMTBEG, FDFMTTRK, FDFMTEND). The driver lays out each track's
    // sector headers itself (FormattedTrackOrder says how).
    virtual bool BeginFormat(OsError* error) = 0;
    virtual bool FormatTrack(int cylinder, int head, OsError* error) = 0;
    virtual bool EndFormat(OsError* error) = 0;
};

// Whether a USB floppy drive (UFI) reads `media`: only the media of the capacities such a
// drive reports (720KB, 1.2MB, 1.44MB); no DMF, no 2.88MB, no 40-track medium.
bool UsbFloppyReads(const MediaEntry& media);

// What the drive at `path` is (the device a DRIVE argument or drive A:/B: names); kNone for
// anything but a floppy drive, and where the system does not say.
FloppyDriveInfo FloppyDriveAtPath(const std::string& path);
// The controller of the floppy drive at `path`; nullptr (with `error`) where there is none to
// steer (not a controller drive, not Linux, no access).
std::unique_ptr<FloppyController> OpenFloppyControllerAtPath(const std::string& path,
                                                             OsError* error);

}  // namespace pelidor::platform
