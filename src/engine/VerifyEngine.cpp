/*
 * Reads a floppy back and compares it sector by sector with the sectors of an image. After a
 * restore that left no error, VerifyAfterRestore loads the image into memory, VerifyDisk reads the
 * disk one track at a time against it, and the sectors that differ or cannot be read are put into
 * one message. That message is worked out from the image's own FAT volume, not the disk's, so
 * damage on the disk does not disturb it. Cancelling goes through the shared TransferState: the
 * port's events set the flag, and the compare loop looks at it between tracks.
 */
#include "engine/VerifyEngine.h"

#include <algorithm>
#include <cstring>

#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "image/ImageFile.h"
#include "engine/MediaDetection.h"
#include "engine/RescueDrive.h"

namespace pelidor {
namespace {

// A compare reads one track per step: the unit a drive reads in one turn.
std::uint32_t TrackSectors(std::uint32_t sectorCount) {
    // The product is widened to 64 bits before the lookup, so a large sector count cannot wrap
    // into the size of a known medium. A size the table lacks takes the default medium's track
    // length; this only sets the step, not which sectors are compared.
    const MediaEntry* media = MediaByByteSize(std::uint64_t{sectorCount} * kSectorSize);
    return (media != nullptr ? *media : DefaultMedia()).DiskGeometry.sectorsPerTrack;
}

// An empty total counts as finished, which also avoids a division by zero. The division rounds
// down: 2879 of 2880 gives "99%", and "100%" appears only when all are done.
std::string Percent(std::uint32_t done, std::uint32_t total) {
    return std::to_string(total == 0 ? 100 : std::uint64_t{done} * 100 / total) + "%";
}

}  // namespace

// std::merge needs both lists in ascending order, which VerifyDisk ensures by appending as it
// walks upward. It puts a sector in one list or the other, so none is counted twice: differing {3,
// 9} and unreadable {5} give {3, 5, 9}.
std::vector<std::uint32_t> VerifyResult::Mismatches() const {
    std::vector<std::uint32_t> all;
    std::merge(differing.begin(), differing.end(), unreadable.begin(), unreadable.end(),
               std::back_inserter(all));
    return all;
}

VerifyResult VerifyDisk(TransferState& state, UserPort& port, platform::Drive drive,
                        std::span<const std::uint8_t> expected) {
    VerifyResult result;
    // Whole sectors only: bytes of `expected` after the last full 512 are not compared.
    const auto total = static_cast<std::uint32_t>(expected.size() / kSectorSize);
    auto disk = OpenRescueDrive(state, drive, &result.error);
    if (!disk) {
        result.outcome = VerifyOutcome::CannotOpen;
        return result;
    }
    const std::uint32_t track = TrackSectors(total);
    std::vector<std::uint8_t> buffer(std::size_t{track} * kSectorSize);

    port.SetProgressRange(static_cast<int>(total));
    port.SetProgressPosition(0);
    port.SetPercentText("0%");
    port.ProcessEvents();

    for (std::uint32_t first = 0; first < total; first += track) {
        if (state.CancelRequested) {
            result.outcome = VerifyOutcome::Cancelled;
            break;
        }
        // The last step may be shorter: 20 sectors with a track of 9 go as 9, 9 and 2.
        const std::uint32_t count = std::min(track, total - first);
        // Sectors [first, first + whole) of this track were read in one request; the rest
        // one by one, so that only the sectors that really fail are named.
        const std::uint32_t whole = disk->ReadRunUncached(first, count, buffer.data());
        bool removed = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t sector = first + i;
            std::uint8_t* got = buffer.data() + std::size_t{i} * kSectorSize;
            // Below `whole` the bytes are already in the buffer and no second read is made. With
            // `whole` 4 and `count` 9, sectors first + 4 to first + 8 are read singly. A sector
            // that fails is not compared, since its buffer holds nothing to judge.
            if (i >= whole && !disk->ReadSectorUncached(sector, got)) {
                result.unreadable.push_back(sector);
                if (disk->LastError().kind == platform::OsErrorKind::kNoMedium) {
                    // The break leaves only the inner loop, so the flag carries the removal to the
                    // outer one.
                    removed = true;
                    break;
                }
                continue;
            }
            if (std::memcmp(got, expected.data() + std::size_t{sector} * kSectorSize,
                            kSectorSize) != 0) {
                result.differing.push_back(sector);
            }
        }
        if (removed) {
            // No later read can succeed: the rest is unreadable without asking the drive.
            for (std::uint32_t s = result.unreadable.back() + 1; s < total; ++s) {
                result.unreadable.push_back(s);
            }
            result.error = disk->LastError();
            result.outcome = VerifyOutcome::DiskRemoved;
            result.compared = total;
            break;
        }
        result.compared = first + count;
        port.SetProgressPosition(static_cast<int>(result.compared));
        port.SetPercentText(Percent(result.compared, total));
        // A click on Cancel handled here is seen at the top of the next pass. After the last track
        // there is no next pass, so the finished comparison stands.
        port.ProcessEvents();
    }
    return result;
}

std::vector<std::string> DescribeMismatches(std::span<const std::uint8_t> imageSectors,
                                            const std::vector<std::uint32_t>& sectors) {
    fat::MemorySectorSource source(imageSectors);
    const auto volume = fat::FatVolume::Open(source);
    if (!volume) {
        return {kVerifyFilesUnknown};
    }
    return fat::DescribeSectors(*volume, sectors);
}

