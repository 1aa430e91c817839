/*
 * Decides whether a floppy drive can handle a medium and, on the floppy controller, makes the
 * driver use that medium's geometry. DriveCannotTake only asks and words a refusal.
 * FitDriveToMedium runs that check first, then compares the driver's current geometry with the
 * wanted one and changes it only when they differ. Both return nullopt for success and a text to
 * show otherwise.
 */
#include "engine/DriveFit.h"

#include "drive/FloppyController.h"
#include "engine/MediaDetection.h"

namespace pelidor {

namespace {

std::string DriveText(platform::Drive drive) {
    std::string text = drive.index == 1 ? "B:" : "A:";
    const std::string device = drive.platform.DriveDevicePath(drive.index);
    return device.empty() ? text : text + " (" + device + ")";
}

// "720 KB, 1.2 MB and 1.44 MB": the media a USB floppy drive reads, from the table.
std::string UsbMediaText() {
    std::string text;
    std::vector<const MediaEntry*> media;
    for (const MediaEntry& m : MediaTable) {
        if (platform::UsbFloppyReads(m)) {
            media.push_back(&m);
        }
    }
    // With three media the first gets no separator, the second ", " and the last " and ".
    for (std::size_t i = 0; i < media.size(); ++i) {
        if (i > 0) {
            text += i + 1 == media.size() ? " and " : ", ";
        }
        text += MediumDiskText(*media[i]);
    }
    return text;
}

}  // namespace

std::string MediumDiskText(const MediaEntry& media) {
    std::string size = media.SizeName;  // "1.68MB"
    // "1.68MB" has six characters, so the blank goes in at position 4: "1.68 MB". The length check
    // keeps the unsigned subtraction from wrapping on a shorter name.
    if (size.size() > 2) {
        size.insert(size.size() - 2, " ");
    }
    return std::string(media.MediaName).find("DMF") != std::string::npos ? size + " DMF" : size;
}

std::optional<std::string> DriveCannotTake(platform::Drive drive, const MediaEntry& media) {
    const platform::FloppyDriveInfo info = drive.platform.FloppyDrive(drive.index);
    if (info.attachment == platform::FloppyAttachment::kUsb && !platform::UsbFloppyReads(media)) {
        return "This USB floppy drive cannot read " + MediumDiskText(media) +
               " disks: a USB floppy drive reads and formats only " + UsbMediaText() +
               " disks. Use a drive on the PC's floppy controller (/dev/fd0) for this disk.";
    }
    if (info.attachment == platform::FloppyAttachment::kController && !DriveTakes(info.kind, media)) {
        return "Drive " + DriveText(drive) + " is a " + DriveKindText(info.kind) +
               " drive: it cannot read or write " + MediumDiskText(media) + " disks.";
    }
    return std::nullopt;
}

std::optional<std::string> FitDriveToMedium(platform::Drive drive, const MediaEntry& media) {
    if (auto refusal = DriveCannotTake(drive, media)) {
        return refusal;
    }
    if (drive.platform.FloppyDrive(drive.index).attachment !=
        platform::FloppyAttachment::kController) {
        return std::nullopt;
    }
    platform::OsError error;
    // Captures `error` by reference, so the text carries what the failing call stored there.
    const auto failed = [&](const char* what) -> std::optional<std::string> {
        return "Cannot " + std::string(what) + " drive " + DriveText(drive) + " for " +
               MediumDiskText(media) + " disks: " +
               (error.message.empty() ? std::string("unknown error") : error.message) + ".";
    };
    auto controller = drive.platform.OpenFloppyController(drive.index, &error);
    if (!controller) {
        return failed("set up");
    }
    const platform::DriverGeometry wanted =
        platform::DriverGeometryFor(media, controller->Kind());
    const auto now = controller->Geometry(&error);
    // A geometry that already matches is left alone, buffers included. When it cannot be read,
    // `now` is empty and the geometry is set anyway.
    if (now && *now == wanted) {
        return std::nullopt;
    }
    // The flush must follow the set and runs only if that succeeded: sectors buffered under the
    // old geometry would otherwise still be served.
    if (!controller->SetGeometry(wanted, &error) || !controller->Flush(&error)) {
        return failed("set up");
    }
    return std::nullopt;
}

}  // namespace pelidor
