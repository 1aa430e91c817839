// pelidor-cli catalog DB add|search|duplicates|remove|export: a catalogue of many images in
// an SQLite file or on a PostgreSQL server (src/catalog). add reads each image once: its
// sectors are hashed, its FAT file system walked, and every file's contents hashed, all from
// the one copy of the disk in memory. Every other action answers from the database alone.
#include "cli/Cli.h"

#include <CLI/CLI.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "catalog/Catalogue.h"
#include "image/CaseFolding.h"
#include "cli/CliPort.h"
#include "cli/DfxmlOut.h"
#include "listing/AcquisitionRecord.h"
#include "cli/RescueDamage.h"
#include "listing/SectorHashes.h"
#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "formats/Registry.h"
#include "sys/FileReplace.h"

namespace pelidor::cli {
namespace {

namespace fs = std::filesystem;
using catalog::Catalogue;
using catalog::FileRow;
using catalog::ImageRow;

// The image's path as the catalogue names it: absolute, '.' and '..' resolved, '/' between
// folders.
std::string CataloguePath(const fs::path& path) {
    // The path is worked out from its text alone: no link is followed and the file need not exist,
    // so Remove can still name an image that has been deleted. In the folder /data,
    // "disks/../a.img" becomes "/data/a.img". Add looks an image up and stores it under this same
    // form, so a change here would make the entries already stored unfindable. When the current
    // folder cannot be had, the path is used as given.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal().generic_string();
}

// The time a file was last written, as nanoseconds of the system clock, whose epoch is that of
// Unix time. The file clock may count from another epoch, so it is converted first; the number
// then means the same in a database used by several machines. On failure the result is 0 and
// `error` is set, so the caller must look at `error` and not at the 0.
std::int64_t ModifiedNs(const fs::path& path, std::error_code& error) {
    const auto time = fs::last_write_time(path, error);
    if (error) {
        return 0;
    }
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
}

// The date and time as FAT holds them, with no time zone because FAT records none. The fixed
// widths make the texts sort in order of time: 5 March 1994, 14:07 gives 1994-03-05T14:07:00, 19
// characters, well inside the buffer.
std::string ModifiedText(const fat::FatEntry& entry) {
    const fat::FatDateTime t = entry.Modified();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// The bytes of file `entry` of `disk` (zeros where a sector was not read), and whether a
// sector that holds them is in `unreadable`. The walk is bounded by the file's size and its
// chain.
std::vector<std::uint8_t> FileBytes(const fat::FatVolume& volume,
                                    std::span<const std::uint8_t> disk, const fat::FatEntry& entry,
                                    const std::set<std::uint32_t>& unreadable, bool& hit) {
    const fat::FatLayout& layout = volume.Layout();
    std::vector<std::uint8_t> out;
    out.reserve(entry.size);
    // Two limits end the walk: the cluster chain and the file's size. With 512-byte sectors and
    // two to a cluster, a file of 1300 bytes takes 512 and 512 from its first cluster and 276 from
    // its second, then stops. The sectors after the file's end in its last cluster are neither
    // copied nor checked for damage.
    for (const std::uint16_t cluster : entry.clusters) {
        for (std::uint32_t s = 0; s < layout.sectorsPerCluster && out.size() < entry.size; ++s) {
            const std::uint32_t sector = layout.ClusterSector(cluster) + s;
            const std::size_t at = std::size_t{sector} * fat::kSectorBytes;
            // A cluster that lies beyond the end of a short image ends the copy with what was
            // gathered so far. ReadForCatalogue sees that the result is shorter than the entry's
            // size and marks the file as hit.
            if (at + fat::kSectorBytes > disk.size()) {
                return out;
            }
            // Once set, the flag stays set: it is only ever added to, so the caller must hand it
            // in as false.
            hit = hit || unreadable.count(sector) != 0;
            const std::size_t take =
                std::min<std::size_t>(fat::kSectorBytes, entry.size - out.size());
            out.insert(out.end(), disk.begin() + static_cast<std::ptrdiff_t>(at),
                       disk.begin() + static_cast<std::ptrdiff_t>(at + take));
        }
    }
    return out;
}

// All that one image contributes to the catalogue, gathered in full before Store is called, so an
// image that fails halfway leaves no partial rows. A `recordProblem` does not stop the image from
// being stored; Add only reports it.
struct ReadImage {
    ImageRow image;
    std::vector<FileRow> files;
    std::string recordProblem;  // why the record beside the image was not taken in
};

constexpr std::uintmax_t kLargestRecord = 64u << 20;  // a floppy's record is some 100 KB

// What the acquisition record IMAGE.dfxml beside the image at `path` says: nullopt when there
// is none, or (with the reason in `problem`) when it cannot be read.
std::optional<catalog::RecordRow> ReadRecordBeside(const fs::path& path, std::string& problem) {
    // The suffix is added to the whole name and does not replace the extension: a.img has its
    // record in a.img.dfxml.
    const fs::path recordPath = path.string() + ".dfxml";
    std::error_code error;
    // An image without a record is an ordinary case, so `problem` stays empty here and Add prints
    // nothing about it.
    if (!fs::is_regular_file(recordPath, error)) {
        return std::nullopt;
    }
    // The size is checked before a string of that size is allocated, so a huge file that happens
    // to have the record's name costs no memory.
    const auto size = fs::file_size(recordPath, error);
    if (error || size > kLargestRecord) {
        problem = error ? error.message() : "it is too large for a record";
        return std::nullopt;
    }
    std::ifstream in(recordPath, std::ios::binary);
    std::string document(static_cast<std::size_t>(size), '\0');
    // A read that yields fewer bytes than the size found above also fails, so a record that shrank
    // in the meantime is refused and not parsed with zeros at its end.
    if (!in.read(document.data(), static_cast<std::streamsize>(document.size()))) {
        problem = "it cannot be read";
        return std::nullopt;
    }
    const auto summary = ReadAcquisitionRecord(document, problem);
    if (!summary) {
        return std::nullopt;
    }
    const AcquisitionRecord& a = summary->acquisition;
    catalog::RecordRow row;
    row.path = CataloguePath(recordPath);
    // The version follows after a space only when there is one, so a record without it gives the
    // bare program name with no trailing blank.
    row.creator = summary->program + (summary->version.empty() ? "" : " " + summary->version);
    row.command = a.command;
    row.startTime = a.startTime;
    row.endTime = a.endTime;
    row.drive = a.drive;
    row.device = a.device;
    row.medium = a.medium;
    row.sectorCount = a.sectorCount;
    row.outcome = a.outcome;
    row.note = a.note;
    return row;
}

// The rows of the image at `path`; nullopt with the reason in `why`. In order: the file is
// read by the format its content shows (formats::ReadImageFile), its sectors hashed, the
// sectors it holds as not read (and those its rescue map, IMAGE.map, holds as not read) noted,
// then its FAT file system read (a disk without one is catalogued without files) and each
// file's contents hashed.
std::optional<ReadImage> ReadForCatalogue(const fs::path& path, std::string& why) {
    std::error_code error;
    // Size and time are taken before the contents are read. If the file is rewritten during the
    // read, the row keeps the older stamp, which no longer agrees with the file when Add next
    // looks it up.
    const auto size = fs::file_size(path, error);
    const std::int64_t mtime = error ? 0 : ModifiedNs(path, error);
    if (error) {
        why = error.message();
        return std::nullopt;
    }
    const formats::ImageFormat* format = formats::ProbeFileFormat(path);
    formats::ReadResult read = formats::ReadImageFile(path, nullptr);
    if (!read.disk) {
        // Everything the reader said is joined into one line, with a blank between messages. When
        // it said nothing, a general reason stands in, so that Add never prints an empty one.
        why.clear();
        for (const Message& message : read.messages) {
            why += (why.empty() ? "" : " ") + message.text;
        }
        if (why.empty()) {
            why = "no image format takes it";
        }
        return std::nullopt;
    }
    const formats::DiskImage& disk = *read.disk;
    // The content decides the format first and the file's extension only when no probe recognises
    // it. If neither gives one, the image is still catalogued, with an empty format name.
    if (format == nullptr) {
        format = formats::FormatForPath(path);
    }
    const auto sectorHashes = HashSectors(disk.Bytes(), &why);
    if (!sectorHashes) {
        return std::nullopt;
    }
    // A set keeps each sector once, however many sources name it. If the image marks 10 and 11 and
    // the rescue map holds 11 and 12, the count stored below is 3. A sector in the Deleted state
    // was read, so it does not count as unreadable.
    std::set<std::uint32_t> unreadable;
    for (std::uint32_t s = 0; s < disk.SectorCount(); ++s) {
        const formats::SectorState state = disk.Status(s);
        if (state != formats::SectorState::Good && state != formats::SectorState::Deleted) {
            unreadable.insert(s);
        }
    }
    std::error_code mapError;
    if (fs::is_regular_file(path.string() + ".map", mapError)) {
        bool failed = false;
        const auto damage = ReadRescueDamage(path.string(), "", failed);
        // A map that exists but cannot be used rejects the whole image. Without it the unread
        // sectors would pass for good ones, and the files on them would be catalogued as whole.
        if (failed) {
            why = "its rescue map cannot be used";
            return std::nullopt;
        }
        if (damage) {
            unreadable.insert(damage->sectors.begin(), damage->sectors.end());
        }
    }

    ReadImage out;
    ImageRow& image = out.image;
    image.path = CataloguePath(path);
    image.size = static_cast<std::int64_t>(size);
    image.mtimeNs = mtime;
    image.format = format != nullptr ? std::string(format->Name()) : "";
    image.medium = disk.Medium() != nullptr ? disk.Medium()->OptionName : "";
    if (disk.Description()) {
        image.description = DescriptionToUtf8(*disk.Description());
    }
    image.sectors = disk.SectorCount();
    image.sha256 = sectorHashes->sha256;
    image.md5 = sectorHashes->md5;
    image.unreadable = static_cast<std::int64_t>(unreadable.size());
    image.record = ReadRecordBeside(path, out.recordProblem);

    // The FAT reader works in sectors of one fixed size. A disk with another sector size is kept
    // with its hashes and medium but without label or files, and counts as a success.
    if (disk.SectorBytes() != fat::kSectorBytes) {
        return out;
    }
    const std::vector<std::uint32_t> listed(unreadable.begin(), unreadable.end());
    fat::MemorySectorSource source(disk.Bytes(), listed);
    const auto volume = fat::FatVolume::Open(source);
    // The same goes for a disk on which no FAT volume can be opened: the image row is complete and
    // the list of files stays empty.
    if (!volume) {
        return out;
    }
    image.label = TerminalText(volume->VolumeLabel());
    const auto& entries = volume->Entries();
    // The loop goes by index because PathOf finds an entry's full path from its position in the
    // list. Folders get no row of their own; their names live on in the paths of the files inside
    // them.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const fat::FatEntry& e = entries[i];
        if (e.IsFolder()) {
            continue;
        }
        FileRow file;
        file.path = volume->PathOf(static_cast<int>(i));
        file.name = e.name;
        // Search folds its pattern with the same FoldCase, which is what makes the match ignore
        // case. Both sides must keep using the one function, or stored names and patterns no
        // longer meet.
        file.pathFolded = FoldCase(file.path);
        file.nameFolded = FoldCase(file.name);
        file.size = e.size;
        file.modified = ModifiedText(e);
        file.attributes = e.attributes;
        file.firstCluster = e.firstCluster;
        const auto bytes = FileBytes(*volume, disk.Bytes(), e, unreadable, file.hit);
        // A file is also hit when its chain gave fewer bytes than its entry claims: 1024 bytes
        // gathered for a size of 1300 sets the flag even if each of those sectors was read well.
        // The hashes below then cover only the 1024 bytes.
        file.hit = file.hit || bytes.size() < e.size;
        const auto hashes = HashContents(bytes, &why);
        // One file that cannot be hashed drops the whole image, so a stored image never lacks some
        // of its files without notice.
        if (!hashes) {
            return std::nullopt;
        }
        file.md5 = hashes->md5;
        file.sha1 = hashes->sha1;
        file.sha256 = hashes->sha256;
        out.files.push_back(std::move(file));
    }
    return out;
}

// Whether a file met in a folder is worth reading as an image: a format's probe takes it or
// its name has a format's extension (so a damaged image is still reported, while notes and
// maps beside the images are passed over).
bool LooksLikeImage(const fs::path& path) {
    // The name is tried first, so files are probed by content only when their extension does not
    // settle the matter.
    return formats::FormatForPath(path) != nullptr || formats::ProbeFileFormat(path) != nullptr;
}

// The image files that `arguments` name: a file as it is, a folder's image files at any
// depth, sorted by path. A path that does not exist is reported in `missing`.
std::vector<fs::path> CollectImages(const std::vector<std::string>& arguments,
                                    std::vector<std::string>& missing) {
    std::vector<fs::path> images;
    for (const std::string& argument : arguments) {
        std::error_code error;
        const fs::path path(argument);
        // Only files found inside a folder are filtered by LooksLikeImage. A file named directly
        // is taken whatever it is, so that Add tries it and reports why it cannot be read.
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> found;
            // Subfolders that may not be opened are passed over. Any other error ends the walk of
            // this folder: the images found up to then are kept, and the folder is reported as
            // well, so Add catalogues what it can and still exits with a failure.
            for (fs::recursive_directory_iterator it(
                     path, fs::directory_options::skip_permission_denied, error),
                 end;
                 !error && it != end; it.increment(error)) {
                std::error_code kind;
                if (it->is_regular_file(kind) && LooksLikeImage(it->path())) {
                    found.push_back(it->path());
                }
            }
            // The order in which a folder lists its files is unspecified, so each folder's finds
            // are sorted. The arguments themselves keep the order in which they were given.
            std::sort(found.begin(), found.end());
            images.insert(images.end(), found.begin(), found.end());
            if (error) {
                missing.push_back(argument + ": " + error.message());
            }
        } else if (fs::exists(path, error)) {
            images.push_back(path);
        } else {
            missing.push_back(argument + ": no such file or folder");
        }
    }
    return images;
}

// Null means that the reason has already been printed; the callers just return kExitFailed and add
// no message of their own.
std::unique_ptr<Catalogue> OpenOrSay(const std::string& db) {
    std::string why;
    auto catalogue = Catalogue::Open(db, why);
    if (!catalogue) {
        PrintMessage("Cannot open the catalogue " + db + ": " + why);
    }
    return catalogue;
}

// Keeps the memory of one image for the next: glibc gives each disk-sized buffer back to the
// system when it is freed and the next image's buffers fault in fresh, zeroed pages, which
// cost a catalogue of 200 disks more than half of its CPU time.
void ReuseImageBuffers() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    // This sets how much free memory may gather at the top of the heap before it is handed back.
    // It holds for the whole process, not just for the catalogue's buffers.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

// Brings the catalogue up to date with the named images. Each is looked up by path, size and time,
// and is read only if it is new or changed. Trouble with one image is reported and counted while
// the rest goes on; a catalogue that cannot be opened, looked up in or flushed ends the run.
int Add(const std::string& db, const std::vector<std::string>& paths) {
    ReuseImageBuffers();
    auto catalogue = OpenOrSay(db);
    if (!catalogue) {
        return kExitFailed;
    }
    std::vector<std::string> problems;
    const std::vector<fs::path> images = CollectImages(paths, problems);
    for (const std::string& problem : problems) {
        PrintMessage("Cannot catalogue " + problem);
    }
    // Paths that could not be collected count as failures from the start: two missing paths and
    // one unreadable image give "3 could not be read".
    int added = 0, replaced = 0, unchanged = 0, failed = static_cast<int>(problems.size());
    CliPort port;
    port.SetTransferCaption("Cataloguing");
    port.SetProgressRange(static_cast<int>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        port.SetProgressPosition(static_cast<int>(i));
        const fs::path& path = images[i];
        std::error_code error;
        const auto size = fs::file_size(path, error);
        const std::int64_t mtime = error ? 0 : ModifiedNs(path, error);
        // If the size or time cannot be had, the image is treated as absent. ReadForCatalogue then
        // meets the error itself and supplies the reason, so there is one place that reports it.
        const auto known =
            error ? Catalogue::Known::Absent
                  : catalogue->Lookup(CataloguePath(path), static_cast<std::int64_t>(size), mtime);
        if (known == Catalogue::Known::Failed) {
            port.FinishProgress();
            PrintMessage("Cannot read the catalogue " + db + ": " + catalogue->LastError());
            return kExitFailed;
        }
        // This is what makes a repeated add quick: an unchanged image is passed over before any of
        // its contents are read.
        if (known == Catalogue::Known::Unchanged) {
            ++unchanged;
            continue;
        }
        std::string why;
        const auto read = ReadForCatalogue(path, why);
        if (!read) {
            // The progress line is ended before a message is printed, here and below, so that the
            // two do not run together on the terminal.
            port.FinishProgress();
            PrintMessage("Cannot catalogue " + path.string() + ": " + why);
            ++failed;
            continue;
        }
        if (!read->recordProblem.empty()) {
            port.FinishProgress();
            PrintMessage("The record " + path.string() + ".dfxml is not kept in the catalogue: " +
                         read->recordProblem);
        }
        if (!catalogue->Store(read->image, read->files)) {
            port.FinishProgress();
            PrintMessage("Cannot store " + path.string() + " in the catalogue: " +
                         catalogue->LastError());
            ++failed;
            continue;
        }
        // The conditional yields the counter itself and not a copy, so the increment lands in
        // `replaced` for an image known in an older state and in `added` for a new one.
        ++(known == Catalogue::Known::Changed ? replaced : added);
    }
    port.SetProgressPosition(static_cast<int>(images.size()));
    port.FinishProgress();
    // A Store that succeeded may still have left images waiting, so the run counts as done only
    // after Flush. If that fails, the summary is withheld, since its numbers would claim images
    // that were not stored.
    if (!catalogue->Flush()) {
        PrintMessage("Cannot store the last images in the catalogue: " + catalogue->LastError());
        return kExitFailed;
    }
    std::cout << added << " added, " << replaced << " replaced, " << unchanged << " unchanged, "
              << failed << " could not be read" << std::endl;
    return failed > 0 ? kExitFailed : kExitDone;
}

// One found file as a JSON object, for both search and duplicates. Texts go through JsonString,
// which quotes them; the size and the hit flag are written bare, as a number and a boolean.
std::string FoundJson(const catalog::FoundFile& f) {
    return "{\"image\": " + JsonString(f.image) + ", \"path\": " + JsonString(f.path) +
           ", \"size\": " + std::to_string(f.size) + ", \"modified\": " + JsonString(f.modified) +
           ", \"sha256\": " + JsonString(f.sha256) + ", \"sha1\": " + JsonString(f.sha1) +
           ", \"md5\": " + JsonString(f.md5) + ", \"hit\": " + (f.hit ? "true" : "false") + "}";
}

// With `json` the output is valid JSON even when nothing was found: an empty list prints as [].
// The plain form is one line per file, image and path with a tab between, and prints nothing for
// an empty list.
void PrintFound(const std::vector<catalog::FoundFile>& files, bool json) {
    if (json) {
        std::cout << '[';
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::cout << (i ? ",\n " : "") << FoundJson(files[i]);
        }
        std::cout << "]\n";
    } else {
        for (const auto& f : files) {
            std::cout << TerminalText(f.image) << '\t' << TerminalText(f.path) << '\n';
        }
    }
    std::cout.flush();
}

