#include "engine/RescueEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "formats/ImageFormat.h"
#include "formats/raw/RawFormat.h"
#include "sys/FileReplace.h"
#include "sys/Utf8Path.h"
#include "image/ImageFile.h"
#include "fat/SectorSource.h"
#include "drive/Platform.h"
#include "engine/DriveFit.h"
#include "engine/FilesHit.h"
#include "engine/MediaDetection.h"
#include "engine/RescueDrive.h"
#include "engine/RescueImage.h"
#include "engine/TransferEngines.h"

namespace pelidor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kCheckpointEvery = std::chrono::seconds(30);

// Where sector 0 stands in IMAGE: after the header of an image file, at the start of bare
// sectors (the format IMAGE's extension chooses, as a save's).
std::uint64_t SectorsStart(const std::string& imagePath) {
    return SavesBareSectors(imagePath) ? 0 : kHeaderSize;
}

// Whether `a` and `b` name one file: the same path once links and dots are resolved, or
// two names of one existing file.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) {
        return true;
    }
    std::error_code ea;
    std::error_code eb;
    const fs::path ca = fs::weakly_canonical(a, ea);
    const fs::path cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

class Rescuer {
public:
    Rescuer(TransferState& state, UserPort& port, RescueDrive& drive, RescueImageFile& image,
            RescueMap& map, const MediaEntry& media, const RescueOptions& options,
            std::uint64_t imageDigest)
        : state_(state), port_(port), drive_(drive), image_(image), map_(map), media_(media),
          options_(options), start_(SectorsStart(options.imagePath)),
          spt_(media.DiskGeometry.sectorsPerTrack),
          lastCheckpoint_(Clock::now()), digest_(imageDigest) {}

    // Runs the passes; the outcome (Done unless something stopped them).
    RescueOutcome Run() {
        CopyTracks();
        ReadAlone();
        for (int round = 1; round <= options_.retries && !stopped_; ++round) {
            Retry(round);
        }
        if (!failed_) {
            WriteFill();
            map_.currentStatus = stopped_ ? map_.currentStatus : '+';
            Checkpoint(/*evenIfUnchanged=*/true);
        }
        if (failed_) {
            return RescueOutcome::Failed;
        }
        if (removed_) {
            return RescueOutcome::DiskRemoved;
        }
        return stopped_ ? RescueOutcome::Interrupted : RescueOutcome::Done;
    }

    std::uint32_t Recovered() const { return recovered_; }
    const std::vector<std::uint32_t>& RecoveredOnRetry() const { return retried_; }

private:
    // Pass 1: each run of untried sectors of a track in one request.
    void CopyTracks() {
        const std::uint32_t tracks = map_.SectorCount() / spt_;
        std::vector<std::uint32_t> todo;
        for (std::uint32_t t = 0; t < tracks; ++t) {
            for (std::uint32_t s = t * spt_; s < (t + 1) * spt_; ++s) {
                if (map_.At(s) == RescueStatus::NotTried) {
                    todo.push_back(t);
                    break;
                }
            }
        }
        StartPass(Say(MessageId::RescuePassTracks), static_cast<int>(todo.size()), '?', 1);
        std::vector<std::uint8_t> buffer(std::size_t{spt_} * kSectorSize);
        for (std::size_t i = 0; i < todo.size() && !Stopping(); ++i) {
            const std::uint32_t end = (todo[i] + 1) * spt_;
            for (std::uint32_t s = todo[i] * spt_; s < end && !Stopping();) {
                if (map_.At(s) != RescueStatus::NotTried) {
                    ++s;
                    continue;
                }
                std::uint32_t runEnd = s + 1;
                while (runEnd < end && map_.At(runEnd) == RescueStatus::NotTried) {
                    ++runEnd;
                }
                map_.currentPos = std::uint64_t{s} * kSectorSize;
                const std::uint32_t got = drive_.ReadRun(s, runEnd - s, buffer.data());
                if (got < runEnd - s && DiskGone()) {
                    break;
                }
                if (!Store(s, got, buffer.data())) {
                    break;
                }
                for (std::uint32_t f = s + got; f < runEnd; ++f) {
                    Mark(f, RescueStatus::NotTrimmed);  // the rest of the track waits for pass 2
                }
                s = runEnd;
            }
            Progress(static_cast<int>(i + 1), static_cast<int>(todo.size()));
        }
        Checkpoint();
    }

