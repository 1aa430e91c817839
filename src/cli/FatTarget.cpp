/*
 * Opens a drive, an image file or a disk of another format as one stream of sectors and reads a
 * FAT12 volume from it. FatTarget::Open picks the sector source that fits the target, may wrap it
 * in one that blanks the sectors a rescue map names, and only then lets fat::FatVolume read
 * through it. The sources hold references to the target's unreadable_ set, and the drive's source
 * to removed_ as well, so damage met by the volume, by ReadFile or through Source() ends up in one
 * place. ReportUnreadable prints that set and is therefore called after the reads.
 */
#include "cli/FatTarget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/Cli.h"
#include "cli/CliPort.h"
#include "cli/DriveArgument.h"
#include "cli/ImageArgument.h"
#include "image/ImageFile.h"
#include "image/ImageHeader.h"
#include "engine/MediaDetection.h"
#include "engine/SectorDevice.h"
#include "engine/TransferState.h"

namespace pelidor::cli {
namespace {

// The disk in a drive, one sector per read through the sector device, as a save reads it
// (ReadOneSector). Once the drive says it has no medium (ENOMEDIUM), `removed` is set and no
// sector is read again: each is NotYetRead, and none is listed as unreadable.
class DriveSectorSource final : public fat::SectorSource {
  public:
    DriveSectorSource(TransferState& state, SectorDevice& device, int drive,
                      std::set<std::uint32_t>& unreadable, bool& removed)
        : state_(state), device_(device), drive_(drive), unreadable_(unreadable),
          removed_(removed) {}

    std::uint32_t SectorCount() const override { return state_.DetectedMedia.SectorCount; }

    fat::SectorState Read(std::uint32_t sector, fat::SectorBuffer& out) override {
        // Zeroed before anything can fail, so that each return other than Good hands back zeros
        // and not the bytes of an earlier sector.
        out.fill(0);
        if (removed_) {
            return fat::SectorState::NotYetRead;
        }
        // A number at or past the sector count counts as unreadable without a request to the
        // drive.
        const SectorRead read = sector < SectorCount()
                                    ? ReadOneSector(state_, port_, drive_,
                                                    static_cast<int>(sector), device_)
                                    : SectorRead::kUnreadable;
        // Tested before the general failure below, because a removed disk says nothing about this
        // sector: it must not enter the unreadable list.
        if (read == SectorRead::kDiskRemoved) {
            removed_ = true;
            return fat::SectorState::NotYetRead;
        }
        if (read != SectorRead::kRead) {
            unreadable_.insert(sector);
            return fat::SectorState::Unreadable;
        }
        // ReadOneSector leaves its data in the shared transfer state, so the sector is copied out
        // here before another read can use the buffer.
        std::memcpy(out.data(), state_.TransferBuffer.data(), fat::kSectorBytes);
        return fat::SectorState::Good;
    }

  private:
    TransferState& state_;
    SectorDevice& device_;
    int drive_;
    std::set<std::uint32_t>& unreadable_;
    bool& removed_;
    CliPort port_;  // shows nothing: the reads ask no question
};

// An image file's sectors, read from the file when asked (a raw payload is never read whole).
// A sector the file fails to give (a read error of the file) is unreadable, as on a drive.
class ImageFileSectorSource final : public fat::SectorSource {
  public:
    ImageFileSectorSource(std::unique_ptr<ImageSectorReader> image,
                          std::set<std::uint32_t>& unreadable)
        : image_(std::move(image)), unreadable_(unreadable) {}

    std::uint32_t SectorCount() const override { return image_->Header().SectorCount; }

    fat::SectorState Read(std::uint32_t sector, fat::SectorBuffer& out) override {
        if (!image_->ReadSectors(sector, 1, out.data())) {
            // A failed read may have written part of the buffer; callers count on zeros.
            out.fill(0);
            // A number past the end is refused but not listed, since the disk has no such sector
            // to report.
            if (sector < SectorCount()) {
                unreadable_.insert(sector);
            }
            return fat::SectorState::Unreadable;
        }
        return fat::SectorState::Good;
    }

  private:
    std::unique_ptr<ImageSectorReader> image_;
    std::set<std::uint32_t>& unreadable_;
};

// A disk another image format read (ImageDisk, Teledisk, zip), held in memory: a sector the
// file marks unreadable or read with a data error is unreadable here, as on a drive, and its
// bytes (zeros, or what was salvaged) are not the file's.
class DiskImageSectorSource final : public fat::SectorSource {
  public:
    DiskImageSectorSource(formats::DiskImage disk, std::set<std::uint32_t>& unreadable)
        : disk_(std::move(disk)), unreadable_(unreadable) {}

