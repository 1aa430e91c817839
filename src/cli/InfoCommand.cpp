// pelidor-cli info IMAGE [--json]: what the header, payload and trailer of an image file say;
// for an image of another format (ImageArgument.h), what its reader found.
#include "cli/Cli.h"
#include "cli/ImageArgument.h"
#include "cli/Manifest.h"
#include "cli/RescueDamage.h"
#include "listing/SectorHashes.h"

#include "fat/FatNames.h"
#include "formats/Registry.h"
#include "formats/raw/RawFormat.h"
#include "image/Description.h"
#include "image/ImageFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelidor::cli {

namespace {

using Value = std::variant<std::string, std::uint64_t, bool>;

struct Field {
    const char* key;
    Value value;
};

// The separator printed before the next file's fields when info shows several: a blank line,
// or a comma inside the JSON array.
bool g_moreFiles = false;

void PrintFields(const std::vector<Field>& fields, bool json) {
    if (json) {
        std::cout << '{';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::cout << (i ? ", " : "") << JsonString(fields[i].key) << ": ";
            const Value& v = fields[i].value;
            if (const auto* s = std::get_if<std::string>(&v)) {
                std::cout << JsonString(*s);
            } else if (const auto* n = std::get_if<std::uint64_t>(&v)) {
                std::cout << *n;
            } else {
                std::cout << (std::get<bool>(v) ? "true" : "false");
            }
        }
        std::cout << (g_moreFiles ? "}" : "}\n");
    } else {
        for (const Field& f : fields) {
            std::cout << f.key << ": ";
            if (const auto* s = std::get_if<std::string>(&f.value)) {
                std::cout << TerminalText(*s);
            } else if (const auto* n = std::get_if<std::uint64_t>(&f.value)) {
                std::cout << *n;
            } else {
                std::cout << (std::get<bool>(f.value) ? "yes" : "no");
            }
            std::cout << '\n';
        }
    }
    std::cout.flush();
}

std::string MediaNameUtf8(const TImageHeader& header) {
    std::string out;
    for (const char c : header.MediaNameText()) {
        fat::AppendCodePageCharacter(out, static_cast<std::uint8_t>(c), fat::CodePage::Windows1252,
                                     fat::NameUse::Text);
    }
    return out;
}

// --hash: the checksums of the decoded sectors, as sha256sum, md5sum and crc32 give them for
// the same bytes as a bare sector image. An image whose sectors cannot be read gets none, and
// the message that says so (the image reader's, as convert and verify say it) is returned.
std::string AddHashFields(ImageSectorReader& image, const std::string& path,
                          std::vector<Field>& fields) {
    std::vector<std::uint8_t> sectors(std::size_t{image.Header().SectorCount} * kSectorSize);
    if (!image.ReadSectors(0, image.Header().SectorCount, sectors.data())) {
        return ImageReadMessage(ImageReadStatus::ReadError, path);
    }
    std::string why;
    const auto hashes = HashSectors(sectors, &why);
    if (!hashes) {
        PrintMessage("The checksums could not be computed: " + why + ".");
        return {};
    }
    fields.push_back({"sha256", hashes->sha256});
    fields.push_back({"md5", hashes->md5});
    fields.push_back({"crc32", hashes->crc32});
    return {};
}

// After --hash: the checksums are of the sectors as they are; a rescue map says which of them
// are not the disk's (named, status 3; a map that cannot be used, status 1).
int RescueDamageStatus(const std::string& path, const std::string& mapOption) {
    bool failed = false;
    const std::optional<RescueDamage> damage = ReadRescueDamage(path, mapOption, failed);
    if (failed) {
        return kExitFailed;
    }
    return damage ? ReportRescueDamage(path, *damage) : kExitDone;
}