    // Pass 2: every sector a track read or an earlier run left, alone and uncached.
    void ReadAlone() {
        std::vector<std::uint32_t> todo;
        for (std::uint32_t s = 0; s < map_.SectorCount(); ++s) {
            const RescueStatus st = map_.At(s);
            if (st == RescueStatus::NotTrimmed || st == RescueStatus::NotScraped ||
                st == RescueStatus::Bad) {
                todo.push_back(s);
            }
        }
        if (stopped_) {
            return;
        }
        StartPass(Say(MessageId::RescuePassSectors), static_cast<int>(todo.size()), '/', 1);
        for (std::size_t i = 0; i < todo.size() && !Stopping(); ++i) {
            if (!ReadOne(todo[i])) {
                break;
            }
            Progress(static_cast<int>(i + 1), static_cast<int>(todo.size()));
        }
        Checkpoint();
    }

    // Pass 3, one round: every bad sector once more, the head brought back from afar.
    void Retry(int round) {
        const std::vector<std::uint32_t> todo = map_.SectorsWith(RescueStatus::Bad);
        if (todo.empty()) {
            return;
        }
        StartPass(Say(MessageId::RescuePassRetry,
                      {std::to_string(round), std::to_string(options_.retries)}),
                  static_cast<int>(todo.size()), '-', round);
        std::array<std::uint8_t, kSectorSize> away{};
        for (std::size_t i = 0; i < todo.size() && !Stopping(); ++i) {
            // Its result does not matter: only that the head went there.
            drive_.ReadSectorUncached(HeadAwaySector(media_, todo[i]), away.data());
            if (DiskGone() || Stopping() || !ReadOne(todo[i])) {
                break;
            }
            Progress(static_cast<int>(i + 1), static_cast<int>(todo.size()));
        }
        Checkpoint();
    }

    // Reads `sector` alone; false when the rescue must stop.
    bool ReadOne(std::uint32_t sector) {
        std::array<std::uint8_t, kSectorSize> buffer{};
        map_.currentPos = std::uint64_t{sector} * kSectorSize;
        if (drive_.ReadSectorUncached(sector, buffer.data())) {
            return Store(sector, 1, buffer.data());
        }
        if (DiskGone()) {
            return false;
        }
        Mark(sector, RescueStatus::Bad);
        return true;
    }

    // Writes `count` sectors read from `first` into the image and marks them read.
    bool Store(std::uint32_t first, std::uint32_t count, const std::uint8_t* data) {
        if (count == 0) {
            return true;
        }
        if (!image_.WriteAt(start_ + kSectorSize * std::uint64_t{first},
                            {data, std::size_t{count} * kSectorSize})) {
            Fail(Say(MessageId::WriteFileError, {options_.imagePath + ": " + image_.LastError()}));
            return false;
        }
        for (std::uint32_t s = first; s < first + count; ++s) {
            if (map_.At(s) == RescueStatus::Bad) {
                retried_.push_back(s);
            }
            if (map_.At(s) != RescueStatus::Good) {
                Mark(s, RescueStatus::Good);
                digest_ += SectorDigest(
                    s, std::span<const std::uint8_t, kSectorSize>(
                           data + std::size_t{s - first} * kSectorSize, kSectorSize));
                ++recovered_;
            }
        }
        return true;
    }

    // Every sector not read holds the fill asked for in this run.
    void WriteFill() {
        for (std::uint32_t s = 0; s < map_.SectorCount() && !failed_; ++s) {
            if (map_.At(s) != RescueStatus::Good) {
                const auto fill = FillSector(options_.fill, s);
                if (!image_.WriteAt(start_ + kSectorSize * std::uint64_t{s}, fill)) {
                    Fail(Say(MessageId::WriteFileError, {options_.imagePath + ": " + image_.LastError()}));
                }
            }
        }
    }

    void Mark(std::uint32_t sector, RescueStatus status) {
        map_.Set(sector, status);
        unsavedMarks_ = true;
    }

