// pelidor-cli mount IMAGE DIR [--read-write] [--foreground]: the image's FAT file system as a
// folder (mount/FuseMount.h), returning once it is mounted unless --foreground.
//
// Refuses, in this order, before anything is mounted:
//   1. this build cannot mount (Windows, or built without libfuse3);
//   2. DIR is not a folder;
//   3. without --read-write: no format reads IMAGE (the formats' messages), its sectors are
//      not 512 bytes, or its FAT12 file system cannot be read. Sectors IMAGE marks
//      unreadable, and those its rescue map (IMAGE.map) holds as not read, make the reads
//      over them fail;
//   3. with --read-write: what the edit commands refuse (cli/EditedImage.h: a drive, a file
//      that cannot be written or that another run holds, unreadable sectors, a damaged file
//      system), a format that is only read (Teledisk), and a rescue map that holds sectors as
//      not read. The image stays locked until it is unmounted, so a second writer (another
//      mount, describe, the window's Save) is refused meanwhile.
#include "cli/Cli.h"
#include "cli/EditedImage.h"
#include "cli/ImageArgument.h"
#include "cli/RescueDamage.h"
#include "formats/DiskImage.h"
#include "mount/FuseMount.h"
#include "mount/MountedDisk.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelidor::cli {

namespace {

namespace fs = std::filesystem;

struct MountOptions {
    std::string image;
    std::string folder;
    bool readWrite = false;
    bool foreground = false;
};

int Serve(mount::MountedDisk& disk, const MountOptions& o, const mount::WriteBack& writeBack) {
    std::string why;
    mount::ServeOptions serve;
    serve.foreground = o.foreground;
    if (!mount::ServeMount(disk, o.folder, serve, writeBack, &why)) {
        PrintMessage(why);
        return kExitFailed;
    }
    return kExitDone;
}

int MountReadOnly(const MountOptions& o) {
    std::optional<formats::DiskImage> disk = ReadDiskOrSay(o.image);
    if (!disk) {
        return kExitFailed;
    }
    if (disk->SectorBytes() != fat::kSectorBytes) {
        PrintMessage(o.image + " cannot be mounted: its sectors are not 512 bytes.");
        return kExitFailed;
    }
    bool failed = false;
    const std::optional<RescueDamage> damage = ReadRescueDamage(o.image, "", failed);
    if (failed) {
        return kExitFailed;
    }
    std::vector<std::uint32_t> unreadable = damage ? damage->sectors : std::vector<std::uint32_t>{};
    for (std::uint32_t lba = 0; lba < disk->SectorCount(); ++lba) {
        const formats::SectorState state = disk->Status(lba);
        if (state == formats::SectorState::Unreadable ||
            state == formats::SectorState::DataError) {
            unreadable.push_back(lba);
        }
    }
    const auto bytes = disk->Bytes();
    std::string why;
    std::optional<mount::MountedDisk> mounted = mount::MountedDisk::OpenReadOnly(
        {bytes.begin(), bytes.end()}, std::move(unreadable), &why);
    if (!mounted) {
        PrintMessage(o.image + " cannot be mounted: " + why + ".");
        return kExitFailed;
    }
    disk.reset();
    return Serve(*mounted, o, [](std::span<const std::uint8_t>) { return false; });
}

int MountReadWrite(const MountOptions& o) {
    std::unique_ptr<EditedImage> edited = EditedImage::Open(o.image, true);
    if (!edited) {
        return kExitFailed;
    }
    if (!edited->Format().Writes()) {
        PrintMessage(o.image + " cannot be mounted with --read-write: " +
                     std::string(edited->Format().Name()) +
                     " files are only read. Mount it without --read-write, or convert it to an "
                     "image that can be written.");
        return kExitFailed;
    }
    bool failed = false;
    const std::optional<RescueDamage> damage = ReadRescueDamage(o.image, "", failed);
    if (failed) {
        return kExitFailed;
    }
    if (damage && !damage->sectors.empty()) {
        PrintMessage(o.image + " cannot be mounted with --read-write: its map " +
                     damage->mapPath + " holds sectors as not read.");
        return kExitFailed;
    }
    std::string why;
    std::optional<mount::MountedDisk> mounted =
        mount::MountedDisk::OpenWritable(edited->Writer(), &why);
    if (!mounted) {
        PrintMessage(o.image + " cannot be mounted: " + why + ".");
        return kExitFailed;
    }
    return Serve(*mounted, o, [&](std::span<const std::uint8_t> sectors) {
        return edited->SaveSectors(sectors) == kExitDone;
    });
}

int RunMount(MountOptions o) {
    if (!mount::CanMount()) {
        PrintMessage("Mounting an image as a folder is not available on this system.");
        return kExitFailed;
    }
    std::error_code ec;
    if (!fs::is_directory(o.folder, ec)) {
        PrintMessage(o.folder + " is not a folder to mount on.");
        return kExitFailed;
    }
    // In the background the current folder is "/": the image is named from the root.
    if (const fs::path absolute = fs::absolute(o.image, ec); !ec) {
        o.image = absolute.string();
    }
    return o.readWrite ? MountReadWrite(o) : MountReadOnly(o);
}

}  // namespace

void AddMountCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand(
        "mount", "Mount an image's files as a folder (FUSE): read-only unless --read-write");
    auto o = std::make_shared<MountOptions>();
    cmd->add_option("IMAGE", o->image, "The image, in any format pelidor-cli reads")->required();
    cmd->add_option("DIR", o->folder, "The empty folder to mount it on")->required();
    cmd->add_flag("--read-write", o->readWrite,
                  "Allow changes; they are written back to IMAGE on unmount, fsync and after a "
                  "short pause");
    cmd->add_flag("--foreground", o->foreground,
                  "Stay in the foreground; Ctrl-C unmounts");
    cmd->callback([o, &exitCode] { exitCode = RunMount(*o); });
}

}  // namespace pelidor::cli