// The hash values given to search; an empty one means that its option was not used.
struct HashOptions {
    std::string sha256, sha1, md5;
};

// Checks a --sha256/--sha1/--md5 value: `digits` hex digits.
std::optional<std::string> HexOption(const std::string& value, std::size_t digits,
                                     const char* name) {
    // The digit count is the hash's bits divided by four: 64 for SHA-256, 40 for SHA-1 and 32 for
    // MD5. A shortened hash is refused and not taken as a prefix.
    if (value.size() != digits ||
        value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        PrintMessage(std::string(name) + " takes " + std::to_string(digits) + " hex digits");
        return std::nullopt;
    }
    return value;
}

int Search(const std::string& db, const std::string& pattern, const HashOptions& hash, bool json) {
    // Each test gives 0 or 1, so the sum is the number of criteria. A pattern together with --md5
    // gives 2, and no criterion gives 0; both are usage errors.
    const int given = !pattern.empty() + !hash.sha256.empty() + !hash.sha1.empty() +
                      !hash.md5.empty();
    if (given != 1) {
        PrintMessage("search takes one PATTERN, or one of --sha256, --sha1, --md5");
        return kExitUsage;
    }
    std::optional<std::string> hex;
    catalog::HashKind kind = catalog::HashKind::Sha256;
    if (!hash.sha256.empty()) {
        hex = HexOption(hash.sha256, 64, "--sha256");
    } else if (!hash.sha1.empty()) {
        kind = catalog::HashKind::Sha1;
        hex = HexOption(hash.sha1, 40, "--sha1");
    } else if (!hash.md5.empty()) {
        kind = catalog::HashKind::Md5;
        hex = HexOption(hash.md5, 32, "--md5");
    }
    // Exactly one criterion was given, so an empty pattern without `hex` means that HexOption
    // refused the value and has said why. This comes before the catalogue is opened, because
    // opening creates a missing SQLite file.
    if (pattern.empty() && !hex) {
        return kExitUsage;
    }
    auto catalogue = OpenOrSay(db);
    if (!catalogue) {
        return kExitFailed;
    }
    // `hex` is read only when the pattern is empty, and the check above has made sure that it then
    // holds a value.
    const auto found = pattern.empty() ? catalogue->SearchHash(kind, *hex)
                                       : catalogue->SearchPattern(FoldCase(pattern));
    if (!found) {
        PrintMessage("Cannot search the catalogue " + db + ": " + catalogue->LastError());
        return kExitFailed;
    }
    // A search that finds nothing is still a success; only a failed query gives an error status.
    PrintFound(*found, json);
    return kExitDone;
}