// "bare 1.44 MB sector image", "ImageDisk file": how `info` names the format of a disk that is
// not an image file.
std::string FormatText(const formats::ImageFormat& format, const MediaEntry& medium) {
    if (&format == &formats::RawFormat()) {
        std::string size = medium.SizeName;
        const auto unit = size.find_first_not_of("0123456789.");
        if (unit != std::string::npos) {
            size.insert(unit, " ");
        }
        return "bare " + size + " sector image";
    }
    std::string kind(format.Kind());
    for (const char* article : {"a ", "an "}) {
        if (kind.rfind(article, 0) == 0) {
            kind.erase(0, std::char_traits<char>::length(article));
        }
    }
    return kind;
}

// info of a disk in any format but the image file's: the file, its format and medium, its
// description's length, and the sectors it marks unreadable or in error (named on standard
// error; status 3).
int RunInfoOfDisk(formats::ProbedFile probed, const std::string& path, bool json, bool hash,
                  const std::string& mapOption) {
    const formats::ImageFormat* format = probed.format;
    const formats::ReadResult read = formats::ReadImageFile(std::move(probed), path, nullptr);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!read.disk) {
        std::vector<Field> fields{{"file", path}, {"size", std::uint64_t{ec ? 0 : size}},
                                  {"valid", false}};
        PrintFields(fields, json);
        PrintMessages(read.messages);
        return kExitFailed;
    }
    const formats::DiskImage& disk = *read.disk;
    const MediaEntry& medium = *disk.Medium();
    std::uint64_t bad = 0;
    for (std::uint32_t lba = 0; lba < disk.SectorCount(); ++lba) {
        bad += disk.Status(lba) == formats::SectorState::Unreadable ||
               disk.Status(lba) == formats::SectorState::DataError;
    }
    std::vector<Field> fields;
    fields.push_back({"file", path});
    fields.push_back({"size", std::uint64_t{size}});
    if (format != nullptr) {
        fields.push_back({"format", FormatText(*format, medium)});
    }
    fields.push_back({"media", std::string(medium.MediaName)});
    fields.push_back({"sectors", std::uint64_t{disk.SectorCount()}});
    fields.push_back({"description-length", std::uint64_t{disk.Description().value_or("").size()}});
    fields.push_back({"bad-sectors", bad});
    fields.push_back({"valid", true});
    if (hash) {
        std::string why;
        const auto hashes = HashSectors(disk.Bytes(), &why);
        if (!hashes) {
            PrintFields(fields, json);
            PrintMessage("The checksums could not be computed: " + why + ".");
            return kExitFailed;
        }
        fields.push_back({"sha256", hashes->sha256});
        fields.push_back({"md5", hashes->md5});
        fields.push_back({"crc32", hashes->crc32});
    }
    PrintFields(fields, json);
    if (ReportBadSectors(disk)) {
        return kExitBadSectors;
    }
    return hash ? RescueDamageStatus(path, mapOption) : kExitDone;
}

