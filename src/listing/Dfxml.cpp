#include "listing/Dfxml.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <sstream>

#include "engine/FilesHit.h"

namespace pelidor {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at `s[at]` that XML 1.0 can hold, or 0 when it is broken
// (a stray byte, an overlong form, a surrogate, past U+10FFFF, U+FFFE/U+FFFF, cut short).
std::size_t XmlCharLength(const std::string& s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        return (b0 >= 0x20 || b0 == '\t' || b0 == '\n' || b0 == '\r') ? 1 : 0;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
        cp == 0xFFFF) {
        return 0;
    }
    return length;
}

// "1994-03-07T11:42:10" as DOS stored it; empty for an entry without a date (0) or with a
// month or day out of range, which no ISO 8601 reader takes.
std::string MtimeText(const fat::FatEntry& entry) {
    if (entry.date == 0) {
        return {};
    }
    const fat::FatDateTime t = entry.Modified();
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 59) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

struct ByteRun {
    std::uint64_t fileOffset = 0, imgOffset = 0, length = 0;
};

// What an entry's clusters hold, read through the source: its bytes (a file's up to its size,
// a folder's whole chain), its runs on the disk, and the sectors of it that could not be read.
struct EntryContent {
    std::vector<std::uint8_t> bytes;
    std::vector<ByteRun> runs;
    std::vector<std::uint32_t> unreadable;
    std::uint64_t size = 0;  // what filesize says
    bool cut = false;        // the chain holds fewer bytes than the file's size
};

EntryContent ReadEntry(const fat::FatVolume& volume, fat::SectorSource& source,
                       const fat::FatEntry& entry) {
    const fat::FatLayout& layout = volume.Layout();
    const std::uint64_t clusterBytes = layout.ClusterBytes();
    const std::uint64_t chainBytes = entry.clusters.size() * clusterBytes;
    EntryContent content;
    content.size = entry.IsFolder() ? chainBytes : entry.size;
    content.cut = chainBytes < content.size;
    // Never more than the chain holds: a declared size may be 4 GiB on a 1.44 MB disk.
    const std::uint64_t wanted = std::min(content.size, chainBytes);
    content.bytes.reserve(static_cast<std::size_t>(wanted));
    fat::SectorBuffer buffer;
    for (const std::uint16_t cluster : entry.clusters) {
        if (content.bytes.size() >= wanted) {
            break;
        }
        const std::uint64_t fileOffset = content.bytes.size();
        const std::uint64_t imgOffset =
            std::uint64_t{layout.ClusterSector(cluster)} * layout.bytesPerSector;
        const std::uint64_t length = std::min(clusterBytes, wanted - fileOffset);
        if (!content.runs.empty() &&
            content.runs.back().imgOffset + content.runs.back().length == imgOffset) {
            content.runs.back().length += length;
        } else {
            content.runs.push_back({fileOffset, imgOffset, length});
        }
        for (std::uint32_t i = 0; i < layout.sectorsPerCluster && content.bytes.size() < wanted;
             ++i) {
            const std::uint32_t sector = layout.ClusterSector(cluster) + i;
            if (source.Read(sector, buffer) != fat::SectorState::Good) {
                content.unreadable.push_back(sector);
            }
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), wanted - content.bytes.size()));
            content.bytes.insert(content.bytes.end(), buffer.begin(),
                                 buffer.begin() + static_cast<long>(n));
        }
    }
    return content;
}

void WriteDigests(std::ostream& out, const ContentDigests& d, const char* indent) {
    out << indent << "<hashdigest type='md5'>" << d.md5 << "</hashdigest>\n"
        << indent << "<hashdigest type='sha1'>" << d.sha1 << "</hashdigest>\n"
        << indent << "<hashdigest type='sha256'>" << d.sha256 << "</hashdigest>\n";
}

// What the writer learns while it reads: sectors met unreadable, whether hashing failed.
struct WriteState {
    std::set<std::uint32_t> unreadable;
    bool digestFailed = false;
};

