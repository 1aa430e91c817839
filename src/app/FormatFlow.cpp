#include "app/FormatFlow.h"

#include <QtGlobal>

#include "app/FormatDialog.h"
#include "platform/Platform.h"
#include "transfer/MediaDetection.h"
#include "transfer/Questions.h"

namespace pelidor::app {

std::vector<const MediaEntry*> FormatFlow::OfferedMedia(int drive) const {
    // A drive on the floppy controller formats every medium of its kind, whatever the size
    // its driver reads the present disk with.
    const platform::FloppyDriveInfo floppy = drives_.FloppyDrive(drive);
    if (floppy.attachment == platform::FloppyAttachment::kController)
        return FormatMediaOrder(ProbeDrive({drives_, drive}).media, MediaForDrive(floppy.kind));
    const MediumSizes sizes = ReadMediumSizes({drives_, drive});
    if (sizes.deviceBytes) {
        if (const MediaEntry* own = MediaByByteSize(*sizes.deviceBytes))
            return {own};
    }
    return FormatMediaOrder(ProbeDrive({drives_, drive}).media);
}

bool FormatFlow::Confirm(int drive, const MediaEntry& media) {
    std::string driveText = drive == 0 ? "A:" : "B:";
    const std::string device = drives_.DriveDevicePath(drive);
    if (!device.empty())
        driveText += " (" + device + ")";
    return port_.WarnOkCancel(FormatQuestionText(driveText, media.MediaName));
}

bool FormatFlow::Run(int drive, const FormatRequest& request) {
    return FormatDisk(state_, port_, {drives_, drive}, request);
}

void FormatFlow::TellFormatted(int drive) {
    port_.ShowMessage(
        drive == 0 ? QT_TRANSLATE_NOOP("pelidor", "The disk in drive A: has been formatted.")
                   : QT_TRANSLATE_NOOP("pelidor", "The disk in drive B: has been formatted."));
}

}  // namespace pelidor::app
