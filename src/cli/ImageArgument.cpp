/*
 * Decides by content which reader an image argument belongs to, and reads disks of the registry's
 * formats. OpenImage probes the file once and sorts the result into an ImageKind; ReadDiskOrSay
 * turns a probed file into a disk or prints why it cannot. The remaining functions explain a
 * refused file and report a disk's bad sectors.
 */
#include "cli/ImageArgument.h"

#include "cli/Cli.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "formats/raw/RawFormat.h"

#include <filesystem>
#include <iostream>
#include <vector>

namespace pelidor::cli {

const formats::ImageFormat* FormatOfFile(const std::string& path) {
    return formats::ProbeFileFormat(path);
}

// Opens and probes the file on each call and drops the open file; a caller that goes on to read it
// can keep the result of OpenImage instead.
ImageKind KindOfImage(const std::string& path) {
    return OpenImage(path).kind;
}

OpenedImage OpenImage(const std::string& path) {
    OpenedImage opened{ImageKind::ImageFile, formats::ProbeFile(path)};
    const formats::ImageFormat* format = opened.file.format;
    // Formats are told apart by address, so the registry must hand out the same objects as
    // PldFormat() and RawFormat(). No format at all keeps the ImageFile set above.
    if (format != nullptr && format != &formats::PldFormat()) {
        opened.kind = format == &formats::RawFormat() ? ImageKind::Bare : ImageKind::Other;
    }
    return opened;
}

std::optional<formats::DiskImage> ReadDiskOrSay(const std::string& path) {
    return ReadDiskOrSay(formats::ProbeFile(path), path);
}

std::optional<formats::DiskImage> ReadDiskOrSay(formats::ProbedFile probed,
                                                const std::string& path) {
    formats::ReadResult read = formats::ReadImageFile(std::move(probed), path, nullptr);
    if (!read.disk) {
        PrintMessages(read.messages);
        return std::nullopt;
    }
    // The move is needed: read.disk is a member, which a plain return would copy with all its
    // sectors.
    return std::move(read.disk);
}

void SayWhatWasLookedFor(const std::string& path) {
    // Filled by the probe in the last part of the condition below, so it is set by the time the
    // message uses it.
    std::uint64_t size = 0;
    std::error_code ec;
    // A name that claims a format has been judged by that format's reader, in its words.
    if (!std::filesystem::is_regular_file(path, ec) || formats::FormatForPath(path) != nullptr ||
        formats::ProbeFileFormat(path, &size) != nullptr) {
        return;
    }
    PrintMessage(formats::NoFormatMessage(path, size));
}

bool ReportBadSectors(const formats::DiskImage& disk) {
    const int mediaCode = MediaCodeOf(disk);
    bool any = false;
    for (std::uint32_t lba = 0; lba < disk.SectorCount(); ++lba) {
        const formats::SectorState status = disk.Status(lba);
        if (status == formats::SectorState::Unreadable ||
            status == formats::SectorState::DataError) {
            std::cerr << SectorLocationText(lba, mediaCode)
                      << (status == formats::SectorState::Unreadable ? ": unreadable"
                                                                     : ": data error")
                      << '\n';
            any = true;
        }
    }
    std::cerr.flush();
    return any;
}

int MediaCodeOf(const formats::DiskImage& disk) {
    const MediaEntry* medium = disk.Medium();
    // A disk without a medium gives 0 instead of a null dereference.
    return medium != nullptr ? medium->MediaCode : 0;
}

}  // namespace pelidor::cli