// Groups, one per paragraph, each member's `text` on a line; or with `json` one array of
// arrays of each member's `jsonOf`.
template <typename Member, typename Text, typename Json>
void PrintGroups(const std::vector<std::vector<Member>>& groups, bool json, Text text,
                 Json jsonOf) {
    if (json) {
        std::cout << '[';
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (json) {
            std::cout << (g ? ",\n " : "") << '[';
            for (std::size_t i = 0; i < groups[g].size(); ++i) {
                std::cout << (i ? ", " : "") << jsonOf(groups[g][i]);
            }
            std::cout << ']';
        } else {
            // The blank line goes before every group but the first, so the output neither starts
            // nor ends with one.
            std::cout << (g ? "\n" : "");
            for (const Member& member : groups[g]) {
                std::cout << text(member) << '\n';
            }
        }
    }
    std::cout << (json ? "]\n" : "") << std::flush;
}

int Duplicates(const std::string& db, bool files, bool json) {
    auto catalogue = OpenOrSay(db);
    if (!catalogue) {
        return kExitFailed;
    }
    // Tells a failed query from one that found no duplicates. The latter prints an empty result
    // and exits with success.
    bool read = false;
    if (files) {
        if (const auto groups = catalogue->DuplicateFiles()) {
            read = true;
            PrintGroups(
                *groups, json,
                [](const catalog::FoundFile& f) {
                    return TerminalText(f.image) + '\t' + TerminalText(f.path);
                },
                FoundJson);
        }
    } else if (const auto groups = catalogue->DuplicateImages()) {
        read = true;
        PrintGroups(
            *groups, json, [](const catalog::FoundImage& image) { return TerminalText(image.path); },
            [](const catalog::FoundImage& image) {
                return "{\"image\": " + JsonString(image.path) +
                       ", \"format\": " + JsonString(image.format) +
                       ", \"medium\": " + JsonString(image.medium) +
                       ", \"sha256\": " + JsonString(image.sha256) + '}';
            });
    }
    if (!read) {
        PrintMessage("Cannot read the catalogue " + db + ": " + catalogue->LastError());
        return kExitFailed;
    }
    return kExitDone;
}

