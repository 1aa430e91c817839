/*
 * Turns a list of unreadable sector numbers into a report of what those sectors held.
 * DescribeFilesHitInImage loads a saved image into a memory source with these sectors marked and
 * hands it to DescribeFilesHit, which opens the FAT volume and fills the runs and their lines. If
 * the boot sector does not read, a second attempt goes through AssumedBootSector, but only after
 * WhyNotStandardLayout has found a FAT that matches the medium. Problems are reported in the note;
 * there is no separate error result.
 */
#include "engine/FilesHit.h"

#include "fat/FatVolume.h"
#include "formats/raw/RawFormat.h"
#include "image/ImageFile.h"
#include "engine/TransferEngines.h"
#include "drive/FatFormat.h"

#include <algorithm>
#include <cstdio>

namespace pelidor {
namespace {

// A disk whose boot sector is replaced by the standard one of its medium.
class AssumedBootSector final : public fat::SectorSource {
  public:
    // Only a reference to `disk` is kept, so the wrapped source must outlive this object.
    AssumedBootSector(fat::SectorSource& disk, const MediaEntry& medium) : disk_(disk) {
        const std::vector<std::uint8_t> area = BuildFat12SystemArea(medium, "", 0);
        std::copy(area.begin(), area.begin() + fat::kSectorBytes, boot_.begin());
    }
    std::uint32_t SectorCount() const override { return disk_.SectorCount(); }
    fat::SectorState Read(std::uint32_t sector, fat::SectorBuffer& out) override {
        // Sector 0 always reads as good here. Every other sector, the FATs included, keeps the
        // state the wrapped source reports.
        if (sector == 0) {
            out = boot_;
            return fat::SectorState::Good;
        }
        return disk_.Read(sector, out);
    }

  private:
    fat::SectorSource& disk_;
    fat::SectorBuffer boot_{};
};

// Why the standard layout of `medium` may not be assumed for `source`, or empty when the
// first sector of the first FAT that reads starts with its media byte and two 0xFF bytes
// (FAT entry 0 and 1 as a format writes them).
std::string WhyNotStandardLayout(fat::SectorSource& source, const MediaEntry& medium) {
    const std::uint8_t expected = medium.Fat.mediaByte;
    for (std::uint32_t copy = 0; copy < FatDefaults::kFats; ++copy) {
        fat::SectorBuffer fat{};
        // With 1 reserved sector and 9 sectors per FAT, the copies start at sectors 1 and 10.
        const std::uint32_t sector =
            FatDefaults::kReservedSectors + copy * medium.Fat.sectorsPerFat;
        // Only an unreadable copy passes the decision on. The first copy that reads settles it,
        // since a mismatch returns at once without trying the next.
        if (source.Read(sector, fat) != fat::SectorState::Good) {
            continue;
        }
        if (fat[0] == expected && fat[1] == 0xFF && fat[2] == 0xFF) {
            return {};
        }
        char text[160];
        std::snprintf(text, sizeof text,
                      "the boot sector is unreadable, and FAT copy %u starts with media byte "
                      "0x%02X, not the 0x%02X of a %s disk",
                      static_cast<unsigned>(copy + 1), fat[0], expected, medium.SizeName);
        return text;
    }
    return std::string("the boot sector is unreadable, and no FAT copy reads to check the ") +
           medium.SizeName + " disk's standard layout against";
}

}  // namespace

FilesHit DescribeFilesHit(fat::SectorSource& source, const std::vector<std::uint32_t>& unreadable,
                          const MediaEntry* medium) {
    FilesHit hit;
    if (unreadable.empty()) {
        return hit;
    }
    std::string why;
    auto volume = fat::FatVolume::Open(source, &why);
    fat::SectorBuffer boot{};
    // The standard layout is considered only when sector 0 itself fails to read. A boot sector
    // that reads but holds no usable file system keeps the reason Open gave, because guessing over
    // readable data could name the wrong files.
    if (!volume && medium != nullptr && source.Read(0, boot) != fat::SectorState::Good) {
        if (const std::string refusal = WhyNotStandardLayout(source, *medium); !refusal.empty()) {
            // The refusal replaces Open's reason, being the more specific explanation for the
            // note.
            why = refusal;
        } else {
            AssumedBootSector assumed(source, *medium);
            volume = fat::FatVolume::Open(assumed, &why);
            if (volume) {
                hit.note = std::string("the boot sector is unreadable: the files were named from "
                                       "the standard layout of a ") +
                           medium->SizeName + " disk (its FAT's media byte agrees)";
            }
        }
    }
    if (!volume) {
        hit.note = "the files cannot be named: " + why;
        return hit;
    }
    hit.runs = fat::DescribeSectorRuns(*volume, unreadable);
    for (const fat::SectorRun& run : hit.runs) {
        hit.lines.push_back(run.text);
    }
    return hit;
}

FilesHit DescribeFilesHitInImage(const std::filesystem::path& image,
                                 const std::vector<std::uint32_t>& unreadable) {
    if (unreadable.empty()) {
        return {};
    }
    const formats::ImageFormat* format = WholeDiskFormat(image.string());
    // The reader is chosen by the image's name, as the save chose its writer. A disk model format
    // takes precedence, and RawFormat serves names that have none.
    if (SavesBareSectors(image.string()) || format != nullptr) {
        // Bare sectors, or a format of the disk model, as a save wrote them for this name.
        const formats::ReadResult read =
            (format != nullptr ? *format : formats::RawFormat()).Read(image);
        if (!read.disk) {
            FilesHit hit;
            hit.note = "the image cannot be read back: " +
                       (read.messages.empty() ? std::string() : read.messages.front().text);
            return hit;
        }
        // Passing the list marks these sectors as unreadable in memory, so the boot sector
        // fallback also works for an image when sector 0 is among them.
        fat::MemorySectorSource source(read.disk->Bytes(), unreadable);
        return DescribeFilesHit(source, unreadable, read.disk->Medium());
    }
    ImageFileContents contents;
    std::vector<std::uint8_t> sectors;
    const ImageReadStatus read = ReadImageFile(image, contents);
    std::string problem = ImageReadMessage(read, image.string());
    // Sectors are extracted only from an image that was read. The extraction's message then
    // replaces the read message, and an empty text means both steps succeeded.
    if (read == ImageReadStatus::Ok) {
        problem = SectorStatusMessage(ExtractSectors(contents, sectors));
    }
    if (!problem.empty()) {
        FilesHit hit;
        hit.note = "the image cannot be read back: " + problem;
        return hit;
    }
    fat::MemorySectorSource source(sectors, unreadable);
    // The medium comes from the code in the image's header here, not from the disk model as in the
    // branch above.
    return DescribeFilesHit(source, unreadable, MediaByCode(contents.Header.MediaCode));
}

std::vector<std::string> FilesHitText(const FilesHit& hit) {
    std::vector<std::string> text = hit.lines;
    // An empty note is left out, so callers do not show a blank last line.
    if (!hit.note.empty()) {
        text.push_back(hit.note);
    }
    return text;
}

}  // namespace pelidor
