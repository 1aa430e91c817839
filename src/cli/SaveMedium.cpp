#include "cli/SaveMedium.h"

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DriveArgument.h"
#include "transfer/MediaDetection.h"

namespace pelidor::cli {

bool ChooseSaveMedium(const std::string& mediaOption, const DriveSelection& selection,
                      TransferState& state, CliPort& port) {
    const platform::Drive drive = selection.drive();
    if (!mediaOption.empty()) {
        const MediaEntry* named = MediaByOptionName(mediaOption);
        if (named == nullptr) {
            PrintMessage("Unknown medium " + mediaOption + ": name " + MediaOptionNamesText() +
                         ".");
            return false;
        }
        SetDetectedMedia(state, *named);
        return true;
    }
    // The window's way first: the user may put a formatted disk in and try again.
    if (DetectMedia(state, port, drive)) {
        return true;
    }
    const MediumSuggestion s = SuggestMedium(drive);
    if (!s.bootSectorCannotSay) {
        return false;  // no disk, no access: DetectMedia has said why
    }
    const std::string cannotSay = "The boot sector of the disk in " + selection.label() +
                                  " does not say which medium it is (" + s.why + ")";
    if (s.media == nullptr) {
        PrintMessage(cannotSay + ", and the size of the drive is no medium's" +
                     (s.deviceBytes ? " (" + std::to_string(*s.deviceBytes) + " bytes)" : "") +
                     ". Name the medium with --media " + MediaOptionNamesText() + ".");
        return false;
    }
    if (!port.Interactive()) {
        PrintMessage(cannotSay + "; the drive's size is that of a " + s.media->MediaName +
                     ". To save it as one, name it: --media " + s.media->OptionName + ".");
        return false;
    }
    if (!port.AskYesNo(MediumSuggestionQuestion(*s.media, "Save"))) {
        return false;
    }
    SetDetectedMedia(state, *s.media);
    return true;
}

}  // namespace pelidor::cli