void WriteFileObject(std::ostream& out, const DfxmlInput& input, int index, int id,
                     WriteState& state) {
    const fat::FatVolume& volume = *input.volume;
    const fat::FatEntry& entry = volume.Entries()[static_cast<std::size_t>(index)];
    const EntryContent content = ReadEntry(volume, *input.source, entry);
    state.unreadable.insert(content.unreadable.begin(), content.unreadable.end());
    const std::string path = volume.PathOf(index);
    out << "    <fileobject>\n"
        << "      <filename>" << XmlText(path.substr(path.starts_with('/') ? 1 : 0))
        << "</filename>\n"
        << "      <id>" << id << "</id>\n"
        << "      <name_type>" << (entry.IsFolder() ? 'd' : 'r') << "</name_type>\n"
        << "      <filesize>" << content.size << "</filesize>\n"
        << "      <alloc>1</alloc>\n"
        << "      <attributes>" << unsigned{entry.attributes} << "</attributes>\n"
        << "      <first_cluster>" << entry.firstCluster << "</first_cluster>\n";
    if (const std::string mtime = MtimeText(entry); !mtime.empty()) {
        out << "      <mtime prec=\"2\">" << mtime << "</mtime>\n";
    }
    if (!content.runs.empty()) {
        out << "      <byte_runs>\n";
        for (const ByteRun& run : content.runs) {
            out << "       <byte_run file_offset='" << run.fileOffset << "' fs_offset='"
                << run.imgOffset << "' img_offset='" << run.imgOffset << "' len='" << run.length
                << "'/>\n";
        }
        out << "      </byte_runs>\n";
    }
    if (!content.unreadable.empty() || content.cut) {
        // Hashes of zeros in place of lost sectors would pass for the file's own.
        if (!content.unreadable.empty()) {
            out << "      <unreadable_sectors count='" << content.unreadable.size() << "'>";
            for (std::size_t i = 0; i < content.unreadable.size(); ++i) {
                out << (i ? " " : "") << content.unreadable[i];
            }
            out << "</unreadable_sectors>\n";
        }
        if (content.cut) {
            out << "      <chain_cut>1</chain_cut>\n";
        }
    } else if (content.bytes.empty()) {
        // fiwalk writes no hashdigest for an empty file either.
    } else if (input.digest && !state.digestFailed) {
        if (const auto digests = input.digest(content.bytes)) {
            WriteDigests(out, *digests, "      ");
        } else {
            state.digestFailed = true;
        }
    }
    out << "    </fileobject>\n";
}

void WriteVolume(std::ostream& out, const DfxmlInput& input, WriteState& state) {
    const fat::FatLayout& layout = input.volume->Layout();
    out << "  <volume offset='0'>\n"
        << "    <partition_offset>0</partition_offset>\n"
        << "    <sector_size>" << layout.bytesPerSector << "</sector_size>\n"
        << "    <block_size>" << layout.ClusterBytes() << "</block_size>\n"
        << "    <ftype_str>fat12</ftype_str>\n"
        << "    <block_count>" << layout.totalSectors << "</block_count>\n"
        << "    <first_block>0</first_block>\n"
        << "    <last_block>" << (layout.totalSectors ? layout.totalSectors - 1 : 0)
        << "</last_block>\n";
    if (!input.volume->VolumeLabel().empty()) {
        out << "    <volume_label>" << XmlText(input.volume->VolumeLabel()) << "</volume_label>\n";
    }
    const auto& entries = input.volume->Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        WriteFileObject(out, input, static_cast<int>(i), static_cast<int>(i) + 1, state);
    }
    out << "  </volume>\n";
}

void WriteAcquisition(std::ostream& out, const AcquisitionRecord& a) {
    out << "  <acquisition>\n"
        << "    <command>" << XmlText(a.command) << "</command>\n"
        << "    <image_filename>" << XmlText(a.image) << "</image_filename>\n"
        << "    <start_time>" << XmlText(a.startTime) << "</start_time>\n"
        << "    <end_time>" << XmlText(a.endTime) << "</end_time>\n"
        << "    <drive>" << XmlText(a.drive) << "</drive>\n"
        << "    <device>" << XmlText(a.device) << "</device>\n"
        << "    <medium>" << XmlText(a.medium) << "</medium>\n"
        << "    <sector_count>" << a.sectorCount << "</sector_count>\n"
        << "    <outcome>" << XmlText(a.outcome) << "</outcome>\n";
    if (a.sectorDigests) {
        out << "    <sectors>\n";
        WriteDigests(out, *a.sectorDigests, "      ");
        out << "    </sectors>\n";
    }
    if (a.note) {
        out << "    <note>" << XmlText(*a.note) << "</note>\n";
    }
    out << "  </acquisition>\n";
}

