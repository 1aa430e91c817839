#include "listing/AcquisitionRecord.h"

#include <chrono>

#include "formats/Registry.h"
#include "image/Windows1252.h"
#include "listing/SectorHashes.h"
#include "sys/FileReplace.h"
#include "sys/Utf8Path.h"

namespace pelidor {

ContentDigester StandardDigester() {
    return [](std::span<const std::uint8_t> bytes) -> std::optional<ContentDigests> {
        const auto hashes = HashContents(bytes);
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
               (read.messages.empty() ? std::string() : " (" + read.messages.front().text + ")");
    }
    for (const std::uint32_t sector : unreadable) {
        read.disk->SetStatus(sector, formats::SectorState::Unreadable);
    }
    AcquisitionRecord completed = record;
    completed.endTime = NowUtc();
    completed.outcome = std::to_string(unreadable.size()) + " unreadable";
    completed.sectorCount = read.disk->SectorCount();
    if (!completed.sectorDigests) {
        completed.sectorDigests = StandardDigester()(read.disk->Bytes());
    }
    const std::string document =
        DfxmlOfDisk(*read.disk, programVersion, StandardDigester(), &completed);
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
    const ReplaceResult written = ReplaceFileContents(sys::PathFromUtf8(path), {bytes});
    if (!written.Ok) {
        return "The record " + path + " was not written: " + written.Error;
    }
    return {};
}

namespace {

// `text` with the references XmlText writes (and any other character reference) replaced by
// their characters; nullopt for a reference that is not one.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos || end - i > 10) {
            return std::nullopt;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        i = end;
        if (name == "amp") {
            out += '&';
        } else if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "apos") {
            out += '\'';
        } else if (name == "quot") {
            out += '"';
        } else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty()) {
                return std::nullopt;
            }
            std::uint32_t cp = 0;
            for (const char c : digits) {
                int d = -1;
                if (c >= '0' && c <= '9') {
                    d = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = c - 'A' + 10;
                }
                if (d < 0) {
                    return std::nullopt;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                if (cp > 0x10FFFF) {
                    return std::nullopt;
                }
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                return std::nullopt;
            }
            AppendUtf8(out, static_cast<char32_t>(cp));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The part of `text` between <name> (or <name attributes...>) and </name>, the first one;
// nullopt when there is none.
std::optional<std::string_view> Element(std::string_view text, std::string_view name) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    for (std::size_t at = text.find(open); at != std::string_view::npos;
         at = text.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        if (after >= text.size() || (text[after] != '>' && text[after] != ' ')) {
            continue;  // a longer name that starts with this one
        }
        const std::size_t start = text.find('>', after);
        const std::size_t end = text.find(close, after);
        if (start == std::string_view::npos || end == std::string_view::npos || end < start) {
            return std::nullopt;
        }
        return text.substr(start + 1, end - start - 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<RecordSummary> ReadAcquisitionRecord(std::string_view document, std::string& why) {
    if (document.find("<dfxml") == std::string_view::npos) {
        why = "it is not a DFXML document";
        return std::nullopt;
    }
    const auto acquisition = Element(document, "acquisition");
    if (!acquisition) {
        why = "it holds no acquisition";
        return std::nullopt;
    }
    bool broken = false;
    auto field = [&](std::string_view within, std::string_view name) {
        const auto raw = Element(within, name);
        if (!raw) {
            return std::string();
        }
        const auto text = Unescape(*raw);
        broken = broken || !text;
        return text.value_or(std::string());
    };
    RecordSummary out;
    if (const auto creator = Element(document, "creator")) {
        out.program = field(*creator, "program");
        out.version = field(*creator, "version");
    }
    AcquisitionRecord& a = out.acquisition;
    a.command = field(*acquisition, "command");
    a.image = field(*acquisition, "image_filename");
    a.startTime = field(*acquisition, "start_time");
    a.endTime = field(*acquisition, "end_time");
    a.drive = field(*acquisition, "drive");
    a.device = field(*acquisition, "device");
    a.medium = field(*acquisition, "medium");
    a.outcome = field(*acquisition, "outcome");
    const std::string count = field(*acquisition, "sector_count");
    if (!count.empty() && count.size() <= 9 &&
        count.find_first_not_of("0123456789") == std::string::npos) {
        a.sectorCount = static_cast<std::uint32_t>(std::stoul(count));
    }
    if (Element(*acquisition, "note")) {
        a.note = field(*acquisition, "note");
    }
    if (broken) {
        why = "it holds a broken character reference";
        return std::nullopt;
    }
    return out;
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