int Remove(const std::string& db, const std::vector<std::string>& paths) {
    auto catalogue = OpenOrSay(db);
    if (!catalogue) {
        return kExitFailed;
    }
    int status = kExitDone;
    for (const std::string& path : paths) {
        // An empty result is a failure of the catalogue and ends the run. A count of 0 means only
        // that nothing is stored under the path: it is reported, the remaining paths are still
        // handled, and the exit status is a failure.
        const auto removed = catalogue->Remove(CataloguePath(path));
        if (!removed) {
            PrintMessage("Cannot remove " + path + " from the catalogue: " +
                         catalogue->LastError());
            return kExitFailed;
        }
        if (*removed == 0) {
            PrintMessage(path + " is not in the catalogue");
            status = kExitFailed;
        }
    }
    return status;
}

// A CSV field as RFC 4180 writes one: quoted when it holds a comma, quote or line break.
std::string CsvField(const std::optional<std::string>& value) {
    // A missing value and an empty text both come out as an empty field, so a reader of the CSV
    // cannot tell them apart.
    if (!value) {
        return "";
    }
    if (value->find_first_of(",\"\r\n") == std::string::npos) {
        return *value;
    }
    // Inside the quotes each quote is doubled: 5" disk becomes "5"" disk", and a lone quote
    // becomes four.
    std::string out = "\"";
    for (char c : *value) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + '"';
}

