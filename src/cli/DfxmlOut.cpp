#include "cli/DfxmlOut.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/Cli.h"
#include "cli/FatTarget.h"
#include "listing/AcquisitionRecord.h"

namespace pelidor::cli {

ContentDigester CliDigester() {
    return StandardDigester();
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

bool WriteAcquisitionRecord(const AcquisitionRecord& record,
                            const std::vector<std::uint32_t>& unreadable) {
    const std::string why = WriteAcquisitionRecordFile(record, unreadable, PELIDOR_VERSION);
    if (!why.empty()) {
        PrintMessage(why);
        return false;
    }
    return true;
}

}  // namespace pelidor::cli
