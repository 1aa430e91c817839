#include "cli/SaveMedium.h"

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DriveArgument.h"
#include "engine/DriveFit.h"
#include "engine/MediaDetection.h"

namespace pelidor::cli {

namespace {

// --media's medium made the detected one; false, once told, for a name no medium has.
bool TakeNamedMedium(const std::string& mediaOption, platform::Drive drive,
                     TransferState& state) {
    const MediaEntry* named = MediaByOptionName(mediaOption);
    if (named == nullptr) {
        PrintMessage("Unknown medium " + mediaOption + ": name " + MediaOptionNamesText() + ".");
        return false;
    }
    // A floppy drive reads the named medium from now on, or says at once that it cannot.
    if (const auto refusal = FitDriveToMedium(drive, *named)) {
        PrintMessage(*refusal);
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

// A medium that holds fewer sectors than the device is saved only with `force` (--force), and
// then with a warning; otherwise the save is refused naming both sizes.
bool KeepsTheWholeDisk(const DriveSelection& selection, const MediaEntry& media, bool force) {
    const auto larger = DiskLargerThanMedium(selection.drive(), media, selection.label());
    if (!larger) {
        return true;
    }
    const std::string first = "the first " + std::to_string(media.SectorCount) + " sectors";
    if (!force) {
        PrintMessage(*larger + ": a save as that medium would leave out the rest. Name the "
                     "disk's own medium with --media, or add --force to save only " + first +
                     ".");
        return false;
    }
    PrintMessage("Warning: " + *larger + "; the image holds only " + first + ".");
    return true;
}

// The medium the user named, else the one the disk names, else the one its size suggests.
bool ChooseMedium(const std::string& mediaOption, const DriveSelection& selection,
                  TransferState& state, CliPort& port) {
    const platform::Drive drive = selection.drive();
    if (!mediaOption.empty()) {
        return TakeNamedMedium(mediaOption, drive, state);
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
    if (!port.AskYesNo(MediumSuggestionQuestion(*s.media, MessageId::SaveAsSuggested))) {
        return false;
    }
    SetDetectedMedia(state, *s.media);
    return true;
}

}  // namespace

bool ChooseSaveMedium(const std::string& mediaOption, const DriveSelection& selection,
                      TransferState& state, CliPort& port, bool force) {
    if (!ChooseMedium(mediaOption, selection, state, port)) {
        return false;
    }
    const MediaEntry* chosen = MediaByCode(state.DetectedMedia.MediaCode);
    return chosen == nullptr || KeepsTheWholeDisk(selection, *chosen, force);
}

bool ChooseRestoreMedium(const std::string& mediaOption, const DriveSelection& selection,
                         TransferState& state, CliPort& port) {
    if (!mediaOption.empty()) {
        return TakeNamedMedium(mediaOption, selection.drive(), state);
    }
    const MediumSuggestion s = SuggestMedium(selection.drive());
    if (s.named != nullptr) {
        SetDetectedMedia(state, *s.named);  // what DetectMedia would find, without reading again
        return true;
    }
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
