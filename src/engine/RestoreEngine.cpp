#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "image/ImageFile.h"
#include "engine/MediaDetection.h"
#include "engine/TransferEngines.h"

namespace pelidor {
namespace {

constexpr int kChunkSectors = 100;

// The sectors of `disk` under its medium's header, for OpenRestoreSource.
RestoreSource SourceOfDisk(const TImageHeader& media, const formats::DiskImage& disk,
                           const std::string& imagePath) {
    RestoreSource source;
    const MediaEntry* medium = disk.Medium();
    if (medium == nullptr || medium->MediaCode != media.MediaCode) {
        if (medium != nullptr) {
            source.found = HeaderForMedia(*medium);
        }
        source.problem = Say(MessageId::WrongFormat);
        return source;
    }
    std::vector<std::uint32_t> missing;
    for (std::uint32_t lba = 0; lba < disk.SectorCount(); ++lba) {
        const formats::SectorState status = disk.Status(lba);
        if (status == formats::SectorState::Unreadable ||
            status == formats::SectorState::DataError) {
            missing.push_back(lba);
        }
    }
    if (!missing.empty()) {
        std::string named;
        constexpr std::size_t kNamed = 8;
        for (std::size_t i = 0; i < missing.size() && i < kNamed; ++i) {
            named += (i == 0 ? "" : ", ") +
                     SectorAddress::Of(missing[i], medium->DiskGeometry).Text();
        }
        if (missing.size() > kNamed) {
            named += " and " + std::to_string(missing.size() - kNamed) + " more";
        }
        source.problem = imagePath + " does not hold " + std::to_string(missing.size()) +
                         " of its sectors (" + named +
                         "): nothing was written. Convert it to bare sectors (.img) to write "
                         "what it holds in their place.";
        return source;
    }
    source.reader = std::make_unique<MemorySectorReader>(
        HeaderForMedia(*medium), std::vector<std::uint8_t>(disk.Bytes().begin(),
                                                           disk.Bytes().end()));
    return source;
}

// The image file in `probed` by its header, size and trailer (a run-table payload is decoded
// whole; the sectors of a raw payload stay in the file until each chunk is written).
RestoreSource SourceOfImageFile(const TImageHeader& media, formats::ProbedFile probed,
                                const std::string& imagePath) {
    RestoreSource source;
    auto image = std::make_unique<ImageSectorReader>();
    ImageReadStatus status = probed.status;
    if (status == ImageReadStatus::Ok) {
        status = image->Open(probed.file.release(), probed.size, probed.head);
    }
    if (status != ImageReadStatus::Ok) {
        source.problem = SayImageRead(status, imagePath);
        return source;
    }
    // The disk takes exactly its medium's sectors: an image of another count would stop short
    // of the disk's end or write past it.
    const TImageHeader& header = image->Header();
    if (header.MediaCode != media.MediaCode || header.SectorCount != media.SectorCount) {
        source.found = header;
        source.problem = Say(MessageId::WrongFormat);
        return source;
    }
    if (!MediaNameIsKnown(header.MediaNameText())) {
        source.problem = Say(MessageId::NotAnImage);
        return source;
    }
    status = image->Load();
    if (status != ImageReadStatus::Ok) {
        source.problem = SayImageRead(status, imagePath);
        return source;
    }
    if (!image->Check().Valid()) {
        source.problem = SaySectorStatus(image->Check().Status);
        return source;
    }
    source.reader = std::move(image);
    return source;
}

// Lists sectors `first` to `end` - 1: the sectors a failed write leaves unwritten.
void RecordNotWritten(TransferState& state, int first, int end) {
    for (int s = first; s < end; ++s) {
        state.BadSectors.push_back(static_cast<std::uint32_t>(s));
    }
}

}  // namespace

bool CheckBadSectors(TransferState& state, UserPort& port, int drive, int fullCount,
                     int remainder, SectorDevice& device) {
    port.ShowBadSectorCheck(true);
    port.ProcessEvents();

    // Each read of up to 100 sectors runs while the window stays responsive; nothing else
    // happens between reads.
    bool bad = false;
    auto readChunk = [&](int first, int count) {
        port.RunResponsive([&] {
            bad = !device.ReadChunk(state, drive, first, count);
        });
    };
    for (int s = 0; s < fullCount && !bad; s += kChunkSectors) {
        readChunk(s, kChunkSectors);
    }
    if (!bad && remainder > 0) {
        readChunk(fullCount, remainder);
    }
    // The raw writes that follow go sequentially from the start of the disk; a device that
    // cannot go back there must not be written.
    if (!bad && !device.Rewind()) {
        bad = true;
    }
    if (bad) {
        port.ShowMessage(Say(MessageId::TargetBadSectors));
        port.ShowBadSectorCheck(false);
        return false;
    }
    port.ShowBadSectorCheck(false);
    return true;
}

RestoreSource OpenRestoreSource(const TImageHeader& media, formats::ProbedFile probed,
                               const std::string& imagePath) {
    const formats::ImageFormat* format = probed.format;
    if (format != nullptr && format != &formats::PldFormat()) {
        formats::ReadResult read = formats::ReadImageFile(std::move(probed), imagePath, nullptr);
        if (!read.disk) {
            RestoreSource source;
            source.problem = JoinLines(read.messages);
            return source;
        }
        return SourceOfDisk(media, *read.disk, imagePath);
    }
    return SourceOfImageFile(media, std::move(probed), imagePath);
}

RestoreSource OpenRestoreSource(const TImageHeader& media, const formats::DiskImage& disk,
                                const std::string& imagePath) {
    return SourceOfDisk(media, disk, imagePath);
}

TransferResult RestoreDisk(TransferState& state, UserPort& port, platform::Drive drive,
                           const TImageHeader& media, const std::string& imagePath,
                           bool checkBadSectors) {
    TransferResult result;
    RestoreSource source;
    try {
        source = OpenRestoreSource(media, formats::ProbeFile(imagePath), imagePath);
    } catch (const std::bad_alloc&) {
        port.ShowMessage(Say(MessageId::MemoryError));
        result.outcome = TransferResult::Outcome::Failed;
        result.reason = kMemoryErrorMessage;
        return result;
    }
    if (!source.reader) {
        port.ShowMessage(source.problem);
        result.reason = source.problem.text;
        return result;
    }
    return RestoreDisk(state, port, drive, *source.reader, imagePath, checkBadSectors);
}

TransferResult RestoreDisk(TransferState& state, UserPort& port, platform::Drive drive,
                           SectorReader& image, const std::string& imagePath,
                           bool checkBadSectors) {
    TransferResult result;
    const TImageHeader& header = image.Header();

    const int n = header.SectorCount;
    const int remainder = n % kChunkSectors;
    const int fullCount = n - remainder;

    port.SetProgressRange(fullCount);
    port.SetProgressPosition(0);
    port.SetPercentText("0%");
    port.ClearFileList();
    state.CancelRequested = false;
    state.TransferFinished = false;
    port.ShowTransferWindow();
    port.ProcessEvents();

    state.BadSectors.clear();
    SectorDevice device = OpenSectorDevice(state, drive, true);
    if (device.RefusedToOpen()) {
        // Busy (mounted), gone or not accessible: nothing can be written, so nothing is tried.
        const Message problem = SayDriveProblem(drive, device.LastError());
        result.reason = problem.text;
        port.ShowMessage(problem);
        state.TransferFinished = true;
        return result;
    }

    if (checkBadSectors) {
        const bool sound = CheckBadSectors(state, port, drive.index, fullCount, remainder, device);
        if (!sound) {
            result.reason = kTargetBadSectorsMessage;
        } else if (!port.AskYesNo(Say(MessageId::DiskOkQuestion))) {
            result.outcome = TransferResult::Outcome::Cancelled;
        }
        if (!sound || result.outcome == TransferResult::Outcome::Cancelled) {
            CloseHandle(device);
            state.TransferFinished = true;
            return result;
        }
    }

    state.LastWriteError = -1;
    // A write-protected disk is told as such in place of the write error, on both paths.
    bool writeProtected = false;
    bool imageReadFailed = false;
    // A write failed, or the user gave up on a write-protected disk: nothing more is written.
    bool writeFailed = false;
    // The device has been sent sectors 0 .. sent - 1. A drive that loses a revolution
    // when a write ends mid-track (a raw floppy drive) is sent, at each 100-sector step, the
    // whole tracks that step completes, in writes of whole tracks of at most 100 sectors;
    // the rest of a track goes with the next step. Any other drive gets one write per step.
    const bool wholeTracks = device.WantsWholeTrackWrites();
    const int trackSectors = static_cast<int>(GeometryOfCode(header.MediaCode).sectorsPerTrack);
    const int wholeTrackPiece = kChunkSectors / trackSectors * trackSectors;
    int sent = 0;
    // Reads the image's sectors first .. first + count - 1 into TransferBuffer; on failure
    // the sectors from `first` on are listed as not written.
    auto fillBuffer = [&](int first, int count) {
        if (image.ReadSectors(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count),
                              state.TransferBuffer.data())) {
            return true;
        }
        imageReadFailed = true;
        RecordNotWritten(state, first, n);
        return false;
    };
    // Sends sectors sent .. end - 1 to the device; false (and the sectors from the failed
    // write on listed) when a write or the image read failed. With `retry`, a device that
    // retries after a reset is reset and sent the failed write once more; a write-protected
    // disk is first told with Retry and Cancel, and Cancel gives up (told by that question).
    auto send = [&](int end, bool retry) {
        while (sent < end) {
            const int count = std::min(end - sent, wholeTracks ? wholeTrackPiece : kChunkSectors);
            if (!fillBuffer(sent, count)) {
                return false;
            }
            if (device.WriteChunk(state, drive.index, sent, count)) {
                sent += count;
                continue;
            }
            if (retry && device.RetriesAfterReset()) {
                if (device.WriteProtected(state) && !port.WarnRetryCancel(Say(MessageId::WriteProtected))) {
                    writeProtected = true;
                    RecordNotWritten(state, sent, n);
                    return false;
                }
                device.ResetAndReopen(state);
                if (device.WriteChunk(state, drive.index, sent, count)) {
                    sent += count;
                    continue;
                }
            }
            state.DiskErrorSeen = true;
            writeProtected = device.WriteProtected(state);
            RecordNotWritten(state, sent, n);
            return false;
        }
        return true;
    };
    auto stepEnd = [&](int end) {
        return wholeTracks && end < n ? end / trackSectors * trackSectors : end;
    };