// nullopt means the image holds no volume that can be opened, which a caller can tell apart from
// an empty list of runs.
std::optional<std::vector<fat::SectorRun>> MismatchRuns(
    std::span<const std::uint8_t> imageSectors, const std::vector<std::uint32_t>& sectors) {
    fat::MemorySectorSource source(imageSectors);
    const auto volume = fat::FatVolume::Open(source);
    if (!volume) {
        return std::nullopt;
    }
    return fat::DescribeSectorRuns(*volume, sectors);
}

Message SayVerifyFailed(const VerifyResult& result, std::span<const std::uint8_t> imageSectors) {
    const std::vector<std::uint32_t> bad = result.Mismatches();
    std::string lines;
    for (const std::string& line : DescribeMismatches(imageSectors, bad)) {
        lines += (lines.empty() ? "" : "\n") + line;
    }
    return Say(MessageId::VerifyFailed, {std::to_string(bad.size()), lines});
}

std::string VerifyFailedText(const VerifyResult& result,
                             std::span<const std::uint8_t> imageSectors) {
    return SayVerifyFailed(result, imageSectors).text;
}

std::optional<ImageToCompare> ReadImageToCompare(const std::string& imagePath, Message& why) {
    ImageToCompare image;
    const formats::ImageFormat* format = formats::ProbeFileFormat(imagePath);
    // Files of the program's own format, and files no format claims, go on to ReadImageFile below,
    // whose status supplies the message.
    if (format != nullptr && format != &formats::PldFormat()) {
        // Another format (ImageDisk, bare sectors, zip): its disk, read whole.
        formats::ReadResult read = format->Read(imagePath);
        // A disk without a known medium is refused too, because the media code is taken from it.
        if (!read.disk || read.disk->Medium() == nullptr) {
            why = read.messages.empty() ? Say(MessageId::NotAnImage) : read.messages.front();
            return std::nullopt;
        }
        image.sectors.assign(read.disk->Bytes().begin(), read.disk->Bytes().end());
        image.mediaCode = read.disk->Medium()->MediaCode;
        for (std::uint32_t s = 0; s < read.disk->SectorCount(); ++s) {
            if (read.disk->Status(s) != formats::SectorState::Good) {
                // The sector's bytes stay in image.sectors, so that sector s is still found at s x
                // 512; this list tells which of them the image does not vouch for.
                image.notHeld.push_back(s);
            }
        }
        return image;
    }
    ImageFileContents contents;
    const ImageReadStatus read = ReadImageFile(imagePath, contents);
    why = SayImageRead(read, imagePath);
    if (read == ImageReadStatus::Ok) {
        // Extraction needs a file that was read whole, so it runs only after Ok, and its message
        // replaces the one from the read.
        why = SaySectorStatus(ExtractSectors(contents, image.sectors));
    }
    // An empty text is the sign of success here, so `why` is left empty when an image is returned.
    if (!why.text.empty()) {
        return std::nullopt;
    }
    image.mediaCode = contents.Header.MediaCode;
    return image;
}

const MediaEntry* MediumToCompare(TransferState& state, UserPort& port, platform::Drive drive) {
    const MediumSizes sizes = ReadMediumSizes(drive);
    // The size the device reports decides when it matches a known medium; detection, which fills
    // state.DetectedMedia, runs only when the size is missing or unknown.
    if (const MediaEntry* bySize =
            sizes.deviceBytes ? MediaByByteSize(*sizes.deviceBytes) : nullptr) {
        return bySize;
    }
    return DetectMedia(state, port, drive) ? MediaByCode(state.DetectedMedia.MediaCode) : nullptr;
}

bool VerifyAfterRestore(TransferState& state, UserPort& port, platform::Drive drive,
                        const std::string& imagePath, bool restored) {
    // A cancelled or failed restore has been told already; its disk is partly written on
    // purpose or by a failure the user knows of.
    if (!restored || state.CancelRequested || state.DiskErrorSeen || !state.BadSectors.empty()) {
        return false;
    }
    Message why;
    const std::optional<ImageToCompare> image = ReadImageToCompare(imagePath, why);
    if (!image) {
        port.ShowMessage(Say(MessageId::VerifyCannotRead, {why.text}));
        return false;
    }
    const std::vector<std::uint8_t>& sectors = image->sectors;
    // The transfer window stays open (and cannot be closed) while the disk is read back.
    state.TransferFinished = false;
    const VerifyResult result = VerifyDisk(state, port, drive, sectors);
    state.TransferFinished = true;
    switch (result.outcome) {
        case VerifyOutcome::CannotOpen:
            port.ShowMessage(Say(MessageId::VerifyCannotRead, {result.error.message}));
            return false;
        case VerifyOutcome::Cancelled:
            return false;
        case VerifyOutcome::Compared:
        // A removed disk is reported like any mismatch: VerifyDisk has already listed every sector
        // from the failed one on as unreadable.
        case VerifyOutcome::DiskRemoved:
            break;
    }
    if (result.Same()) {
        return true;
    }
    port.ShowMessage(SayVerifyFailed(result, sectors));
    return false;
}

}  // namespace pelidor
