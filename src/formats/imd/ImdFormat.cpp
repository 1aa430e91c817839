/*
 * Reads and writes ImageDisk files. A read finds the 0x1A that closes the comment, then hands the
 * bytes after it to ReadTracks, which moves one Cursor through the track records and collects
 * their sectors in file order. AssembleTrackSectors makes the disk from that list, and only then
 * are the data rate checked and the comment attached. Encode goes the other way: it makes its
 * refusals first, then builds the file in one buffer, with AddRecord adding the sector records.
 * Both directions ask ModeOfRate whether the format has a mode for the disk's rate.
 */
#include "formats/imd/ImdFormat.h"

#include "formats/TrackSectors.h"
#include "image/ImageFile.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <new>

namespace pelidor::formats {
namespace {

constexpr std::uint8_t kCommentEnd = 0x1A;
constexpr std::uint8_t kCylinderMapFlag = 0x80;
constexpr std::uint8_t kHeadMapFlag = 0x40;
// Lies outside the codes 0..6, so it has to be told apart before a size code is used as a shift
// count.
constexpr std::uint8_t kSizeTable = 0xFF;
// An IMD file is never larger than the largest disk with every record at its longest.
constexpr std::uint64_t kMaxImdBytes = 2 * kMaxDiskBytes;

// The MFM modes and their data rates; modes 0..2 are the FM ones at the same rates.
struct Mode {
    std::uint8_t mode;
    std::uint16_t kbps;
};
constexpr std::array<Mode, 3> kMfmModes{{{3, 500}, {4, 300}, {5, 250}}};

// The mode byte for a data rate, or -1 when the table has none: 500 gives 3, while 1000 gives -1.
// Read and Encode both turn -1 into a refusal.
int ModeOfRate(std::uint16_t kbps) {
    for (const Mode& m : kMfmModes) {
        if (m.kbps == kbps) {
            return m.mode;
        }
    }
    return -1;
}

// Reads forward through a file in memory, never past its end.
class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Equality is enough, as Take never moves at_ past the end.
    bool AtEnd() const { return at_ == bytes_.size(); }
    // The next `n` bytes, or an empty span (and nothing taken) when fewer are left.
    std::span<const std::uint8_t> Take(std::size_t n) {
        // Compares with the bytes left rather than adding n to at_, so a large n cannot overflow
        // the sum. With 3 bytes left, Take(5) gives an empty span and at_ stays where it was.
        // Take(0) is empty too, so a caller whose n may be zero must compare sizes instead of
        // testing for empty.
        if (n > bytes_.size() - at_) {
            return {};
        }
        const auto taken = bytes_.subspan(at_, n);
        at_ += n;
        return taken;
    }

