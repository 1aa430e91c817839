/*
 * Lists the media a format may write to a drive, and words the warning for a disk whose two sizes
 * differ. The list comes from the first source that answers: the controller's drive kind, then the
 * device's size, then the disk itself, which is read afresh on each call. The warning reads no
 * drive and works only from the sizes its caller passes in.
 */
#include "engine/MediumChoice.h"

#include <algorithm>

#include "engine/MediaDetection.h"

namespace pelidor {

std::vector<const MediaEntry*> FormatMediaFor(platform::Drive drive) {
    // A drive on the floppy controller formats every medium of its kind, whatever the size its
    // driver reads the present disk with; the disk's own medium first.
    const platform::FloppyDriveInfo floppy = drive.platform.FloppyDrive(drive.index);
    if (floppy.attachment == platform::FloppyAttachment::kController) {
        const std::vector<const MediaEntry*> fitting = MediaForDrive(floppy.kind);
        const MediaEntry* current = MediaOfDisk(ReadDiskEvidence(drive));
        std::vector<const MediaEntry*> order;
        // `current` is nullptr when the disk names no medium, and may also be one this kind of
        // drive does not take. Neither is found here, and the loop below then keeps
        // MediaForDrive's order whole.
        if (std::find(fitting.begin(), fitting.end(), current) != fitting.end()) {
            order.push_back(current);
        }
        for (const MediaEntry* media : fitting) {
            if (media != current) {
                order.push_back(media);
            }
        }
        return order;
    }
    const MediumSizes sizes = ReadMediumSizes(drive);
    // A size that is no medium's falls through to the full list, just as an unknown size does.
    if (sizes.deviceBytes) {
        if (const MediaEntry* own = MediaByByteSize(*sizes.deviceBytes)) {
            return {own};
        }
    }
    const MediaEntry* current = MediaOfDisk(ReadDiskEvidence(drive));
    if (current == nullptr) {
        current = &DefaultMedia();
    }
    std::vector<const MediaEntry*> order{current};
    for (const MediaEntry& media : KnownMedia()) {
        if (&media != current) {
            order.push_back(&media);
        }
    }
    return order;
}

std::optional<std::string> SizeDisagreementWarning(const MediumSizes& sizes,
                                                   const std::string& label,
                                                   const std::string& device,
                                                   const TImageHeader& media, bool restoring) {
    // Disagree() is true only when both sizes are known, so they can be dereferenced from here on.
    // Restoring 2880 sectors of 512 bytes to a device of 1474560 bytes covers it and gives no
    // warning; restoring 1440 sectors covers 737280 and does.
    if (!sizes.Disagree() ||
        (restoring && std::uint64_t{media.SectorCount} * kSectorSize >= *sizes.deviceBytes)) {
        return std::nullopt;  // a restore that writes the whole device leaves nothing as it was
    }
    const std::string what = std::to_string(media.SectorCount) + " sectors, those of a " +
                             media.MediaNameText();
    return "Warning: the boot sector of the disk in " + label + " gives " +
           std::to_string(*sizes.bootSectorBytes) + " bytes, but the " +
           (device.empty() ? std::string("device") : device) + " holds " +
           std::to_string(*sizes.deviceBytes) + " bytes; " +
           (restoring ? "the restore writes the first " + what + ", and leaves the rest as it is."
                      : "the image holds " + what + ".");
}

}  // namespace pelidor