    // Flushes the image, then replaces the map: the map never claims what is not on disk. The
    // map's digest is digest_, kept as sectors are stored (ReadSectorsDigest of the image). A
    // map that says of every sector what the last one said is not written again, but for the
    // last checkpoint of a run, which records where the run ended.
    void Checkpoint(bool evenIfUnchanged = false) {
        if (failed_ || (!unsavedMarks_ && !evenIfUnchanged)) {
            return;
        }
        if (!image_.Sync()) {
            Fail(Say(MessageId::WriteFileError, {options_.imagePath + ": " + image_.LastError()}));
            return;
        }
        map_.imageDigest = digest_;
        map_.chainedDigest = false;
        std::string error;
        if (!WriteMapFile(options_.mapPath, map_.Serialize(options_.commandLine), &error)) {
            Fail("ERROR writing the rescue map: " + error);
            return;
        }
        lastCheckpoint_ = Clock::now();
        unsavedMarks_ = false;
    }

    void StartPass(const Message& caption, int units, char status, int pass) {
        map_.currentStatus = status;
        map_.currentPass = pass;
        pass_ = status == '?' ? 1 : status == '/' ? 2 : 3;
        port_.SetTransferCaption(caption);
        port_.SetProgressRange(std::max(units, 1));
        port_.SetProgressPosition(0);
        Progress(0, units);
    }

    void Progress(int done, int units) {
        port_.SetProgressPosition(done);
        const int percent = units == 0 ? 100 : static_cast<int>(100LL * done / units);
        port_.SetPercentText(std::to_string(percent) + "%  " +
                             std::to_string(map_.Count(RescueStatus::Good)) + " read, " +
                             std::to_string(map_.Count(RescueStatus::Bad) +
                                            map_.Count(RescueStatus::NotTrimmed)) +
                             " failed");
        if (options_.onProgress) {
            options_.onProgress(RescueProgress{
                pass_, percent, map_.Count(RescueStatus::Good),
                map_.Count(RescueStatus::Bad) + map_.Count(RescueStatus::NotTrimmed)});
        }
        if (Clock::now() - lastCheckpoint_ >= kCheckpointEvery) {
            Checkpoint();
        }
    }

    // Before each request: Cancel, an interrupt, or an earlier stop.
    bool Stopping() {
        if (!stopped_) {
            port_.ProcessEvents();
            stopped_ = state_.CancelRequested ||
                       (options_.interrupt != nullptr && *options_.interrupt != 0);
        }
        return stopped_;
    }

    // After a failed read: whether the drive has no disk any more (then the rescue stops and
    // the failure says nothing about the sectors).
    bool DiskGone() {
        if (drive_.LastError().kind == platform::OsErrorKind::kNoMedium) {
            removed_ = stopped_ = true;
        }
        return removed_;
    }

    void Fail(const Message& message) {
        port_.ShowMessage(message);
        failed_ = stopped_ = true;
    }

    TransferState& state_;
    UserPort& port_;
    RescueDrive& drive_;
    RescueImageFile& image_;
    RescueMap& map_;
    const MediaEntry& media_;
    const RescueOptions& options_;
    std::uint64_t start_;  // where sector 0 stands in the image (SectorsStart)
    std::uint32_t spt_;
    Clock::time_point lastCheckpoint_;
    std::uint64_t digest_;  // ReadSectorsDigest of the image as written so far
    bool unsavedMarks_ = false;  // a sector's status changed since the map was last written
    std::uint32_t recovered_ = 0;
    std::vector<std::uint32_t> retried_;  // read after a read of them alone had failed
    int pass_ = 1;
    bool stopped_ = false;
    bool removed_ = false;
    bool failed_ = false;
};

// The medium of the disk; nullptr once the user has been told why none (or MediumUnknown).
const MediaEntry* ChooseMedium(UserPort& port, platform::Drive drive, RescueDrive& rescueDrive,
                               const RescueOptions& options, RescueOutcome* outcome) {
    if (options.media != nullptr) {
        if (const auto refusal = FitDriveToMedium(drive, *options.media)) {
            port.ShowMessage(*refusal);
            *outcome = RescueOutcome::Failed;
            return nullptr;
        }
        return options.media;
    }
    platform::OsError error;
    const auto size = drive.platform.GetDiskSize(drive.index, &error);
    std::string refusal;
    if (const MediaEntry* m = MediumInDrive(drive, size, error, &refusal)) {
        return m;
    }
    if (!refusal.empty()) {
        port.ShowMessage(refusal);
        *outcome = RescueOutcome::Failed;
        return nullptr;
    }
    if (!size && error.kind == platform::OsErrorKind::kNoMedium) {
        port.ShowMessage("There is no disk in the drive.");
        *outcome = RescueOutcome::Failed;
        return nullptr;
    }
    *outcome = RescueOutcome::MediumUnknown;
    const auto bytes = rescueDrive.DeviceBytes();
    const MediaEntry* suggested = bytes ? MediaByByteSize(*bytes) : nullptr;
    if (suggested != nullptr &&
        port.AskYesNo(MediumSuggestionQuestion(*suggested, MessageId::RescueAsSuggested))) {
        return suggested;
    }
    return nullptr;
}

