#include "cli/DfxmlOut.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <iostream>

#include "cli/Cli.h"
#include "cli/FatTarget.h"
#include "cli/SectorHashes.h"
#include "formats/Registry.h"
#include "sys/FileReplace.h"
#include "sys/Utf8Path.h"

namespace pelidor::cli {

ContentDigester CliDigester() {
    return [](std::span<const std::uint8_t> bytes) -> std::optional<ContentDigests> {
        const auto hashes = HashContents(bytes);
        if (!hashes) {
            return std::nullopt;
        }
        return ContentDigests{hashes->md5, hashes->sha1, hashes->sha256};
    };
}

int ListDfxml(const std::string& target, const std::vector<std::uint32_t>* damaged) {
    const auto fs = FatTarget::Open(target, damaged);
    if (!fs) {
        return kExitFailed;
    }
    DfxmlInput input;
    input.programVersion = PELIDOR_VERSION;
    input.source = &fs->Source();
    input.volume = &fs->Volume();
    if (damaged != nullptr) {
        input.unreadable = *damaged;
    }
    input.digest = CliDigester();
    WriteDfxml(std::cout, input);
    std::cout.flush();
    return fs->ReportUnreadable() ? kExitBadSectors : kExitDone;
}

void AddNoteOption(CLI::App& cmd, std::optional<std::string>& note) {
    cmd.add_option("--note", note, "The operator's note, kept in the record (UTF-8)");
}

std::string RecordPathFor(const std::string& image) {
    return image + ".dfxml";
}

std::string NowUtc() {
    return Iso8601Utc(std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
}

bool WriteAcquisitionRecord(const AcquisitionRecord& record,
                            const std::vector<std::uint32_t>& unreadable) {
    const std::string path = RecordPathFor(record.image);
    formats::ReadResult read = formats::ReadImageFile(sys::PathFromUtf8(record.image), nullptr);
    if (!read.disk) {
        PrintMessage("The record " + path + " was not written: " + record.image +
                     " could not be read back" +
                     (read.messages.empty() ? std::string() : " (" + read.messages.front() + ")"));
        return false;
    }
    for (const std::uint32_t sector : unreadable) {
        read.disk->SetStatus(sector, formats::SectorState::Unreadable);
    }
    AcquisitionRecord completed = record;
    completed.endTime = NowUtc();
    completed.outcome = std::to_string(unreadable.size()) + " unreadable";
    completed.sectorCount = read.disk->SectorCount();
    if (!completed.sectorDigests) {
        completed.sectorDigests = CliDigester()(read.disk->Bytes());
    }
    const std::string document =
        DfxmlOfDisk(*read.disk, PELIDOR_VERSION, CliDigester(), &completed);
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
    const ReplaceResult written = ReplaceFileContents(sys::PathFromUtf8(path), {bytes});
    if (!written.Ok) {
        PrintMessage("The record " + path + " was not written: " + written.Error);
        return false;
    }
    return true;
}

}  // namespace pelidor::cli