    bool cancelled = false;
    int shown = 0;  // the progress position of the last step done
    for (int i = 0; i < fullCount; i += kChunkSectors) {
        state.DiskErrorSeen = false;
        if (state.CancelRequested) {
            if (port.AskYesNo(Say(MessageId::TerminateRestoreQuestion))) {
                cancelled = true;
                break;
            }
            state.CancelRequested = false;
        }

        if (!send(stepEnd(i + kChunkSectors), true)) {
            writeFailed = true;
            break;
        }
        shown = i + kChunkSectors;
        port.SetProgressPosition(shown);
        port.SetPercentText(std::to_string((100 * i + 10000) / fullCount) + "%");
        port.ProcessEvents();
    }
    if (cancelled && wholeTracks) {
        // The steps shown as done reach the disk, the last one's partial track too.
        send(shown, false);
    }

    if (remainder > 0 && !writeFailed && !state.CancelRequested) {
        send(n, false);
    }

    device.CloseAndReset(state);
    // A restore that stopped early leaves the bar and the percentage at what was written.
    if (!writeFailed && !state.CancelRequested && !state.DiskErrorSeen) {
        port.SetProgressPosition(fullCount);
        port.SetPercentText("0%");
    }
    result.ranToEnd = true;
    result.outcome = TransferResult::Outcome::Done;
    if (imageReadFailed) {
        result.outcome = TransferResult::Outcome::Failed;
        const Message problem = SayImageRead(ImageReadStatus::ReadError, imagePath);
        result.reason = problem.text;
        port.ShowMessage(problem);
    } else if (writeFailed || state.DiskErrorSeen) {
        // A write-protected disk the user gave up on was told by its own question.
        result.outcome = TransferResult::Outcome::Failed;
        const Message problem =
            Say(writeProtected ? MessageId::WriteProtected : MessageId::DiskWriteError);
        result.reason = problem.text;
        if (state.DiskErrorSeen) {
            port.ShowMessage(problem);
        }
    } else if (state.CancelRequested) {
        result.outcome = TransferResult::Outcome::Cancelled;
    }
    state.TransferFinished = true;
    result.sectorsNotDone = state.BadSectors;
    return result;
}

bool RestoreImage(TransferState& state, UserPort& port, platform::Drive drive,
                  const TImageHeader& media,
                  const std::string& imagePath, bool checkBadSectors) {
    return RestoreDisk(state, port, drive, media, imagePath, checkBadSectors).ranToEnd;
}

}  // namespace pelidor