// The unreadable sectors as runs of the image's bytes, then the files-hit lines: the
// caller's, else the volume's own account of them.
void WriteUnreadable(std::ostream& out, const DfxmlInput& input,
                     const std::set<std::uint32_t>& sectors) {
    out << "  <unreadable_sectors count='" << sectors.size() << "'>\n";
    for (auto it = sectors.begin(); it != sectors.end();) {
        const std::uint32_t first = *it;
        std::uint32_t last = first;
        while (++it != sectors.end() && *it == last + 1) {
            last = *it;
        }
        out << "    <byte_run img_offset='" << std::uint64_t{first} * fat::kSectorBytes << "' len='"
            << (std::uint64_t{last - first} + 1) * fat::kSectorBytes << "' first_sector='" << first
            << "' last_sector='" << last << "'/>\n";
    }
    std::vector<std::string> lines = input.filesHit;
    if (lines.empty() && input.volume != nullptr) {
        lines = fat::DescribeSectors(*input.volume, {sectors.begin(), sectors.end()});
    }
    for (const std::string& line : lines) {
        out << "    <hit>" << XmlText(line) << "</hit>\n";
    }
    out << "  </unreadable_sectors>\n";
}

}  // namespace

std::string XmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = XmlCharLength(text, at);
        if (n == 0) {
            out += kReplacement;
            ++at;
            continue;
        }
        switch (text[at]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out.append(text, at, n);
        }
        at += n;
    }
    return out;
}

std::string Iso8601Utc(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void WriteDfxml(std::ostream& out, const DfxmlInput& input) {
    out << "<?xml version='1.0' encoding='UTF-8'?>\n"
        << "<dfxml\n"
        << "  xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
        << "  xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
        << "  version='1.0'>\n"
        << "  <metadata>\n"
        << "    <dc:type>Disk Image</dc:type>\n"
        << "  </metadata>\n"
        << "  <creator version='1.0'>\n"
        << "    <program>pelidor</program>\n"
        << "    <version>" << XmlText(input.programVersion) << "</version>\n"
        << "  </creator>\n";
    if (input.acquisition != nullptr) {
        out << "  <source>\n"
            << "    <image_filename>" << XmlText(input.acquisition->image) << "</image_filename>\n"
            << "  </source>\n";
        WriteAcquisition(out, *input.acquisition);
    }
    WriteState state;
    state.unreadable.insert(input.unreadable.begin(), input.unreadable.end());
    if (input.volume != nullptr && input.source != nullptr) {
        WriteVolume(out, input, state);
    } else {
        out << "  <no_file_system>" << XmlText(input.noVolumeReason) << "</no_file_system>\n";
    }
    if (!state.unreadable.empty()) {
        WriteUnreadable(out, input, state.unreadable);
    }
    if (state.digestFailed) {
        out << "  <hash_failure>the system's hash functions failed; no hashdigest from the first "
               "failure on</hash_failure>\n";
    }
    out << "</dfxml>\n";
}

std::string DfxmlOfDisk(const formats::DiskImage& disk, const std::string& programVersion,
                        const ContentDigester& digest, const AcquisitionRecord* acquisition) {
    std::vector<std::uint32_t> unreadable;
    for (std::uint32_t lba = 0; lba < disk.SectorCount(); ++lba) {
        const formats::SectorState status = disk.Status(lba);
        if (status == formats::SectorState::Unreadable ||
            status == formats::SectorState::DataError) {
            unreadable.push_back(lba);
        }
    }
    fat::MemorySectorSource source(disk.Bytes(), unreadable);
    DfxmlInput input;
    input.programVersion = programVersion;
    input.source = &source;
    input.unreadable = unreadable;
    input.digest = digest;
    input.acquisition = acquisition;
    std::optional<fat::FatVolume> volume;
    if (disk.SectorBytes() == fat::kSectorBytes) {
        volume = fat::FatVolume::Open(source, &input.noVolumeReason);
    } else {
        input.noVolumeReason = "the sectors are not of 512 bytes";
    }
    input.volume = volume ? &*volume : nullptr;
    if (!unreadable.empty()) {
        input.filesHit = FilesHitText(DescribeFilesHit(source, unreadable, disk.Medium()));
    }
    std::ostringstream out;
    WriteDfxml(out, input);
    return out.str();
}

}  // namespace pelidor
