#include "app/FormatFlow.h"

#include "drive/Platform.h"
#include "engine/MediaDetection.h"
#include "engine/MediumChoice.h"
#include "engine/Questions.h"

namespace pelidor::app {

std::vector<const MediaEntry*> FormatFlow::OfferedMedia(int drive) const {
    return FormatMediaFor({drives_, drive});
}

bool FormatFlow::Confirm(int drive, const MediaEntry& media) {
    std::string driveText = drive == 0 ? "A:" : "B:";
    const std::string device = drives_.DriveDevicePath(drive);
    if (!device.empty())
        driveText += " (" + device + ")";
    return port_.WarnOkCancel(FormatQuestion(driveText, media.MediaName));
}

bool FormatFlow::Run(int drive, const FormatRequest& request) {
    return FormatDisk(state_, port_, {drives_, drive}, request);
}

void FormatFlow::TellFormatted(int drive) {
    port_.ShowMessage(Say(drive == 0 ? MessageId::FormattedA : MessageId::FormattedB));
}

}  // namespace pelidor::app