// The medium of the disk (ChooseMedium's), refused when the device holds more unless
// `options.force`; nullptr once the user has been told why.
const MediaEntry* ChooseWholeMedium(UserPort& port, platform::Drive drive,
                                    RescueDrive& rescueDrive, const RescueOptions& options,
                                    RescueOutcome* outcome) {
    const MediaEntry* media = ChooseMedium(port, drive, rescueDrive, options, outcome);
    if (media == nullptr) {
        return nullptr;
    }
    const std::string label = std::string(drive.index == 1 ? "B:" : "A:");
    if (const auto larger = DiskLargerThanMedium(drive, *media, label)) {
        if (!options.force) {
            port.ShowMessage(*larger + ": a rescue as that medium would leave out the rest.");
            *outcome = RescueOutcome::Failed;
            return nullptr;
        }
        port.ShowMessage("Warning: " + *larger + "; the image holds only its first " +
                         std::to_string(media->SectorCount) + " sectors.");
    }
    return media;
}

// Whether the map at `path` holds no sector as read: then it is of use without its image (a
// first run stopped between writing the map and the image).
bool MapClaimsNothing(const fs::path& path) {
    std::string error;
    const auto text = ReadMapText(path, &error);
    const auto map = text ? RescueMap::Parse(*text, MostSectorsOfAnyMedium(), &error) : std::nullopt;
    return map && map->Count(RescueStatus::Good) == 0;
}