    std::uint32_t SectorCount() const override { return disk_.SectorCount(); }

    fat::SectorState Read(std::uint32_t sector, fat::SectorBuffer& out) override {
        const auto bytes = disk_.Sector(sector);
        const formats::SectorState status = disk_.Status(sector);
        // The length is compared first, so the copy below cannot run past either buffer. States
        // other than the two named here pass as Good with their bytes.
        if (bytes.size() != out.size() || status == formats::SectorState::Unreadable ||
            status == formats::SectorState::DataError) {
            out.fill(0);
            if (sector < SectorCount()) {
                unreadable_.insert(sector);
            }
            return fat::SectorState::Unreadable;
        }
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return fat::SectorState::Good;
    }

  private:
    formats::DiskImage disk_;
    std::set<std::uint32_t>& unreadable_;
};

// `inner` with the sectors a rescue map holds as not read made unreadable (zeros), as a
// drive's bad sectors are.
class MapDamageSource final : public fat::SectorSource {
  public:
    MapDamageSource(std::unique_ptr<fat::SectorSource> inner,
                    const std::vector<std::uint32_t>& damaged,
                    std::set<std::uint32_t>& unreadable)
        : inner_(std::move(inner)), damaged_(damaged.begin(), damaged.end()),
          unreadable_(unreadable) {}

    std::uint32_t SectorCount() const override { return inner_->SectorCount(); }

    fat::SectorState Read(std::uint32_t sector, fat::SectorBuffer& out) override {
        // The map wins over the inner source: a damaged sector is not asked for there, even if the
        // image holds bytes for it. It is listed only when somebody reads it, so the report names
        // the damage that was met and not the whole map.
        if (damaged_.count(sector) == 0) {
            return inner_->Read(sector, out);
        }
        out.fill(0);
        unreadable_.insert(sector);
        return fat::SectorState::Unreadable;
    }

