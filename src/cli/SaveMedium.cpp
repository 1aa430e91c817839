#include "cli/SaveMedium.h"

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DriveArgument.h"
#include "transfer/MediaDetection.h"

namespace pelidor::cli {

namespace {

// --media's medium made the detected one; false, once told, for a name no medium has.
bool TakeNamedMedium(const std::string& mediaOption, TransferState& state) {
    const MediaEntry* named = MediaByOptionName(mediaOption);
    if (named == nullptr) {
        PrintMessage("Unknown medium " + mediaOption + ": name " + MediaOptionNamesText() + ".");
        return false;
    }
    SetDetectedMedia(state, *named);
    return true;
}

// "The boot sector of the disk in A: does not say which medium it is (WHY)".
std::string CannotSayText(const DriveSelection& selection, const MediumSuggestion& s) {
    return "The boot sector of the disk in " + selection.label() +
           " does not say which medium it is (" + s.why + ")";
}

// What follows CannotSayText when the drive's size is no medium's either.
std::string NoMediumOfTheSizeText(const MediumSuggestion& s) {
    return ", and the size of the drive is no medium's" +
           (s.deviceBytes ? " (" + std::to_string(*s.deviceBytes) + " bytes)" : "") +
           ". Name the medium with --media " + MediaOptionNamesText() + ".";
}

}  // namespace

bool ChooseSaveMedium(const std::string& mediaOption, const DriveSelection& selection,
                      TransferState& state, CliPort& port) {
    const platform::Drive drive = selection.drive();
    if (!mediaOption.empty()) {
        return TakeNamedMedium(mediaOption, state);
    }
    // The window's way first: the user may put a formatted disk in and try again.
    if (DetectMedia(state, port, drive)) {
        return true;
    }
    const MediumSuggestion s = SuggestMedium(drive);
    if (!s.bootSectorCannotSay) {
        return false;  // no disk, no access: DetectMedia has said why
    }
    const std::string cannotSay = CannotSayText(selection, s);
    if (s.media == nullptr) {
        PrintMessage(cannotSay + NoMediumOfTheSizeText(s));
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

bool ChooseRestoreMedium(const std::string& mediaOption, const DriveSelection& selection,
                         TransferState& state, CliPort& port) {
    if (!mediaOption.empty()) {
        return TakeNamedMedium(mediaOption, state);
    }
    const MediumSuggestion s = SuggestMedium(selection.drive());
    if (!s.bootSectorCannotSay) {
        return DetectMedia(state, port, selection.drive());
    }
    if (s.media == nullptr) {
        PrintMessage(CannotSayText(selection, s) + NoMediumOfTheSizeText(s));
        return false;
    }
    SetDetectedMedia(state, *s.media);
    return true;
}

}  // namespace pelidor::cli