// Opens IMAGE and its map, or creates them; nullptr once the user has been told why not. An
// existing image's sectors are read into `sectors`, and refused when the map records another
// image's digest.
std::unique_ptr<RescueImageFile> OpenFiles(UserPort& port, const RescueOptions& o,
                                           const MediaEntry*& media, std::optional<RescueMap>& map,
                                           bool imageExists, std::vector<std::uint8_t>& sectors) {
    std::string error;
    if (imageExists) {
        auto image = RescueImageFile::Open(sys::PathFromUtf8(o.imagePath), &error);
        if (!image) {
            port.ShowMessage("Cannot rescue into " + o.imagePath + ". " + error);
            return nullptr;
        }
        // The one rule of a valid image, over the file as the lock holds it; its sectors
        // are changed in place, so they must be stored raw.
        std::string why;
        std::vector<std::uint8_t> bytes;
        ImageFileContents contents;
        const MediaEntry* found = nullptr;
        if (SavesBareSectors(o.imagePath)) {
            // Bare sectors: the size alone tells the medium.
            found = MediaByByteSize(image->Size());
            if (found == nullptr) {
                why = "its size (" + std::to_string(image->Size()) +
                      " bytes) is that of no medium's bare sectors";
            } else if (sectors.resize(found->Bytes()); !image->ReadAt(0, sectors)) {
                port.ShowMessage(Say(MessageId::ReadError, {o.imagePath + "\n" + image->LastError()}));
                return nullptr;
            } else if (media != nullptr && media != found) {
                why = std::string("it holds a ") + found->MediaName + ", not a " +
                      media->MediaName;
            }
        } else if (image->Size() > kMaxImageFileSize) {
            why = "it is larger than any image file";
        } else if (bytes.resize(image->Size()); !image->ReadAt(0, bytes)) {
            port.ShowMessage(Say(MessageId::ReadError, {o.imagePath + "\n" + image->LastError()}));
            return nullptr;
        } else if (ParseImageBytes(bytes, contents) != ImageReadStatus::Ok) {
            why = "it is shorter than an image header";
        } else if (contents.Header.CompressedFlag != 0) {
            why = "its sectors are stored compressed";
        } else if (const ImageCheck check = CheckImage(contents, &sectors); !check.Valid()) {
            why = check.Reason;
        } else if (found = MediaByCode(contents.Header.MediaCode);
                   media != nullptr && media != found) {
            why = std::string("it holds a ") + found->MediaName + ", not a " + media->MediaName;
        }
        if (!why.empty()) {
            port.ShowMessage("Cannot rescue into " + o.imagePath + ": " + why + ".");
            return nullptr;
        }
        media = found;
        const auto text = ReadMapText(o.mapPath, &error);
        map = text ? RescueMap::Parse(*text, media->SectorCount, &error) : std::nullopt;
        if (!map) {
            port.ShowMessage("The rescue map " + o.mapPath + " cannot be used: " + error + ".");
            return nullptr;
        }
        if (map->imageDigest && *map->imageDigest != RecordedKindOfDigest(*map, sectors)) {
            port.ShowMessage("The rescue map " + o.mapPath + " does not belong to " + o.imagePath +
                             " as it is now: sectors the map holds as read were written since by "
                             "something else. Rescue into another image file, or remove both "
                             "files to start again.");
            return nullptr;
        }
        return image;
    }
    map.emplace(media->SectorCount);
    map->imageDigest = ReadSectorsDigest(*map, {});
    // The map first (claiming nothing), then the image: a crash between them leaves a map
    // the next run may take.
    if (!WriteMapFile(o.mapPath, map->Serialize(o.commandLine), &error)) {
        port.ShowMessage("ERROR writing the rescue map: " + error);
        return nullptr;
    }
    std::vector<std::uint8_t> header;
    if (!SavesBareSectors(o.imagePath)) {
        const auto bytes = SerializeHeader(HeaderForMedia(*media));
        header.assign(bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> payload(media->Bytes());
    for (std::uint32_t s = 0; s < media->SectorCount; ++s) {
        const auto fill = FillSector(o.fill, s);
        std::copy(fill.begin(), fill.end(), payload.begin() + std::ptrdiff_t{s} * kSectorSize);
    }
    // Only while no file has that name: one that appeared meanwhile is never replaced.
    const ReplaceResult written = ReplaceFileContents(o.imagePath, {header, payload});
    if (!written.Ok) {
        port.ShowMessage(Say(MessageId::OpenError, {o.imagePath + "\n" + written.Error}));
        return nullptr;
    }
    auto image = RescueImageFile::Open(sys::PathFromUtf8(o.imagePath), &error);
    if (!image) {
        port.ShowMessage("Cannot rescue into " + o.imagePath + ". " + error);
    }
    return image;
}

// Whether the disk in the drive is the one the image was rescued from: SameDiskSample's
// sectors, read again past every cache, equal the image's `sectors`. A sector that does not
// read is passed over, but one at least must be compared. false once the user has been told.
bool SameDisk(UserPort& port, RescueDrive& drive, const RescueMap& map,
              std::span<const std::uint8_t> sectors, const std::string& imagePath) {
    const std::vector<std::uint32_t> sample = SameDiskSample(map, sectors);
    const std::string putBack = "Put that disk in the drive, or rescue this disk into another "
                                "image file.";
    std::size_t compared = 0;
    for (const std::uint32_t s : sample) {
        std::array<std::uint8_t, kSectorSize> read{};
        if (!drive.ReadSectorUncached(s, read.data())) {
            if (drive.LastError().kind == platform::OsErrorKind::kNoMedium) {
                port.ShowMessage("There is no disk in the drive.");
                return false;
            }
            continue;
        }
        const auto held = sectors.begin() + std::ptrdiff_t{s} * kSectorSize;
        if (!std::equal(read.begin(), read.end(), held)) {
            port.ShowMessage("The disk in the drive is not the one " + imagePath +
                             " was rescued from: its sector " + std::to_string(s) +
                             " differs from the one in the image. " + putBack);
            return false;
        }
        ++compared;
    }
    if (!sample.empty() && compared == 0) {
        port.ShowMessage("None of the sectors " + imagePath + " holds as read can be read again "
                         "from the disk in the drive, so it cannot be told whether this is the "
                         "disk they came from. " + putBack);
        return false;
    }
    return true;
}

// Names what the unreadable sectors held, from the image as it now is.
void DescribeUnreadable(RescueImageFile& image, std::uint64_t start, const RescueMap& map,
                        RescueReport& report) {
    if (report.unreadable.empty()) {
        return;
    }
    std::vector<std::uint8_t> sectors(std::size_t{map.SectorCount()} * kSectorSize);
    if (!image.ReadAt(start, sectors)) {
        report.fileSystemNote = "the image cannot be read back: " + image.LastError();
        return;
    }
    fat::MemorySectorSource source(sectors, report.unreadable);
    for (std::uint32_t s = 0; s < map.SectorCount(); ++s) {
        if (map.At(s) != RescueStatus::Good && map.At(s) != RescueStatus::Bad) {
            source.SetState(s, fat::SectorState::NotYetRead);
        }
    }
    FilesHit hit = DescribeFilesHit(source, report.unreadable, report.media);
    report.files = std::move(hit.lines);
    report.fileRuns = std::move(hit.runs);
    report.fileSystemNote = std::move(hit.note);
}

}  // namespace

std::vector<std::uint32_t> SameDiskSample(const RescueMap& map,
                                          std::span<const std::uint8_t> sectors) {
    // Only sectors that `sectors` holds whole can be compared.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(map.SectorCount(), sectors.size() / kSectorSize));
    std::vector<std::uint32_t> read;
    std::vector<std::uint32_t> distinct;  // read, and not one byte value throughout
    for (std::uint32_t s = 1; s < count; ++s) {
        if (map.At(s) != RescueStatus::Good) {
            continue;
        }
        read.push_back(s);
        const auto first = sectors.begin() + std::ptrdiff_t{s} * kSectorSize;
        if (std::any_of(first, first + kSectorSize, [&](std::uint8_t b) { return b != *first; })) {
            distinct.push_back(s);
        }
    }
    const std::vector<std::uint32_t>& from = distinct.empty() ? read : distinct;
    std::vector<std::uint32_t> sample;
    if (count > 0 && map.At(0) == RescueStatus::Good) {
        sample.push_back(0);
    }
    const std::size_t wanted = std::min(from.size(), kSameDiskSamples - sample.size());
    for (std::size_t i = 0; i < wanted; ++i) {
        sample.push_back(from[i * from.size() / wanted]);
    }
    return sample;
}

std::array<std::uint8_t, kSectorSize> FillSector(RescueFill fill, std::uint32_t sector) {
    std::array<std::uint8_t, kSectorSize> out{};
    if (fill == RescueFill::Marker) {
        char text[48];
        const int n = std::snprintf(text, sizeof text, "PELIDOR UNREADABLE SECTOR %06u ",
                                    static_cast<unsigned>(sector));
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(text[i % static_cast<std::size_t>(n)]);
        }
    }
    return out;
}

