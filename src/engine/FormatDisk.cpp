#include "engine/FormatDisk.h"

#include <algorithm>
#include <cstring>

#include "drive/FloppyController.h"
#include "drive/Platform.h"
#include "engine/DriveFit.h"
#include "engine/MediaDetection.h"
#include "engine/SectorDevice.h"

namespace pelidor {
namespace {

constexpr std::uint8_t kFillByte = 0xF6;  // what DOS FORMAT leaves in data sectors
constexpr int kChunk = 100;

// The low-level format of every track of `media` on a drive on the floppy controller, under
// the geometry FitDriveToMedium has set; the driver lays out each track's sectors (with
// DMF's interleave and skew, FormattedTrackOrder). false with `error` when a track fails.
bool FormatTracks(platform::FloppyController& controller, const MediaEntry& media,
                  UserPort& port, platform::OsError* error) {
    if (!controller.BeginFormat(error)) {
        return false;
    }
    const Geometry& g = media.DiskGeometry;
    for (int cylinder = 0; cylinder < g.cylinders; ++cylinder) {
        for (int head = 0; head < g.heads; ++head) {
            if (!controller.FormatTrack(cylinder, head, error)) {
                platform::OsError ignored;
                controller.EndFormat(&ignored);
                return false;
            }
        }
        port.ProcessEvents();
    }
    // The driver's buffers held the old format's sectors.
    return controller.EndFormat(error) && controller.Flush(error);
}

}  // namespace

std::optional<std::string> FormatSizeMismatch(platform::Drive drive, const MediaEntry& media,
                                              std::optional<std::uint64_t> deviceBytes) {
    if (!deviceBytes || *deviceBytes == media.Bytes()) {
        return std::nullopt;
    }
    const std::string device = drive.platform.DriveDevicePath(drive.index);
    return "Drive " + std::string(drive.index == 1 ? "B:" : "A:") +
           (device.empty() ? std::string() : " (" + device + ")") + " holds " +
           std::to_string(*deviceBytes) + " bytes, not the " + std::to_string(media.Bytes()) +
           " of a " + media.MediaName +
           ": it can only be formatted as the medium of its own size.";
}

bool FormatDisk(TransferState& state, UserPort& port, platform::Drive drive,
                const FormatRequest& request) {
    if (request.media == nullptr) {
        return false;
    }
    const MediaEntry& media = *request.media;
    std::string labelError;
    const auto label = NormaliseVolumeLabel(request.label, &labelError);
    if (!labelError.empty()) {
        port.ShowMessage(labelError);
        return false;
    }

    const auto system = BuildFat12SystemArea(media, label.value_or(""), request.volumeSerial);
    const int systemSectors = static_cast<int>(system.size() / kSectorSize);
    const int total = request.quick ? systemSectors : media.SectorCount;

    // A floppy drive that cannot take the medium is told so before anything is written; a
    // drive on the floppy controller is set to the medium's geometry.
    if (const auto refusal = FitDriveToMedium(drive, media)) {
        port.ShowMessage(*refusal);
        return false;
    }
    SectorDevice dev = OpenSectorDevice(state, drive, true);
    if (dev.RefusedToOpen()) {
        // Busy (mounted), gone or not accessible: nothing is tried.
        port.ShowMessage(SayDriveProblem(drive, dev.LastError()));
        return false;
    }
    if (const auto refusal = FormatSizeMismatch(drive, media, dev.DiskBytes(drive.index))) {
        port.ShowMessage(*refusal);
        CloseHandle(dev);
        return false;
    }
    state.BadSectors.clear();
    state.LastWriteError = -1;
    if (!request.quick) {
        port.SetProgressRange(2 * total);
        port.SetProgressPosition(0);
        port.SetPercentText("0%");
        port.ShowTransferWindow();
        port.ProcessEvents();
    }
    bool ok = true;
    bool writeProtected = false;
    // A full format on a drive on the floppy controller first lays down the medium's tracks;
    // a quick one writes only the file system, onto tracks already of the medium's format.
    // The driver formats a track only while nothing else has the drive open: the device,
    // opened above to find it free and of the right size, is opened again afterwards.
    if (!request.quick && drive.platform.FloppyDrive(drive.index).attachment ==
                              platform::FloppyAttachment::kController) {
        CloseHandle(dev);
        platform::OsError error;
        auto controller = drive.platform.OpenFloppyController(drive.index, &error);
        ok = controller != nullptr && FormatTracks(*controller, media, port, &error);
        writeProtected = !ok && error.kind == platform::OsErrorKind::kWriteProtected;
        controller.reset();
        if (ok) {
            dev = OpenSectorDevice(state, drive, true);
            ok = !dev.RefusedToOpen();
        }
    }
    for (int first = 0; ok && first < total; first += kChunk) {
        const int count = std::min(kChunk, total - first);
        for (int s = 0; s < count; ++s) {
            const int sector = first + s;
            std::uint8_t* dst = state.TransferBuffer.data() + static_cast<std::size_t>(s) * kSectorSize;
            if (sector < systemSectors) {
                std::memcpy(dst, system.data() + static_cast<std::size_t>(sector) * kSectorSize,
                            kSectorSize);
            } else {
                std::memset(dst, kFillByte, kSectorSize);
            }
        }
        ok = dev.WriteChunk(state, drive.index, first, count);
        if (!request.quick) {
            port.SetProgressPosition(first + count);
            port.SetPercentText(std::to_string((first + count) * 50 / total) + "%");
            port.ProcessEvents();
        }
    }
    writeProtected = writeProtected || (!ok && dev.WriteProtected(state));
    if (ok && !request.quick) {
        // Read the whole disk back: a format is only good if every sector holds what it should.
        if (!dev.Rewind()) {
            ok = false;
        }
        for (int first = 0; ok && first < total; first += kChunk) {
            const int count = std::min(kChunk, total - first);
            if (!dev.ReadChunk(state, drive.index, first, count)) {
                for (int s = first; s < first + count; ++s) {
                    state.BadSectors.push_back(static_cast<std::uint32_t>(s));
                }
                ok = false;
                break;
            }
            port.SetProgressPosition(total + first + count);
            port.SetPercentText(std::to_string(50 + (first + count) * 50 / total) + "%");
            port.ProcessEvents();
        }
    }
    dev.CloseAndReset(state);
    if (!ok) {
        port.ShowMessage(Say(writeProtected ? MessageId::FormatWriteProtected
                                            : MessageId::FormatWriteError));
    }
    return ok;
}

}  // namespace pelidor
