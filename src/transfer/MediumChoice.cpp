#include "transfer/MediumChoice.h"

#include "transfer/MediaDetection.h"

namespace pelidor {

std::vector<const MediaEntry*> FormatMediaFor(platform::Drive drive) {
    const MediumSizes sizes = ReadMediumSizes(drive);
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

std::optional<std::string> SizeDisagreementWarning(platform::Drive drive, const std::string& label,
                                                   const std::string& device,
                                                   const TImageHeader& media, bool restoring) {
    const MediumSizes sizes = ReadMediumSizes(drive);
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
