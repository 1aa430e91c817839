#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "image/ImageFile.h"
#include "transfer/MediaDetection.h"
#include "transfer/TransferEngines.h"

namespace pelidor {
namespace {

constexpr int kChunkSectors = 100;

// Loads and checks the image before anything touches the disk. On failure the user has been
// told and `sectors` is empty.
bool LoadImageForRestore(UserPort& port, const TImageHeader& media, const std::string& imagePath,
                         std::vector<std::uint8_t>& sectors, TImageHeader& header) {
    ImageFileReader reader;
    ImageFileContents contents;
    ImageReadStatus status = reader.Open(imagePath, contents);
    if (status != ImageReadStatus::Ok) {
        port.ShowMessage(ImageReadMessage(status, imagePath));
        return false;
    }
    // The disk takes exactly its medium's sectors: an image of another count would stop short
    // of the disk's end or write past it.
    if (contents.Header.MediaCode != media.MediaCode ||
        contents.Header.SectorCount != media.SectorCount) {
        port.ShowMessage(kWrongFormatMessage);
        return false;
    }
    if (!MediaNameIsKnown(contents.Header.MediaNameText())) {
        port.ShowMessage(kNotAnImageMessage);
        return false;
    }
    status = reader.ReadRest(contents);
    if (status != ImageReadStatus::Ok) {
        port.ShowMessage(ImageReadMessage(status, imagePath));
        return false;
    }
    const SectorStatus extracted = ExtractSectors(contents, sectors);
    if (extracted != SectorStatus::Ok) {
        port.ShowMessage(SectorStatusMessage(extracted));
        return false;
    }
    header = contents.Header;
    return true;
}

// Lists sectors `first` to `end` - 1: the sectors a failed write leaves unwritten.
void RecordNotWritten(TransferState& state, int first, int end) {
    for (int s = first; s < end; ++s) {
        state.BadSectors.push_back(static_cast<std::uint32_t>(s));
    }
}

bool RawWriteProtected(const SectorDevice& device) {
    return device.LastError().kind == platform::OsErrorKind::kWriteProtected;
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
            bad = state.RawDeviceMode ? !RawReadSectors(state, count, device)
                                      : !VwinReadSectors(state, drive, count, first, device);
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
    if (!bad && state.RawDeviceMode && !RawSeekToStart(device)) {
        bad = true;
    }
    if (bad) {
        port.ShowMessage(kTargetBadSectorsMessage);
        port.ShowBadSectorCheck(false);
        return false;
    }
    port.ShowBadSectorCheck(false);
    return true;
}

bool RestoreImage(TransferState& state, UserPort& port, int drive, const TImageHeader& media,
                  const std::string& imagePath, bool checkBadSectors) {
    std::vector<std::uint8_t> imageData;
    TImageHeader header;
    try {
        if (!LoadImageForRestore(port, media, imagePath, imageData, header)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        port.ShowMessage(kMemoryErrorMessage);
        return false;
    }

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
    if (state.RawDeviceMode && !device.IsOpen()) {
        // Busy (mounted), gone or not accessible: nothing can be written, so nothing is tried.
        port.ShowMessage(DriveProblemText(drive + 1, device.LastError()));
        state.TransferFinished = true;
        return false;
    }

    if (checkBadSectors) {
        const bool sound = CheckBadSectors(state, port, drive, fullCount, remainder, device);
        if (!sound || !port.AskYesNo(kDiskOkQuestion)) {
            CloseHandle(device);
            state.TransferFinished = true;
            return false;
        }
    }

    state.LastWriteError = -1;
    // A write-protected disk is told as such in place of the write error, on both paths.
    bool writeProtected = false;
    std::size_t offset = 0;
    for (int i = 0; i < fullCount; i += kChunkSectors) {
        state.DiskErrorSeen = false;
        if (state.CancelRequested) {
            if (port.AskYesNo(kTerminateRestoreQuestion)) {
                break;
            }
            state.CancelRequested = false;
        }
        std::memcpy(state.TransferBuffer.data(), imageData.data() + offset, kTransferBufferSize);
        offset += kTransferBufferSize;

        bool failed = false;
        if (state.RawDeviceMode) {
            failed = !RawWriteSectors(state, kChunkSectors, device);
            writeProtected = failed && RawWriteProtected(device);
        } else if (!VwinWriteSectors(state, drive, kChunkSectors, i, device)) {
            if (state.LastWriteError == 0 && !port.WarnRetryCancel(kWriteProtectedWarning)) {
                state.CancelRequested = true;
                RecordNotWritten(state, i, n);
                break;
            }
            CloseHandle(device);
            VwinResetDisk(state);
            device = OpenVwinDevice(state);
            failed = !VwinWriteSectors(state, drive, kChunkSectors, i, device);
            writeProtected = failed && state.LastWriteError == 0;
        }
        if (failed) {
            state.DiskErrorSeen = true;
            state.CancelRequested = true;
            RecordNotWritten(state, i, n);
            break;
        }
        port.SetProgressPosition(i + kChunkSectors);
        port.SetPercentText(std::to_string((100 * i + 10000) / fullCount) + "%");
        port.ProcessEvents();
    }

    if (remainder > 0 && !state.CancelRequested) {
        std::memcpy(state.TransferBuffer.data(), imageData.data() + offset,
                    static_cast<std::size_t>(remainder) * kSectorSize);
        const bool ok = state.RawDeviceMode
                            ? RawWriteSectors(state, remainder, device)
                            : VwinWriteSectors(state, drive, remainder, fullCount, device);
        if (!ok) {
            state.DiskErrorSeen = true;
            writeProtected =
                state.RawDeviceMode ? RawWriteProtected(device) : state.LastWriteError == 0;
            RecordNotWritten(state, fullCount, n);
        }
    }

    CloseHandle(device);
    if (!state.RawDeviceMode) {
        VwinResetDisk(state);
    }
    // A restore that stopped early leaves the bar and the percentage at what was written.
    if (!state.CancelRequested && !state.DiskErrorSeen) {
        port.SetProgressPosition(fullCount);
        port.SetPercentText("0%");
    }
    imageData.clear();
    imageData.shrink_to_fit();
    if (state.DiskErrorSeen) {
        port.ShowMessage(writeProtected ? kWriteProtectedWarning : kDiskWriteErrorMessage);
    }
    state.TransferFinished = true;
    return true;
}

}  // namespace pelidor