int RunInfo(const std::string& path, bool json, bool hash, const std::string& mapOption) {
    OpenedImage opened = OpenImage(path);
    if (opened.kind != ImageKind::ImageFile) {
        return RunInfoOfDisk(std::move(opened.file), path, json, hash, mapOption);
    }
    // The file is opened once; of a raw payload only the bytes after it are read (and the
    // sectors for --hash).
    ImageSectorReader image;
    ImageReadStatus read = opened.file.status;
    if (read == ImageReadStatus::Ok) {
        read = image.Open(opened.file.file.release(), opened.file.size, opened.file.head);
    }
    if (read == ImageReadStatus::Ok) {
        read = image.Load();
    }
    if (read == ImageReadStatus::CannotOpen || read == ImageReadStatus::NotAFile) {
        PrintMessage(ImageReadMessage(read, path));
        return kExitFailed;
    }

    std::vector<Field> fields;
    fields.push_back({"file", path});
    fields.push_back({"size", image.FileSize()});
    const bool haveHeader = read != ImageReadStatus::TooShort && read != ImageReadStatus::ReadError;
    if (haveHeader) {
        const TImageHeader& h = image.Header();
        fields.push_back({"media", MediaNameUtf8(h)});
        fields.push_back({"media-code", std::uint64_t{h.MediaCode}});
        fields.push_back({"sectors", std::uint64_t{h.SectorCount}});
        fields.push_back({"sectors-per-cluster", std::uint64_t{h.SectorsPerCluster}});
        fields.push_back({"compressed", h.CompressedFlag != 0});
    }
    const std::uint64_t descriptionLength =
        read == ImageReadStatus::Ok ? image.DescriptionText().size() : 0;
    fields.push_back({"description-length", descriptionLength});

    // Valid by the rule every reader applies (CheckImage), and why not.
    std::string message = ImageReadMessage(read, path);
    std::string reason;
    if (read == ImageReadStatus::Ok) {
        const ImageCheck& check = image.Check();
        message = SectorStatusMessage(check.Status);
        reason = check.Reason;
    }
    // Sectors that cannot be read for --hash make the image unreadable: not valid, status 1.
    std::vector<Field> hashFields;
    if (hash && read == ImageReadStatus::Ok) {
        const std::string unreadable = AddHashFields(image, path, hashFields);
        message = message.empty() ? unreadable : message;
    }
    fields.push_back({"valid", message.empty()});
    fields.insert(fields.end(), hashFields.begin(), hashFields.end());
    PrintFields(fields, json);
    if (!message.empty()) {
        PrintMessage(message);
        if (!reason.empty()) {
            PrintMessage(path + ": " + reason + ".");
        }
        SayWhatWasLookedFor(path);
        return kExitFailed;
    }
    return hash ? RescueDamageStatus(path, mapOption) : kExitDone;
}

// info of every file in `paths`, one after the other: for several, the fields of each are a
// paragraph of their own (--json: one array of the objects). The status is the worst of them:
// 1 when one failed, else 3 when one has sectors not read, else 0.
int RunInfoOfFiles(const std::vector<std::string>& paths, bool json, bool hash,
                   const std::string& mapOption) {
    if (paths.size() == 1) {
        return RunInfo(paths.front(), json, hash, mapOption);
    }
    int status = kExitDone;
    g_moreFiles = json;
    std::cout << (json ? "[" : "");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::cout << (i == 0 ? "" : json ? ",\n" : "\n");
        const int one = RunInfo(paths[i], json, hash, mapOption);
        status = status == kExitFailed || one == kExitFailed ? kExitFailed
                                                             : std::max(status, one);
    }
    std::cout << (json ? "]\n" : "") << std::flush;
    g_moreFiles = false;
    return status;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand("info",
                                   "Show what an image file's header, payload and "
                                   "description trailer hold");
    auto paths = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("IMAGE", *paths,
                    "The image file, or an image of another format: bare sectors, ImageDisk, "
                    "Teledisk (read only), a zip of one image; several are shown one after "
                    "the other")
        ->required();
    CLI::Option* jsonFlag =
        cmd->add_flag("--json", *json, "One JSON object instead of key: value lines");
    auto hash = std::make_shared<bool>(false);
    CLI::Option* hashFlag = cmd->add_flag(
        "--hash", *hash, "Add the sha256, md5 and crc32 of the sectors (the decoded payload)");
    auto manifest = std::make_shared<bool>(false);
    cmd->add_flag("--manifest", *manifest,
                  "Print the SHA-256 of each whole file as sha256sum does, a manifest that "
                  "sha256sum -c and verify-manifest check")
        ->excludes(jsonFlag)
        ->excludes(hashFlag);
    auto map = std::make_shared<std::string>();
    AddRescueMapOption(*cmd, *map);
    cmd->callback([paths, json, hash, manifest, map, &exitCode] {
        if (*manifest) {
            exitCode = PrintManifest(*paths);
        } else if (paths->size() > 1 && !map->empty()) {
            PrintMessage("--map names the map of one image: give one IMAGE with it.");
            exitCode = kExitUsage;
        } else {
            exitCode = RunInfoOfFiles(*paths, *json, *hash, *map);
        }
    });
}

}  // namespace pelidor::cli