  private:
    // A view only: the file's bytes must outlive the cursor and the spans it hands out.
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

std::string TrackText(std::uint32_t cylinder, std::uint32_t head) {
    return "cylinder " + std::to_string(cylinder) + ", head " + std::to_string(head);
}

// The sectors of every track record; false with the message when a record is cut short or
// holds a value the format does not have.
bool ReadTracks(Cursor& in, const std::string& name, std::vector<TrackSector>& sectors,
                Message& message) {
    // The file may end only here, between two track records. With nothing after the comment the
    // loop does not run, and the empty list is left for AssembleTrackSectors to refuse.
    while (!in.AtEnd()) {
        const auto fixed = in.Take(5);
        if (fixed.empty()) {
            message = name + ": the IMD file ends inside a track header.";
            return false;
        }
        const std::uint8_t mode = fixed[0];
        const std::uint32_t cylinder = fixed[1];
        // The two top bits of this byte are the map flags, so the mask takes them off the head
        // number: 0xC1 is head 1 with both maps following. Heads 2 to 63 get through here and are
        // refused when the disk is assembled.
        const std::uint32_t head = fixed[2] & 0x3F;
        const bool cylinderMap = (fixed[2] & kCylinderMapFlag) != 0;
        const bool headMap = (fixed[2] & kHeadMapFlag) != 0;
        const std::size_t count = fixed[3];
        const std::uint8_t sizeCode = fixed[4];
        const std::string where = TrackText(cylinder, head);
        if (mode > 5) {
            message = name + ": the track of " + where + " has the unknown IMD mode " +
                      std::to_string(mode) + ".";
            return false;
        }
        // Modes above 5 are already gone, so what passes this test is 3, 4 or 5.
        if (mode < 3) {
            message =
                name + ": the track of " + where + " is recorded in FM, which no PC floppy uses.";
            return false;
        }
        // Besides naming a bad code, this keeps the shift below in range: the codes left give 128
        // << 0 = 128 up to 128 << 6 = 8192.
        if (sizeCode > 6 && sizeCode != kSizeTable) {
            message = name + ": the track of " + where + " has the unknown sector size code " +
                      std::to_string(sizeCode) + ".";
            return false;
        }
        const std::string cut = name + ": the IMD file ends inside the track of " + where + ".";
        // The takes must stay in this order, which is that of the file: IDs, cylinder map, head
        // map, size table. A part the header does not announce falls back to ids, so that the one
        // size check below covers the cases with and without it. A count of 0 passes that check
        // and the track adds no sectors.
        const auto ids = in.Take(count);
        const auto cylinders = cylinderMap ? in.Take(count) : ids;
        const auto heads = headMap ? in.Take(count) : ids;
        const auto sizes = sizeCode == kSizeTable ? in.Take(2 * count) : ids;
        if (ids.size() != count || cylinders.size() != count || heads.size() != count ||
            sizes.size() != (sizeCode == kSizeTable ? 2 * count : count)) {
            message = cut;
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            TrackSector s;
            // Cylinder and head come from the track header; the two maps are taken only to move
            // the cursor past them.
            s.cylinder = cylinder;
            s.head = head;
            s.id = ids[i];
            // A table entry is two bytes, low one first: 0x00, 0x02 is 512. Without a table the
            // code gives the size for the whole track: 128 << 2 is also 512.
            s.size = sizeCode == kSizeTable
                         ? std::uint32_t{sizes[2 * i]} | std::uint32_t{sizes[2 * i + 1]} << 8
                         : 128u << sizeCode;
            const auto type = in.Take(1);
            if (type.empty()) {
                message = cut;
                return false;
            }
            if (type[0] > 8) {
                message = name + ": sector " + std::to_string(s.id) + " of " + where +
                          " has the unknown IMD record type " + std::to_string(type[0]) + ".";
                return false;
            }
            // Type 0 has no data bytes, so the next record's type follows at once and s.bytes
            // stays empty.
            if (type[0] == 0) {
                s.status = SectorState::Unreadable;
            } else {
                // Even types store a single byte for the sector, odd ones the sector in full: for
                // 512 bytes, type 2 takes 1 byte and type 1 takes 512.
                const bool oneByte = type[0] % 2 == 0;
                const std::size_t stored = oneByte ? 1 : s.size;
                const auto data = in.Take(stored);
                // Compares sizes, since a size table may give 0 for a sector and an empty span is
                // then the right answer. The bytes are taken even for a size that will be refused,
                // so that the cursor stays on the record boundaries.
                if (data.size() != stored) {
                    message = cut;
                    return false;
                }
                // Types 5 to 8 all become DataError, so the deleted mark of 7 and 8 is not kept.
                s.status = type[0] <= 2   ? SectorState::Good
                           : type[0] <= 4 ? SectorState::Deleted
                                          : SectorState::DataError;
                try {
                    if (s.size != kSectorSize) {
                        // Refused as a whole by AssembleTrackSectors; never expanded.
                    } else if (oneByte) {
                        s.bytes.assign(s.size, data[0]);
                    } else {
                        s.bytes.assign(data.begin(), data.end());
                    }
                } catch (const std::bad_alloc&) {
                    message = Say(MessageId::MemoryError);
                    return false;
                }
            }
            // Tested before the sector is added, so a list of exactly kMaxTrackSectors is still
            // accepted and the next sector is refused.
            if (sectors.size() == kMaxTrackSectors) {
                message = name + " lists more sectors than any disk holds.";
                return false;
            }
            sectors.push_back(std::move(s));
        }
    }
    return true;
}

// "IMD 1.18: DD/MM/YYYY HH:MM:SS\r\n" for the present time in UTC.
std::string HeaderLine() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // Cutting the time to whole days gives the date, and what remains is the time of day. That is
    // cut to whole seconds, so hh_mm_ss has no fraction to carry.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(now - day)};
    // With a four-digit year the line takes 31 characters and the closing zero.
    char line[48];
    std::snprintf(line, sizeof line, "IMD 1.18: %02u/%02u/%04d %02d:%02d:%02d\r\n",
                  static_cast<unsigned>(date.day()), static_cast<unsigned>(date.month()),
                  static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return line;
}

// Has no data members, so one const object can serve all calls.
class Imd final : public ImageFormat {
  public:
    std::string_view Name() const override { return "imd"; }
    std::string_view Kind() const override { return "an ImageDisk file"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string ProbeRule() const override { return "begins with \"IMD \""; }
    bool HoldsDescription() const override { return true; }
    bool Compresses() const override { return false; }

    ProbeMatch Probe(std::span<const std::uint8_t> head, std::uint64_t) const override {
        static constexpr std::array<std::uint8_t, 4> kMark{'I', 'M', 'D', ' '};
        // The length is tested first because std::equal reads four bytes of head whatever its
        // size.
        return head.size() >= kMark.size() && std::equal(kMark.begin(), kMark.end(), head.begin())
                   ? ProbeMatch::Signature
                   : ProbeMatch::None;
    }

    ReadResult Read(const std::filesystem::path& path) const override {
        Message message;
        const auto bytes = ReadWholeFile(path, kMaxImdBytes, Kind(), message);
        if (!bytes) {
            return {std::nullopt, {message}};
        }
        return ReadBytes(*bytes, path.string());
    }

    ReadResult ReadBytes(std::span<const std::uint8_t> bytes,
                         const std::string& name) const override {
        // The mark is tested here too, so a read does not depend on a probe made before it.
        // first() must not be asked for more bytes than there are, hence the min.
        if (Probe(bytes.first(std::min(bytes.size(), kProbeBytes)), bytes.size()) ==
            ProbeMatch::None) {
            return {std::nullopt,
                    {name + " is not an ImageDisk file: it does not begin with "
                            "\"IMD \"."}};
        }
        // The first 0x1A ends the comment; later ones are ordinary bytes of the track records.
        const auto end = std::find(bytes.begin(), bytes.end(), kCommentEnd);
        if (end == bytes.end()) {
            return {std::nullopt,
                    {name + ": the comment of the IMD file does not end (no byte 0x1A)."}};
        }
        // The search stops at the comment's end, so a line feed among the track data is not
        // mistaken for the end of the first line. "IMD 1.18: ...", a line feed, "Hello" and 0x1A
        // give "Hello"; with no line feed the comment is empty.
        const auto lineEnd = std::find(bytes.begin(), end, '\n');
        const std::string comment(lineEnd == end ? end : lineEnd + 1, end);

        std::vector<TrackSector> sectors;
        Message message;
        // The 1 steps over the 0x1A. If that was the last byte, the subspan is empty and still
        // valid.
        Cursor tracks(bytes.subspan(static_cast<std::size_t>(end - bytes.begin()) + 1));
        if (!ReadTracks(tracks, name, sectors, message)) {
            return {std::nullopt, {message}};
        }
        ReadResult result = AssembleTrackSectors(sectors, name);
        if (!result.disk) {
            return result;
        }
        // The rate tested is that of the medium the geometry matched, not one taken from the
        // tracks' mode bytes. AssembleTrackSectors makes only disks of a known medium, which is
        // why Medium() is used without a null test.
        if (ModeOfRate(result.disk->DataRateKbps()) < 0) {
            const MediaEntry* medium = result.disk->Medium();
            return {std::nullopt,
                    {name + " holds a disk of the " + medium->SizeName +
                     " medium, whose data rate an IMD file cannot record (" +
                     std::to_string(result.disk->DataRateKbps()) + " kbit/s)."}};
        }
        if (!comment.empty()) {
            result.disk->SetDescription(comment);
        }
        return result;
    }

    bool Encode(const DiskImage& disk, const WriteOptions&, EncodedImage& out,
                std::string& why) const override {
        // All three refusals come before out is touched, so a false return leaves it as it was.
        const int mode = ModeOfRate(disk.DataRateKbps());
        if (mode < 0) {
            why =
                "An ImageDisk file records only data rates of 250, 300 and 500 kbit/s; this "
                "disk's is " +
                std::to_string(disk.DataRateKbps()) + " kbit/s.";
            return false;
        }
        const Geometry& g = disk.DiskGeometry();
        const int sizeCode = SizeCodeOf(g.sectorBytes);
        // These limits make the one-byte casts below lossless. Cylinders may number 256 because
        // they count from 0 and the last is 255, whereas the sector count itself is stored and
        // must stay within 255.
        if (sizeCode < 0 || g.sectorsPerTrack > 255 || g.cylinders > 256 || g.heads > 2) {
            why = "An ImageDisk file holds no disk of " + std::to_string(g.sectorBytes) +
                  "-byte sectors, " + std::to_string(g.sectorsPerTrack) + " sectors a track and " +
                  std::to_string(g.cylinders) + " cylinders.";
            return false;
        }
        // No description and an empty one are written alike, and both read back as none.
        const std::string description = disk.Description().value_or(std::string());
        // Read stops at the first 0x1A, so one inside the text would cut it short and have the
        // rest parsed as track records.
        if (description.find(static_cast<char>(kCommentEnd)) != std::string::npos) {
            why =
                "An ImageDisk comment cannot hold the character 0x1A, which the description "
                "does.";
            return false;
        }
        // The whole file in one buffer, written in one piece: a part for each record made a
        // write for each sector.
        const std::size_t tracks = std::size_t{g.cylinders} * g.heads;
        const std::string line = HeaderLine();
        std::vector<std::uint8_t> file;
        // The longest the file can get, with each sector stored in full, so the buffer need not
        // grow while it is filled. For 80 cylinders, 2 heads and 18 sectors of 512 bytes, the
        // tracks take 160 * 23 = 3680 bytes and the sectors 2880 * 513 = 1477440.
        file.reserve(line.size() + description.size() + 1 + tracks * (5 + g.sectorsPerTrack) +
                     std::size_t{disk.SectorCount()} * (1 + g.sectorBytes));
        file.insert(file.end(), line.begin(), line.end());
        file.insert(file.end(), description.begin(), description.end());
        file.push_back(kCommentEnd);

        // Runs on across tracks and is not reset, with the heads taken inside each cylinder: at 2
        // heads and 18 sectors, cylinder 1, head 0 starts at sector 36.
        std::uint32_t lba = 0;
        for (std::uint32_t c = 0; c < g.cylinders; ++c) {
            for (std::uint32_t h = 0; h < g.heads; ++h) {
                // The head byte is 0 or 1 with both flag bits clear and the size is a plain code,
                // so a reader expects no maps or size table after the IDs.
                file.insert(file.end(), {static_cast<std::uint8_t>(mode),
                                         static_cast<std::uint8_t>(c),
                                         static_cast<std::uint8_t>(h),
                                         static_cast<std::uint8_t>(g.sectorsPerTrack),
                                         static_cast<std::uint8_t>(sizeCode)});
                for (std::uint32_t s = 1; s <= g.sectorsPerTrack; ++s) {
                    file.push_back(static_cast<std::uint8_t>(s));
                }
                for (std::uint32_t s = 0; s < g.sectorsPerTrack; ++s, ++lba) {
                    AddRecord(disk, lba, file);
                }
            }
        }
        out.AddOwned(std::move(file));
        return true;
    }

  private:
    // The data record of sector `lba`: its type by the status, one byte for a sector of one
    // byte value.
    static void AddRecord(const DiskImage& disk, std::uint32_t lba,
                          std::vector<std::uint8_t>& file) {
        const SectorState status = disk.Status(lba);
        // Type 0 stands alone: a byte after it would be read as the next record's type.
        if (status == SectorState::Unreadable) {
            file.push_back(0);
            return;
        }
        const auto sector = disk.Sector(lba);
        // Encode has checked the size code, so a sector has at least 128 bytes and sector[0]
        // exists.
        const bool oneByte = std::all_of(sector.begin(), sector.end(),
                                         [&](std::uint8_t b) { return b == sector[0]; });
        // The type for a full sector; adding 1 gives its one-byte form. A Deleted sector filled
        // with 0xE5 becomes the two bytes 4, 0xE5. A DataError sector is written as 5 or 6, also
        // when it was read from type 7 or 8.
        const std::uint8_t base = status == SectorState::Good      ? 1
                                  : status == SectorState::Deleted ? 3
                                                                   : 5;
        if (oneByte) {
            file.insert(file.end(), {static_cast<std::uint8_t>(base + 1), sector[0]});
        } else {
            file.push_back(base);
            file.insert(file.end(), sector.begin(), sector.end());
        }
    }

    static constexpr std::array<std::string_view, 1> kExtensions{".imd"};
};

}  // namespace

// The object is made on the first call and lasts until the program ends, so callers may keep the
// reference.
const ImageFormat& ImdFormat() {
    static const Imd format;
    return format;
}

}  // namespace pelidor::formats