std::uint32_t HeadAwaySector(const MediaEntry& media, std::uint32_t sector) {
    const std::uint32_t perCylinder = media.DiskGeometry.SectorsPerCylinder();
    const std::uint32_t cylinders = media.SectorCount / perCylinder;
    return sector / perCylinder < cylinders / 2 ? (cylinders - 1) * perCylinder : 0;
}

namespace {

// The rescue into an image file or bare sectors at options.imagePath (RescueDisk's passes).
RescueReport RescueInPlace(TransferState& state, UserPort& port, platform::Drive drive,
                           const RescueOptions& options) {
    const auto start = Clock::now();
    RescueReport report;
    if (SameFile(options.imagePath, options.mapPath)) {
        port.ShowMessage("The rescue map cannot be the image file itself (" + options.imagePath +
                         "): give the map a file of its own.");
        return report;
    }
    // Before the drive is touched: both files must be writable by the rules of every writer.
    for (const std::string& path : {options.imagePath, options.mapPath}) {
        if (const std::string refusal = WhyNotWritable(path); !refusal.empty()) {
            port.ShowMessage(refusal);
            return report;
        }
    }
    std::error_code ec;
    const bool imageExists = fs::exists(options.imagePath, ec);
    const bool mapExists = fs::exists(options.mapPath, ec);
    if (imageExists && !mapExists) {
        port.ShowMessage(options.imagePath + " exists, but its rescue map " + options.mapPath +
                         " does not: nothing says which of its sectors are good. Give its map "
                         "with --map, or another image file.");
        return report;
    }

    if (mapExists && !imageExists && !MapClaimsNothing(options.mapPath)) {
        port.ShowMessage("The rescue map " + options.mapPath + " belongs to an image that is not "
                         "there (" + options.imagePath + "); give that image, or remove the map.");
        return report;
    }

    platform::OsError error;
    auto rescueDrive = OpenRescueDrive(state, drive, &error);
    if (!rescueDrive) {
        port.ShowMessage("Cannot read the drive: " +
                         (error.message.empty() ? std::string("unknown error") : error.message) + ".");
        return report;
    }
    const MediaEntry* media = options.media;
    if (!imageExists) {
        media = ChooseWholeMedium(port, drive, *rescueDrive, options, &report.outcome);
        if (media == nullptr) {
            return report;
        }
    }
    std::optional<RescueMap> map;
    std::vector<std::uint8_t> sectors;
    auto image = OpenFiles(port, options, media, map, imageExists, sectors);
    if (!image) {
        return report;
    }
    if (imageExists && !SameDisk(port, *rescueDrive, *map, sectors, options.imagePath)) {
        return report;
    }

    state.CancelRequested = false;
    state.TransferFinished = false;
    port.ShowTransferWindow();
    Rescuer rescuer(state, port, *rescueDrive, *image, *map, *media, options,
                    ReadSectorsDigest(*map, sectors));
    report.outcome = rescuer.Run();
    state.TransferFinished = true;

    report.media = media;
    report.sectors = map->SectorCount();
    report.good = map->Count(RescueStatus::Good);
    report.recoveredThisRun = rescuer.Recovered();
    report.recoveredOnRetry = rescuer.RecoveredOnRetry();
    report.unreadable = map->SectorsWith(RescueStatus::Bad);
    for (std::uint32_t s = 0; s < map->SectorCount(); ++s) {
        report.statuses.push_back(map->At(s));
    }
    report.notFinished =
        report.sectors - report.good - static_cast<std::uint32_t>(report.unreadable.size());
    DescribeUnreadable(*image, SectorsStart(options.imagePath), *map, report);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

// Writes `target` in `format` from the working copy's sectors and the map's statuses in
// `report`: every sector the map does not hold as read is unreadable there. The description of
// an existing `target` is kept. false once the user has been told why not.
bool WriteFromWorkingCopy(UserPort& port, const formats::ImageFormat& format,
                          const std::string& target, const std::string& workingCopy,
                          const RescueReport& report) {
    formats::ReadResult read = formats::RawFormat().Read(workingCopy);
    if (!read.disk || read.disk->SectorCount() != report.statuses.size()) {
        port.ShowMessage(Say(MessageId::ReadError, {workingCopy}));
        return false;
    }
    for (std::uint32_t s = 0; s < report.statuses.size(); ++s) {
        if (report.statuses[s] != RescueStatus::Good) {
            read.disk->SetStatus(s, formats::SectorState::Unreadable);
        }
    }
    std::error_code ec;
    if (fs::exists(target, ec)) {
        if (const formats::ReadResult before = format.Read(target); before.disk) {
            read.disk->SetDescription(before.disk->Description());
        }
    }
    const formats::WriteResult written = format.Write(*read.disk, target, {});
    if (!written.ok) {
        port.ShowMessage(written.message);
    }
    return written.ok;
}

}  // namespace

std::string RescueWorkingCopy(const std::string& imagePath) {
    return imagePath + ".rescue.img";
}

RescueReport RescueDisk(TransferState& state, UserPort& port, platform::Drive drive,
                        const RescueOptions& options) {
    const formats::ImageFormat* whole = WholeDiskFormat(options.imagePath);
    if (whole == nullptr) {
        return RescueInPlace(state, port, drive, options);
    }
    RescueReport refused;
    if (!whole->Writes()) {
        port.ShowMessage("Cannot rescue into " + options.imagePath + ": " +
                         std::string(whole->Kind()) + " is read, never written.");
        return refused;
    }
    if (const std::string refusal = WhyNotWritable(options.imagePath); !refusal.empty()) {
        port.ShowMessage(refusal);
        return refused;
    }
    RescueOptions working = options;
    working.imagePath = RescueWorkingCopy(options.imagePath);
    std::error_code ec;
    if (fs::exists(options.imagePath, ec) && !fs::exists(working.imagePath, ec)) {
        port.ShowMessage(options.imagePath + " exists, but the rescue's working copy " +
                         working.imagePath + " does not: nothing says which of its sectors "
                         "were read. Give another image file.");
        return refused;
    }
    RescueReport report = RescueInPlace(state, port, drive, working);
    if ((report.outcome == RescueOutcome::Done || report.outcome == RescueOutcome::Interrupted ||
         report.outcome == RescueOutcome::DiskRemoved) &&
        !WriteFromWorkingCopy(port, *whole, options.imagePath, working.imagePath, report)) {
        report.outcome = RescueOutcome::Failed;
    }
    return report;
}

}  // namespace pelidor
