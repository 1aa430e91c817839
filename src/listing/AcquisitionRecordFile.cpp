#include "listing/AcquisitionRecordFile.h"

#include <chrono>
#include <span>

#include "formats/Registry.h"
#include "sys/FileReplace.h"
#include "sys/SectorHashes.h"
#include "sys/Utf8Path.h"

namespace pelidor {

ContentDigester SystemDigester() {
    return [](std::span<const std::uint8_t> bytes) -> std::optional<ContentDigests> {
        const auto hashes = sys::HashContents(bytes);
        if (!hashes) {
            return std::nullopt;
        }
        return ContentDigests{hashes->md5, hashes->sha1, hashes->sha256};
    };
}

std::string RecordPathFor(const std::string& image) {
    return image + ".dfxml";
}

std::string NowUtc() {
    return Iso8601Utc(std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
}

std::string WriteAcquisitionRecordFile(const AcquisitionRecord& record,
                                       const std::vector<std::uint32_t>& unreadable,
                                       const std::string& programVersion) {
    const std::string path = RecordPathFor(record.image);
    formats::ReadResult read = formats::ReadImageFile(sys::PathFromUtf8(record.image), nullptr);
    if (!read.disk) {
        return "The record " + path + " was not written: " + record.image +
               " could not be read back" +
               (read.messages.empty() ? std::string() : " (" + read.messages.front() + ")");
    }
    for (const std::uint32_t sector : unreadable) {
        read.disk->SetStatus(sector, formats::SectorState::Unreadable);
    }
    AcquisitionRecord completed = record;
    completed.endTime = NowUtc();
    completed.outcome = std::to_string(unreadable.size()) + " unreadable";
    completed.sectorCount = read.disk->SectorCount();
    if (!completed.sectorDigests) {
        completed.sectorDigests = SystemDigester()(read.disk->Bytes());
    }
    const std::string document =
        DfxmlOfDisk(*read.disk, programVersion, SystemDigester(), &completed);
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
    const ReplaceResult written = ReplaceFileContents(sys::PathFromUtf8(path), {bytes});
    if (!written.Ok) {
        return "The record " + path + " was not written: " + written.Error;
    }
    return {};
}

std::string WriteBatchRecord(const BatchSettings& settings, const BatchDisk& disk,
                             const std::string& programVersion) {
    std::optional<ContentDigests> digests;
    if (!disk.sha256.empty()) {
        digests = ContentDigests{disk.md5, disk.sha1, disk.sha256};
    }
    const AcquisitionRecord acquisition{.command = settings.command,
                                        .image = disk.image,
                                        .startTime = disk.started,
                                        .drive = settings.drive,
                                        .device = settings.device,
                                        .medium = disk.medium,
                                        .sectorDigests = digests,
                                        .note = disk.note};
    return WriteAcquisitionRecordFile(acquisition, disk.unreadable, programVersion);
}

}  // namespace pelidor