int ExportCsv(const std::string& db) {
    auto catalogue = OpenOrSay(db);
    if (!catalogue) {
        return kExitFailed;
    }
    const auto rows = catalogue->ExportRows();
    if (!rows) {
        PrintMessage("Cannot read the catalogue " + db + ": " + catalogue->LastError());
        return kExitFailed;
    }
    // The rows below are written in the order in which ExportRows delivers their columns, so these
    // 15 names must be kept in step with it. Lines end in CR LF, as RFC 4180 has them.
    std::cout << "image,format,medium,label,image_sha256,unreadable,path,size,modified,"
                 "attributes,first_cluster,md5,sha1,sha256,hit\r\n";
    for (const catalog::Row& row : *rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::cout << (c ? "," : "") << CsvField(row[c]);
        }
        std::cout << "\r\n";
    }
    std::cout.flush();
    return kExitDone;
}

// The name of the document for the image at `imagePath` in the export's folder: the image's
// file name and ".dfxml", with "-2", "-3"... before ".dfxml" for the second and later images
// of one name (`taken` holds the names given so far).
std::string DocumentName(const std::string& imagePath, std::set<std::string>& taken) {
    const std::string stem = fs::path(imagePath).filename().string();
    std::string name = stem + ".dfxml";
    // The insert both tests the name and claims it. For /a/disk.img and then /b/disk.img the names
    // are disk.img.dfxml and disk.img-2.dfxml. A numbered name is tested too, in case an image is
    // really called that.
    for (int n = 2; !taken.insert(name).second; ++n) {
        name = stem + "-" + std::to_string(n) + ".dfxml";
    }
    return name;
}

