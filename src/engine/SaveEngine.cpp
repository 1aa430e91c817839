#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "formats/raw/RawFormat.h"
#include "image/Description.h"
#include "sys/FileReplace.h"
#include "image/ImageFile.h"
#include "drive/VwinEmulation.h"
#include "engine/TransferEngines.h"

namespace pelidor {
namespace {

Message SaveCaption(int drive) {
    return Say(drive == 0 ? MessageId::SavingCaptionA : MessageId::SavingCaptionB);
}

// Tells the user `reason` and returns it as the save's `outcome`.
TransferResult Stopped(UserPort& port, TransferResult::Outcome outcome, const Message& reason) {
    port.ShowMessage(reason);
    TransferResult result;
    result.outcome = outcome;
    result.reason = reason.text;
    return result;
}

// The file for a save to a format that is written whole from the disk model (WholeDiskFormat):
// `sectors` (every sector, in order) with the unreadable ones marked so and the description.
// Encoded into `file`. A description the format cannot hold is left out and the user told so:
// the sectors matter more than the text. false with the user's message in `why` when the format
// cannot hold the disk.
bool WriteWholeDisk(const formats::ImageFormat& format, const TImageHeader& media,
                    std::vector<std::uint8_t>&& sectors,
                    const std::vector<std::uint32_t>& unreadable, const std::string& description,
                    const std::string& imagePath, UserPort& port, ReplacementFile& file,
                    Message& why) {
    const MediaEntry* medium = MediaByCode(media.MediaCode);
    std::optional<formats::DiskImage> disk =
        medium ? formats::DiskImage::FromSectors(*medium, std::move(sectors)) : std::nullopt;
    if (!disk) {
        why = Say(MessageId::WriteFileError, {imagePath});
        return false;
    }
    for (const std::uint32_t s : unreadable) {
        disk->SetStatus(s, formats::SectorState::Unreadable);
    }
    if (!description.empty()) {
        disk->SetDescription(description);
    }
    formats::EncodedImage encoded;
    formats::WriteOptions options;
    options.stem = std::filesystem::path(imagePath).stem().string();
    std::string encodeError;
    bool ok = format.Encode(*disk, options, encoded, encodeError);
    if (!ok && disk->Description()) {
        port.ShowMessage("The description was not saved: " + encodeError);
        encodeError.clear();
        disk->SetDescription(std::nullopt);
        encoded = formats::EncodedImage{};
        ok = format.Encode(*disk, options, encoded, encodeError);
    }
    if (!ok) {
        why = imagePath + " was not written: " + encodeError;
        return false;
    }
    for (const auto part : encoded.parts) {
        file.Write(part);
    }
    return true;
}

// The save; SaveDisk adds what follows from the outcome.
TransferResult SaveSectors(TransferState& state, UserPort& port, platform::Drive drive,
                           TImageHeader& media,
                           const std::string& imagePath, const std::string& description) {
    // Before a sector is read: the image must be writable, and it stays locked against other
    // writers until the new image has taken its name.
    ReplaceLock imageLock;
    if (const std::string why = imageLock.Acquire(imagePath); !why.empty()) {
        return Stopped(port, TransferResult::Outcome::Refused,
                       Say(MessageId::OpenError, {imagePath + "\n" + why}));
    }
    const bool bare = SavesBareSectors(imagePath);
    if (bare && !description.empty()) {
        port.ShowMessage(BareSectorsDropDescriptionText(imagePath));
    }
    // A format of the disk model is encoded once every sector has been read; one the program
    // only reads is refused before the disk is touched.
    const formats::ImageFormat* whole = WholeDiskFormat(imagePath);
    if (whole != nullptr && !whole->Writes()) {
        return Stopped(port, TransferResult::Outcome::Refused,
                       imagePath + " was not written: " + std::string(whole->Kind()) +
                           " is read, never written; an ImageDisk file (.imd) keeps each "
                           "sector's status.");
    }
    const int n = media.SectorCount;
    // The sectors go to the temporary file 100 at a time, through this buffer (for a format
    // of the disk model, all of them at the end).
    std::vector<std::uint8_t> staged;
    try {
        staged.reserve(whole ? static_cast<std::size_t>(n) * kSectorSize : kTransferBufferSize);
    } catch (const std::bad_alloc&) {
        return Stopped(port, TransferResult::Outcome::Failed, Say(MessageId::MemoryError));
    }

    port.SetProgressRange(n);
    port.SetProgressPosition(0);
    port.ClearFileList();
    port.SetPercentText("0%");
    state.TransferFinished = false;
    state.CancelRequested = false;
    port.SetTransferCaption(SaveCaption(drive.index));
    port.ShowTransferWindow();

    state.DiskErrorSeen = false;
    state.BadSectors.clear();
    SectorDevice device = OpenSectorDevice(state, drive, false);

    // The image as it is read: the header (the whole disk is saved, or no file at all), then
    // the sectors; the trailer is added when the last sector has been read.
    TImageHeader saved = media;
    saved.SectorCount = static_cast<std::uint16_t>(n);
    saved.CompressedFlag = 0;
    ReplacementFile file(imageLock);
    bool fileOk = bare || whole || file.Write(SerializeHeader(saved));
    auto flushStaged = [&] {
        if (whole == nullptr) {
            fileOk = fileOk && file.Write(staged);
            staged.clear();
        }
    };

    int sectorsCounted = 0;
    bool diskRemoved = false;
    for (int i = 0; i < n && fileOk; ++i) {
        if (state.CancelRequested) {
            if (port.AskYesNo(Say(MessageId::TerminateCopyQuestion))) {
                break;
            }
            state.CancelRequested = false;
        }
        const SectorRead read = ReadOneSector(state, port, drive.index, i, device);
        if (read == SectorRead::kDiskRemoved) {
            // What is left would be zeros: no image at all is better than that one.
            diskRemoved = true;
            break;
        }
        if (read == SectorRead::kUnreadable) {
            state.BadSectors.push_back(static_cast<std::uint32_t>(i));
        }
        staged.insert(staged.end(), state.TransferBuffer.begin(),
                      state.TransferBuffer.begin() + kSectorSize);
        if (staged.size() == kTransferBufferSize) {
            flushStaged();
        }
        ++sectorsCounted;
        if (i % 100 == 0) {
            port.SetProgressPosition(i + 1);
            port.SetPercentText(std::to_string((100 * i + 100) / n) + "%");
            port.ProcessEvents();
        }
    }

    TransferResult result;
    result.outcome = TransferResult::Outcome::Done;
    if (diskRemoved) {
        result.outcome = TransferResult::Outcome::Failed;
        result.reason = kDiskRemovedMessage;
    } else if (state.CancelRequested) {
        result.outcome = TransferResult::Outcome::Cancelled;
    }
    if (!state.CancelRequested && !diskRemoved) {
        flushStaged();
        if (fileOk) {
            // Every sector was read (a failed write of the file stops the reading early).
            media.SectorCount = static_cast<std::uint16_t>(sectorsCounted);
            media.CompressedFlag = 0;
        }
        Message problem;
        if (whole != nullptr) {
            if (!WriteWholeDisk(*whole, media, std::move(staged), state.BadSectors, description,
                                imagePath, port, file, problem)) {
                file.Abandon();
            }
        } else if (!bare) {
            auto trailer = MakeDescriptionTrailer(description);
            if (!trailer) {
                // The sectors matter more than the text: keep the image, tell the user.
                port.ShowMessage(Say(MessageId::DescriptionTooLong));
                trailer.emplace();
            }
            file.Write(*trailer);
        }
        if (problem.text.empty()) {
            const ReplaceResult written = file.Finish();
            if (!written.Ok) {
                problem = Say(written.FailedAt == ReplaceFault::Create ? MessageId::OpenError
                                                                       : MessageId::WriteFileError,
                              {imagePath + "\n" + written.Error});
            }
        }
        if (!problem.text.empty()) {
            result.outcome = TransferResult::Outcome::Failed;
            result.reason = problem.text;
            port.ShowMessage(problem);
        }
    } else {
        file.Abandon();
    }

    CloseHandle(device);
    port.SetProgressPosition(n);
    if (diskRemoved) {
        port.ShowMessage(Say(MessageId::DiskRemoved));
    } else if (state.DiskErrorSeen) {
        port.ShowMessage(Say(MessageId::SourceBadSectors));
    }
    state.TransferFinished = true;
    port.EnableFromImage();
    result.sectorsNotDone = state.BadSectors;
    return result;
}

}  // namespace

bool SavesBareSectors(const std::string& imagePath) {
    return formats::FormatForPath(imagePath) == &formats::RawFormat();
}

const formats::ImageFormat* WholeDiskFormat(const std::string& imagePath) {
    const formats::ImageFormat* format = formats::FormatForPath(imagePath);
    return format == &formats::RawFormat() || format == &formats::PldFormat() ? nullptr : format;
}

std::string BareSectorsDropDescriptionText(const std::string& imagePath) {
    return "Warning: " + imagePath +
           " holds bare sectors, which keep no description; the description is not saved "
           "(an image file, .pld, keeps it).";
}

TransferResult SaveDisk(TransferState& state, UserPort& port, platform::Drive drive,
                        TImageHeader& media,
                        const std::string& imagePath, const std::string& description) {
    TransferResult result = SaveSectors(state, port, drive, media, imagePath, description);
    result.ranToEnd = result.outcome == TransferResult::Outcome::Done ||
                      result.outcome == TransferResult::Outcome::Cancelled;
    return result;
}

bool SaveImage(TransferState& state, UserPort& port, platform::Drive drive, TImageHeader& media,
               const std::string& imagePath, const std::string& description) {
    return SaveDisk(state, port, drive, media, imagePath, description).ranToEnd;
}

}  // namespace pelidor