  private:
    std::unique_ptr<fat::SectorSource> inner_;
    std::set<std::uint32_t> damaged_;
    std::set<std::uint32_t>& unreadable_;
};

}  // namespace

// Kept on the heap behind drive_, because DriveSectorSource holds references to the state and the
// device, whose addresses must not change while the source lives.
struct FatTarget::Drive {
    std::unique_ptr<DriveSelection> selection;
    TransferState state;
    SectorDevice device;
};

// Defined here, where Drive is a complete type, as the unique_ptr needs to delete it. The members
// go after this body in reverse order of declaration, so the volume and the source are gone before
// the drive state they refer to.
FatTarget::~FatTarget() {
    if (drive_) {
        CloseHandle(drive_->device);
    }
}

bool NamesADrive(const std::string& target) {
    if (target == "A:" || target == "a:" || target == "B:" || target == "b:") {
        return true;
    }
    // The error_code overloads keep a missing or inaccessible path from throwing; it is simply no
    // drive.
    std::error_code ec;
    const auto status = std::filesystem::status(target, ec);
    if (ec) {
        return false;
    }
    if (std::filesystem::is_block_file(status)) {
        return true;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return false;
    }
    const auto size = std::filesystem::file_size(target, ec);
    // The cheap size test comes before KindOfImage, which opens and probes the file. A file with
    // the exact size of a medium is still no drive if its content belongs to another format.
    return !ec && MediaByByteSize(size) != nullptr && KindOfImage(target) == ImageKind::Bare;
}

std::unique_ptr<FatTarget> FatTarget::Open(const std::string& target,
                                           const std::vector<std::uint32_t>* damaged) {
    // The constructor is private, so std::make_unique cannot be used.
    std::unique_ptr<FatTarget> t(new FatTarget);
    if (NamesADrive(target)) {
        std::string error;
        auto selection = ResolveDriveArgument(target, &error);
        if (!selection) {
            PrintMessage(error);
            return nullptr;
        }
        // Stored in the target before the device is opened, so that a later failure, such as a
        // disk without FAT12, closes the device through the destructor.
        t->drive_ = std::make_unique<Drive>();
        Drive& d = *t->drive_;
        d.selection = std::move(selection);
        CliPort port;
        if (!DetectMedia(d.state, port, d.selection->drive())) {
            return nullptr;
        }
        d.device = OpenSectorDevice(d.state, d.selection->drive(), false);
        if (!d.device.IsOpen()) {
            PrintMessage("Cannot read " + d.selection->label() + ": " +
                         d.device.LastError().message);
            return nullptr;
        }
        t->mediaCode_ = d.state.DetectedMedia.MediaCode;
        // The references to unreadable_ and removed_ stay good after the return, because the
        // target itself is on the heap and only its pointer moves.
        t->source_ =
            std::make_unique<DriveSectorSource>(d.state, d.device, d.selection->drive().index,
                                                t->unreadable_, t->removed_);
    } else if (KindOfImage(target) == ImageKind::Other) {
        auto disk = ReadDiskOrSay(target);
        if (!disk) {
            return nullptr;
        }
        // Taken before the disk is moved into its source on the next statement.
        t->mediaCode_ = MediaCodeOf(*disk);
        t->source_ = std::make_unique<DiskImageSectorSource>(std::move(*disk), t->unreadable_);
    } else {
        auto image = std::make_unique<ImageSectorReader>();
        ImageReadStatus read = image->Open(target);
        if (read == ImageReadStatus::Ok) {
            read = image->Load();
        }
        std::string message = ImageReadMessage(read, target);
        // A file that reads well can still fail the image check, so the check's verdict replaces
        // the read message. An empty message is what lets the image through.
        if (read == ImageReadStatus::Ok) {
            message = SectorStatusMessage(image->Check().Status);
        }
        if (!message.empty()) {
            PrintMessage(message);
            SayWhatWasLookedFor(target);
            return nullptr;
        }
        t->mediaCode_ = image->Header().MediaCode;
        t->source_ = std::make_unique<ImageFileSectorSource>(std::move(image), t->unreadable_);
    }
    // Wrapped before the volume is opened, so that damage in the boot sector, FATs and folders is
    // seen too, not only damage in files. The wrapper copies the list, so the caller's vector need
    // not outlive this call.
    if (damaged != nullptr) {
        t->source_ =
            std::make_unique<MapDamageSource>(std::move(t->source_), *damaged, t->unreadable_);
    }
    std::string why;
    t->volume_ = fat::FatVolume::Open(*t->source_, &why);
    // Asked before volume_: after a removal the remaining reads give zeros, and the user would
    // otherwise be told that the disk holds no FAT12. A volume that did open is refused as well.
    if (t->removed_) {
        PrintMessage(std::string(kDiskRemovedText) + ": its files cannot be read.");
        return nullptr;
    }
    if (!t->volume_) {
        PrintMessage(target + " holds no FAT12 file system: " + why);
        return nullptr;
    }
    for (const std::string& note : t->volume_->Notes()) {
        PrintMessage(note);
    }
    return t;
}

// Walks the cluster chain and stops at the declared size or the end of the chain, whichever comes
// first. With 512-byte sectors, one per cluster, a size of 1300 takes 512 + 512 + 276 bytes from
// three clusters; if the chain was cut after two, 1024 bytes come back. `unreadable` is appended
// to, not cleared.
std::vector<std::uint8_t> FatTarget::ReadFile(const fat::FatEntry& entry,
                                              std::vector<std::uint32_t>& unreadable) {
    const fat::FatLayout& layout = volume_->Layout();
    std::vector<std::uint8_t> bytes;
    // Never more than the chain holds: a declared size may be 4 GiB on a 1.44 MB disk.
    const std::size_t chainBytes =
        entry.clusters.size() * std::size_t{layout.sectorsPerCluster} * fat::kSectorBytes;
    bytes.reserve(std::min<std::size_t>(entry.size, chainBytes));
    fat::SectorBuffer buffer;
    for (const std::uint16_t cluster : entry.clusters) {
        // The size test also keeps the subtraction below from wrapping, and ends the reads inside
        // the last cluster once the file is complete.
        for (std::uint32_t i = 0; i < layout.sectorsPerCluster && bytes.size() < entry.size; ++i) {
            const std::uint32_t sector = layout.ClusterSector(cluster) + i;
            // The zeros of a failed sector are still appended, so the bytes after it keep their
            // offsets. NotYetRead is listed here too, although the source leaves it out of
            // unreadable_.
            if (source_->Read(sector, buffer) != fat::SectorState::Good) {
                unreadable.push_back(sector);
            }
            const std::size_t n = std::min<std::size_t>(buffer.size(), entry.size - bytes.size());
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
        }
    }
    return bytes;
}

// The set gives ascending order and one line per sector, however often a sector was read.
bool FatTarget::ReportUnreadable() const {
    for (const std::uint32_t s : unreadable_) {
        std::cerr << SectorLocationText(s, mediaCode_) << '\n';
    }
    std::cerr.flush();
    return !unreadable_.empty();
}

}  // namespace pelidor::cli