// export --dfxml: a DFXML document for each catalogued image, read again from where it lies
// (the catalogue holds no sectors), into `folder` (made when missing). The sectors an image or
// its rescue map holds as not read are named with the files they hit, as list --dfxml names
// them. An image that cannot be read or a document that cannot be written is reported and
// the rest goes on; the exit status is then 1.
int ExportDfxml(const std::string& db, const std::string& folder) {
    auto catalogue = OpenOrSay(db);
    if (!catalogue) {
        return kExitFailed;
    }
    const auto paths = catalogue->ImagePaths();
    if (!paths) {
        PrintMessage("Cannot read the catalogue " + db + ": " + catalogue->LastError());
        return kExitFailed;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    // Making a folder that already exists is no error, so the export can be run again into the
    // same one. The second test makes sure that what has the name really is a folder.
    if (error || !fs::is_directory(folder, error)) {
        PrintMessage("Cannot make the folder " + folder + ": " +
                     (error ? error.message() : std::string("a file has its name")));
        return kExitFailed;
    }
    int status = kExitDone;
    std::set<std::string> taken;
    for (const std::string& path : *paths) {
        // The name is claimed before the image is read, so an image that fails still uses up its
        // number. The names thus depend on the order of the catalogue and not on which images can
        // be read today.
        const fs::path target = fs::path(folder) / DocumentName(path, taken);
        formats::ReadResult read = formats::ReadImageFile(path, nullptr);
        if (!read.disk) {
            PrintMessage("Not exported: " + path + ": " +
                         (read.messages.empty() ? std::string("it cannot be read")
                                                : read.messages.front().text));
            status = kExitFailed;
            continue;
        }
        std::error_code mapError;
        if (fs::is_regular_file(path + ".map", mapError)) {
            bool failed = false;
            const auto damage = ReadRescueDamage(path, "", failed);
            if (failed) {
                PrintMessage("Not exported: " + path + ": its rescue map cannot be used");
                status = kExitFailed;
                continue;
            }
            if (damage) {
                for (const std::uint32_t sector : damage->sectors) {
                    // The map may name sectors beyond the end of the image; they are passed over,
                    // so only sectors that the disk has are marked. The marks exist in memory
                    // alone, and the image file is left as it is.
                    if (sector < read.disk->SectorCount()) {
                        read.disk->SetStatus(sector, formats::SectorState::Unreadable);
                    }
                }
            }
        }
        const std::string document = DfxmlOfDisk(*read.disk, PELIDOR_VERSION, CliDigester());
        // This is a view of the document's own bytes and not a copy, so `document` must stay alive
        // and unchanged until the file is written.
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
        const ReplaceResult written = ReplaceFileContents(target, {bytes});
        if (!written.Ok) {
            PrintMessage("Not exported: " + path + ": " + target.string() +
                         " was not written: " + written.Error);
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace

// Only describes the command line; the work happens later, when the parser runs the callback of
// the chosen action. By then this function has returned, so the option values are held in shared
// pointers that the callbacks keep alive. `exitCode` is captured by reference and must outlive the
// parsing.
void AddCatalogCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand(
        "catalog", "A catalogue of many images: add them, search their files, find duplicates");
    auto db = std::make_shared<std::string>();
    cmd->add_option("DB", *db,
                    "The catalogue: an SQLite file (created if missing) or a postgresql:// "
                    "connection string")
        ->required();
    cmd->require_subcommand(1);

    auto paths = std::make_shared<std::vector<std::string>>();
    CLI::App* add = cmd->add_subcommand("add", "Add images, and folders of images (recursively)");
    add->add_option("PATH", *paths, "Image files and folders")->required();
    add->callback([&exitCode, db, paths] { exitCode = Add(*db, *paths); });

    auto pattern = std::make_shared<std::string>();
    auto hashes = std::make_shared<HashOptions>();
    auto json = std::make_shared<bool>(false);
    CLI::App* search = cmd->add_subcommand(
        "search", "Files whose name or path matches PATTERN (*, ?, any case), or with a hash");
    // The pattern is not marked as required because a hash can take its place; Search itself
    // checks that exactly one of them was given.
    search->add_option("PATTERN", *pattern, "A file name or path, * and ? allowed");
    search->add_option("--sha256", hashes->sha256, "Files whose contents have this SHA-256");
    search->add_option("--sha1", hashes->sha1, "Files whose contents have this SHA-1");
    search->add_option("--md5", hashes->md5, "Files whose contents have this MD5");
    search->add_flag("--json", *json, "One JSON array of objects");
    search->callback([&exitCode, db, pattern, hashes, json] {
        exitCode = Search(*db, *pattern, *hashes, *json);
    });

    auto files = std::make_shared<bool>(false);
    auto duplicateJson = std::make_shared<bool>(false);
    CLI::App* duplicates = cmd->add_subcommand(
        "duplicates", "Images that hold the same sectors; with --files, files on several disks");
    duplicates->add_flag("--files", *files, "Files with the same contents on several disks");
    duplicates->add_flag("--json", *duplicateJson, "One JSON array of arrays");
    duplicates->callback([&exitCode, db, files, duplicateJson] {
        exitCode = Duplicates(*db, *files, *duplicateJson);
    });

    auto removed = std::make_shared<std::vector<std::string>>();
    CLI::App* remove = cmd->add_subcommand("remove", "Forget images, or every image in folders");
    remove->add_option("PATH", *removed, "Image files and folders")->required();
    remove->callback([&exitCode, db, removed] { exitCode = Remove(*db, *removed); });

    auto csv = std::make_shared<bool>(false);
    auto dfxmlFolder = std::make_shared<std::string>();
    CLI::App* exporter = cmd->add_subcommand("export", "Write the catalogue out");
    CLI::Option* csvOption =
        exporter->add_flag("--csv", *csv, "Every image and file as CSV on standard output");
    CLI::Option* dfxmlOption = exporter->add_option(
        "--dfxml", *dfxmlFolder,
        "A DFXML document for each image (IMAGE-NAME.dfxml), read again, into FOLDER");
    dfxmlOption->type_name("FOLDER");
    // Together these two rules leave exactly one of the options: giving both is refused, and so is
    // giving neither. That is why the callback needs to look only at `csv` and can take the folder
    // as given otherwise.
    csvOption->excludes(dfxmlOption);
    exporter->require_option(1);
    exporter->callback([&exitCode, db, csv, dfxmlFolder] {
        exitCode = *csv ? ExportCsv(*db) : ExportDfxml(*db, *dfxmlFolder);
    });
}

}  // namespace pelidor::cli
