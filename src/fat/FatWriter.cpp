/*
 * Edits a FAT12 disk image held whole in memory: files and folders are added, replaced, moved,
 * renamed and deleted, and attributes and the volume label changed. Open accepts an image only
 * when FatVolume reads it without a note; the edits then work on that one buffer, bytes_. Paths
 * are walked from the root with ReadFolder snapshots, clusters are taken and released through the
 * FAT, and Insert and Erase write directory entries. Edits of several steps run inside Atomically,
 * which restores the old bytes on failure. A snapshot goes stale once its folder is written, so
 * Insert reads the folder afresh.
 */
#include "fat/FatWriter.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "fat/FatNames.h"
#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "image/Windows1252.h"

namespace pelidor::fat {

namespace {

// Counted in UTF-16 units, the form long-name slots store, so a character above U+FFFF uses up
// two.
constexpr std::size_t kMaxLongNameUnits = 255;
// Higher than any cluster number of a FAT12 volume, so Chain stops on it through its range test
// alone.
constexpr std::uint16_t kEndOfChain = 0xFFF;
constexpr std::uint32_t kMaxFolderEntries = 65536;  // what a FAT folder can hold
// The folder and volume bits are left out: flipping one would change what kind of entry the 32
// bytes are.
constexpr std::uint8_t kEditableBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
using NameBytes = std::array<std::uint8_t, entry::kNameBytes>;

// Low byte first: 0x1AB1 is stored as B1 1A. Two bytes are written, so `b` must reach past `at` +
// 1.
void PutLe16(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void PutLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    PutLe16(b, at, v & 0xFFFF);
    PutLe16(b, at + 2, v >> 16);
}

// The code points of `text`; nullopt when it is not UTF-8.
std::optional<std::u32string> CodePoints(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        // DecodeUtf8 moves `i` past the character it read; the loop has no step of its own.
        const long cp = DecodeUtf8(text, i);
        if (cp < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char32_t>(cp));
    }
    return out;
}

std::u16string Utf16(const std::u32string& cps) {
    std::u16string out;
    for (const char32_t cp : cps) {
        if (cp > 0xFFFF) {
            // A surrogate pair: for U+1F600, v is 0xF600, its top bits 0x3D give 0xD83D and its
            // low ten bits 0x200 give 0xDE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Upper case for ASCII and the Latin-1 letters (what an 8.3 alias and a name match need).
char32_t Upper(char32_t c) {
    // 0xF7 is the division sign, and 0x20 below it stands the multiplication sign, so the two
    // would match each other without the exception. 0xFF stays as it is because its capital lies
    // outside Latin-1.
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    return c;
}
bool IsLower(char32_t c) {
    return Upper(c) != c;
}
bool IsUpperLetter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

// The form in which names are compared. Letters beyond Latin-1 are not folded, so they match only
// in the same case; text that is not UTF-8 folds to an empty string.
std::u32string Folded(std::string_view utf8) {
    std::u32string out = CodePoints(utf8).value_or(std::u32string{});
    for (char32_t& c : out) {
        c = Upper(c);
    }
    return out;
}

// The code page 437 byte of an upper-case character; 0 when it has none.
std::uint8_t Cp437Byte(char32_t c) {
    if (c < 0x80) {
        return static_cast<std::uint8_t>(c);
    }
    // The table only maps bytes to characters, so the reverse is a search through its upper half.
    // É is found at 0x90; À has no place in code page 437 and ends as 0, which AliasByte turns
    // into '_'.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        if (CodePageCharacter(static_cast<std::uint8_t>(b), CodePage::Cp437) == c) {
            return static_cast<std::uint8_t>(b);
        }
    }
    return 0;
}

// Whether an 8.3 name may hold the ASCII character `c` as it is.
bool ShortNameCharacter(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) {
        return true;
    }
    // CheckLongName lets + , ; = [ ] through, but they are absent here, so a name with one of them
    // gets '_' in its alias and needs a long name.
    return std::u32string_view(U"!#$%&'()-@^_`{}~").find(c) != std::u32string_view::npos;
}

// `c` (upper case) as a byte of an alias; `lossy` is set when it became '_'.
std::uint8_t AliasByte(char32_t c, bool& lossy) {
    if (c < 0x80) {
        if (ShortNameCharacter(c)) {
            return static_cast<std::uint8_t>(c);
        }
        lossy = true;
        return '_';
    }
    const std::uint8_t b = Cp437Byte(c);
    if (b == 0) {
        lossy = true;
        return '_';
    }
    return b;
}

// Whether a part of a name has one case only; `lower` says which.
bool OneCase(std::u32string_view part, bool& lower) {
    bool anyLower = false, anyUpper = false;
    for (const char32_t c : part) {
        anyLower = anyLower || IsLower(c);
        anyUpper = anyUpper || IsUpperLetter(c);
    }
    // A part without letters, such as "1993" or an empty extension, counts as one case with
    // `lower` false, so it sets no case flag.
    lower = anyLower;
    return !(anyLower && anyUpper);
}

// Splits off the last part of a path, ignoring separators at its end: "/DOCS/A.TXT" gives "/DOCS"
// and "A.TXT". For "/A.TXT" the parent is empty and for "A.TXT" it is "/"; PathParts makes no
// parts of either, so both mean the root. A path of separators only leaves `last` empty, which
// Locate refuses.
std::string ParentOf(std::string_view path, std::string& last) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        path.remove_suffix(1);
    }
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos) {
        last = std::string(path);
        return "/";
    }
    last = std::string(path.substr(cut + 1));
    return std::string(path.substr(0, cut));
}

// Empty parts are dropped, so "//DOCS/" and "DOCS" both give one part, and "" and "/" give none.
// The loop ends because `start` becomes size + 1 after the last part.
std::vector<std::string> PathParts(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string Shown(std::string_view path) {
    std::string p(path);
    if (p.empty() || (p.front() != '/' && p.front() != '\\')) {
        p.insert(p.begin(), '/');
    }
    return p;
}

std::string BytesText(std::uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// `name11` must point at 11 characters or more, padded with blanks. The size field stays 0, as FAT
// wants for a folder; its length is that of its cluster chain.
std::array<std::uint8_t, kEntryBytes> FolderEntry(const char* name11, std::uint16_t cluster,
                                                  FatStamp stamp) {
    std::array<std::uint8_t, kEntryBytes> e{};
    std::copy_n(name11, entry::kNameBytes, e.begin());
    e[entry::kAttributes] = kAttrFolder;
    PutLe16(e, entry::kTime, stamp.time);
    PutLe16(e, entry::kDate, stamp.date);
    PutLe16(e, entry::kFirstCluster, cluster);
    return e;
}

}  // namespace

// Returns an empty string for a usable name, otherwise a phrase the callers put after "its name
// has" or "it has". Only new names are checked, so entries already on the disk can still be found
// and deleted whatever they are called.
std::string CheckLongName(std::string_view name) {
    if (name.empty()) {
        return "an empty name";
    }
    if (name == "." || name == "..") {
        return "a name of dots only";
    }
    const std::optional<std::u32string> cps = CodePoints(name);
    if (!cps) {
        return "not UTF-8";
    }
    for (const char32_t c : *cps) {
        if (c < 0x20 || c == 0x7F) {
            return "a control character";
        }
        if (std::u32string_view(U":*?\"<>|/\\").find(c) != std::u32string_view::npos) {
            std::string why = "the character '";
            AppendUtf8(why, c);
            return why + "', which FAT names cannot hold";
        }
    }
    // Such an ending is commonly dropped by systems that read FAT, so two names could then look
    // the same. This also refuses "...", which the test for "." and ".." lets by.
    if (cps->back() == U'.' || cps->back() == U' ') {
        return "a dot or blank at its end";
    }
    if (Utf16(*cps).size() > kMaxLongNameUnits) {
        return "longer than 255 characters";
    }
    return {};
}

// Builds the 11 stored bytes of an 8.3 name that is not in `taken`. The caller must write
// long-name slots when `needsLongName` comes back true, and otherwise store `caseFlags`, which
// alone keep the case of a lower-case name.
NameBytes MakeShortAlias(std::string_view name, const std::vector<NameBytes>& taken,
                         bool& needsLongName, std::uint8_t& caseFlags) {
    const std::u32string cps = CodePoints(name).value_or(std::u32string{});
    // Leading dots and blanks belong to the base, whose dots and blanks are dropped.
    std::size_t lead = 0;
    while (lead < cps.size() && (cps[lead] == U'.' || cps[lead] == U' ')) {
        ++lead;
    }
    // Only the last dot starts an extension: "a.b.txt" has the base "a.b", stored as AB. In
    // ".profile" the only dot is a leading one, so the whole name is the base and the alias
    // becomes PROFIL~1.
    std::size_t lastDot = cps.find_last_of(U'.');
    if (lastDot != std::u32string::npos && lastDot < lead) {
        lastDot = std::u32string::npos;
    }
    const std::u32string_view all(cps);
    const std::u32string_view baseText =
        lastDot == std::u32string::npos ? all : all.substr(0, lastDot);
    const std::u32string_view extText =
        lastDot == std::u32string::npos ? std::u32string_view{} : all.substr(lastDot + 1);

    // Base and extension as alias bytes: blanks and dots dropped (a name's leading dots too).
    bool lossy = false;
    std::vector<std::uint8_t> base, ext;
    for (const char32_t c : baseText) {
        if (c != U' ' && c != U'.') {
            base.push_back(AliasByte(Upper(c), lossy));
        }
    }
    for (const char32_t c : extText) {
        if (c != U' ') {
            ext.push_back(AliasByte(Upper(c), lossy));
        }
    }
    // A name that is its own 8.3 name: ASCII (the case flags hold ASCII letters only), no
    // blank, one dot at most and not first, parts short enough, nothing replaced.
    const bool ascii = std::all_of(cps.begin(), cps.end(), [](char32_t c) { return c < 0x80; });
    // The size comparisons catch dropped characters: "my file.txt" has 7 characters in its base
    // text but 6 bytes in `base`, so it is not plain. The last condition refuses a dot with
    // nothing after it, which an 8.3 name cannot show.
    const bool plain = ascii && !lossy && !base.empty() && base.size() <= 8 && ext.size() <= 3 &&
                       baseText.size() == base.size() && extText.size() == ext.size() &&
                       (lastDot == std::u32string::npos || !extText.empty());
    if (ext.size() > 3) {
        ext.resize(3);
    }
    NameBytes alias;
    alias.fill(' ');
    std::copy(ext.begin(), ext.end(), alias.begin() + 8);
    const auto isTaken = [&](const NameBytes& n) {
        return std::find(taken.begin(), taken.end(), n) != taken.end();
    };

    caseFlags = 0;
    needsLongName = true;
    if (plain) {
        std::copy(base.begin(), base.end(), alias.begin());
        bool baseLower = false, extLower = false;
        // One case per part is enough, since each part has its own flag: "README.txt" needs only
        // the extension flag, while "ReadMe.txt" mixes cases and keeps a long name beside the
        // alias README.TXT.
        if (OneCase(baseText, baseLower) && OneCase(extText, extLower)) {
            needsLongName = false;
            caseFlags = static_cast<std::uint8_t>((baseLower ? entry::kLowerCaseName : 0) |
                                                  (extLower ? entry::kLowerCaseExtension : 0));
        }
        if (alias[0] == entry::kDeleted) {
            alias[0] = entry::kE5StandIn;
        }
        // A name that needs no long name is returned even when taken, since there are no slots
        // that could tell it apart; callers look for the name with Named before they insert.
        if (!needsLongName || !isTaken(alias)) {
            return alias;  // a mixed-case name keeps its 8.3 name, the long name its case
        }
        needsLongName = true;
    }
    if (base.empty()) {
        base.push_back('_');
    }
    // The lowest free number wins. The longest tail, "~999999", has 7 characters, so at least one
    // character of the base always stays in front of it.
    for (std::uint32_t n = 1; n <= 999999; ++n) {
        const std::string tail = "~" + std::to_string(n);
        // "Report for 1993.txt" has the base REPORTFOR1993; with "~1" six of its characters fit,
        // which gives REPORT~1.TXT. A short base keeps all its characters, as in A_B~1 for "a+b".
        const std::size_t keep = std::min(base.size(), 8 - tail.size());
        NameBytes candidate = alias;
        std::fill_n(candidate.begin(), 8, ' ');
        std::copy_n(base.begin(), keep, candidate.begin());
        std::copy(tail.begin(), tail.end(), candidate.begin() + keep);
        if (candidate[0] == entry::kDeleted) {
            candidate[0] = entry::kE5StandIn;
        }
        if (!isTaken(candidate)) {
            return candidate;
        }
    }
    return alias;  // unreachable: a folder holds fewer entries than tails
}

// Converts to a FAT date and time in the machine's local time. Years outside 1980 to 2107 do not
// fit the 7-bit year, so earlier times become 1 January 1980, midnight, and later ones 31 December
// 2107, 23:59:58.
FatStamp StampOf(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        return {static_cast<std::uint16_t>((1 << 5) | 1), 0};
    }
    if (year > 2107) {
        return {static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
                static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)};
    }
    FatStamp s;
    // Year in the top 7 bits, month in 4, day in 5: 17 May 1993 is 13 << 9 | 5 << 5 | 17, which is
    // 0x1AB1.
    s.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are stored halved, so odd ones round down: 14:30:21 becomes 0x73CA. A leap second,
    // 60, is held at 59 so that the field stays at most 29.
    s.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) |
                                        (std::min(tm.tm_sec, 59) / 2));
    return s;
}

// ---- the folder view -----------------------------------------------------------------------

struct FatWriter::Slot {
    std::size_t offset = 0;  // of the 32-byte entry in bytes_
};

// A snapshot of one folder: indexes in it count 32-byte entries across its clusters, and `slots`
// turns them into places in bytes_. Later writes do not update it, so after an Insert it must be
// read again.
struct FatWriter::Folder {
    struct Item {
        std::size_t index = 0;      // the short entry
        // Erase marks everything from here to `index`, so the long name goes together with its
        // short entry.
        std::size_t firstSlot = 0;  // its first long-name slot (index when it has none)
        DirEntry entry;
    };
    std::uint16_t first = 0;  // 0: the root
    std::vector<Slot> slots;  // every entry of its sectors, in order
    std::size_t end = 0;      // the first end marker, or slots.size()
    std::vector<Item> items;  // files and folders, "." and ".." included
    std::optional<std::size_t> label;
    // Kept as raw stored bytes, since MakeShortAlias compares stored bytes. With the label and the
    // dot entries in it, a new alias cannot repeat one of those either.
    std::vector<NameBytes> shortNames;  // of every live short entry, the label's too

    // The item named `name` (long or 8.3, without case); "." and ".." are never matched.
    const Item* Named(std::string_view name) const {
        // Both names are tried, so "report~1.txt" finds the file whose long name is "Report for
        // 1993.txt". The first match in directory order wins.
        const std::u32string wanted = Folded(name);
        for (const Item& item : items) {
            if (item.entry.shortName == "." || item.entry.shortName == "..") {
                continue;
            }
            if (Folded(item.entry.name) == wanted || Folded(item.entry.shortName) == wanted) {
                return &item;
            }
        }
        return nullptr;
    }
};

std::optional<FatWriter> FatWriter::Open(std::vector<std::uint8_t> sectors, std::string* why) {
    MemorySectorSource source(sectors);
    std::string reason;
    std::optional<FatVolume> volume = FatVolume::Open(source, &reason);
    if (!volume) {
        if (why) {
            *why = "it holds no FAT12 file system that can be changed (" + reason + ")";
        }
        return std::nullopt;
    }
    // A single note is enough to refuse. The edits follow and free chains without checking them
    // against each other, so they depend on a tree that was read undamaged.
    if (!volume->Notes().empty()) {
        if (why) {
            *why = "its file system is damaged (" + volume->Notes().front() +
                   "), and changing it could lose more of it";
        }
        return std::nullopt;
    }
    FatWriter w;
    w.layout_ = volume->Layout();
    // The buffer can be taken over only now: the volume was read through `source`, which was set
    // up on it. FatVolume keeps no reference to the source.
    w.bytes_ = std::move(sectors);
    return w;
}

// Reads the first FAT copy only; SetFat writes every copy, so an edit reaches them alike.
// `cluster` must be at most clusterCount + 1 for the read to stay in the table.
std::uint16_t FatWriter::FatValue(std::uint32_t cluster) const {
    // Two 12-bit entries share three bytes. Clusters 2 and 3 lie in bytes 3 to 5 of the table: 2
    // is the low 12 bits read at byte 3, and 3 the high 12 bits read at byte 4.
    const std::size_t at = std::size_t{layout_.FirstFatSector(0)} * kSectorBytes + cluster * 3 / 2;
    const std::uint32_t v = Le16(bytes_, at);
    return static_cast<std::uint16_t>((cluster & 1) ? v >> 4 : v & 0xFFF);
}

void FatWriter::SetFat(std::uint32_t cluster, std::uint16_t value) {
    for (std::uint32_t copy = 0; copy < layout_.fatCount; ++copy) {
        const std::size_t at =
            std::size_t{layout_.FirstFatSector(copy)} * kSectorBytes + cluster * 3 / 2;
        if (cluster & 1) {
            // The middle byte of the three is shared with the neighbouring cluster, so half of it
            // must be kept. Setting cluster 3 to 0xABC puts C in the high half of byte 4, leaves
            // the low half to cluster 2, and writes AB to byte 5.
            bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | ((value << 4) & 0xF0));
            bytes_[at + 1] = static_cast<std::uint8_t>(value >> 4);
        } else {
            bytes_[at] = static_cast<std::uint8_t>(value & 0xFF);
            bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | (value >> 8));
        }
    }
}

// Follows the chain until a value that is no data cluster: free, bad or end of chain. A first
// cluster of 0, as an empty file has, gives an empty chain. The limit on its length ends the walk
// even if the FAT held a loop.
std::vector<std::uint16_t> FatWriter::Chain(std::uint16_t first) const {
    std::vector<std::uint16_t> chain;
    std::uint32_t c = first;
    while (c >= 2 && c <= layout_.clusterCount + 1 && chain.size() < layout_.clusterCount) {
        chain.push_back(static_cast<std::uint16_t>(c));
        c = FatValue(c);
    }
    return chain;
}

// The span points into bytes_, so writing to it changes the image. `cluster` must be a data
// cluster, 2 or higher.
std::span<std::uint8_t> FatWriter::ClusterBytes(std::uint16_t cluster) {
    return std::span<std::uint8_t>(bytes_).subspan(
        std::size_t{layout_.ClusterSector(cluster)} * kSectorBytes, layout_.ClusterBytes());
}

std::uint64_t FatWriter::FreeBytes() const {
    std::uint64_t free = 0;
    for (std::uint32_t c = 2; c <= layout_.clusterCount + 1; ++c) {
        free += FatValue(c) == 0 ? 1 : 0;
    }
    return free * layout_.ClusterBytes();
}

// Rounds up to whole clusters: with 1024-byte clusters, 1500 bytes take 2048, and 0 bytes take
// none.
std::uint64_t FatWriter::ClusterBytesFor(std::uint64_t size) const {
    const std::uint64_t cb = layout_.ClusterBytes();
    return (size + cb - 1) / cb * cb;
}

// Takes the lowest free clusters, which need not lie side by side. They are collected first and
// linked afterwards, so when there are too few the FAT is left untouched. A count of 0 succeeds
// with an empty list.
std::optional<std::vector<std::uint16_t>> FatWriter::Allocate(std::uint32_t count) {
    std::vector<std::uint16_t> got;
    for (std::uint32_t c = 2; c <= layout_.clusterCount + 1 && got.size() < count; ++c) {
        if (FatValue(c) == 0) {
            got.push_back(static_cast<std::uint16_t>(c));
        }
    }
    if (got.size() < count) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        SetFat(got[i], i + 1 < got.size() ? got[i + 1] : kEndOfChain);
        // Old contents must go: in a folder, zeroed entries are end markers, and in a file the
        // space after its last byte would otherwise keep what was there before.
        const auto bytes = ClusterBytes(got[i]);
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    }
    return got;
}

// Chain copies the whole list before the first entry is cleared; clearing while following would
// lose the way to the next cluster. For cluster 0 nothing happens.
void FatWriter::FreeChain(std::uint16_t first) {
    for (const std::uint16_t c : Chain(first)) {
        SetFat(c, 0);
    }
}

// Lists all entry places of a folder, then decodes them up to the end marker. Cluster 0 stands for
// the root, which lies in a fixed area of rootEntries entries and has no chain.
FatWriter::Folder FatWriter::ReadFolder(std::uint16_t firstCluster) const {
    Folder f;
    f.first = firstCluster;
    if (firstCluster == 0) {
        for (std::uint32_t i = 0; i < layout_.rootEntries; ++i) {
            f.slots.push_back(
                {static_cast<std::size_t>(layout_.RootDirOffset() + i * kEntryBytes)});
        }
    } else {
        for (const std::uint16_t c : Chain(firstCluster)) {
            const std::size_t start = std::size_t{layout_.ClusterSector(c)} * kSectorBytes;
            for (std::size_t i = 0; i < layout_.ClusterBytes() / kEntryBytes; ++i) {
                f.slots.push_back({start + i * kEntryBytes});
            }
        }
    }
    f.end = f.slots.size();
    EntryDecoder decoder(ShortNameStyle{CodePage::Cp437, NameUse::Unfiltered, true},
                         NameUse::Unfiltered);
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < f.slots.size(); ++i) {
        const auto e =
            std::span<const std::uint8_t>(bytes_).subspan(f.slots[i].offset, kEntryBytes);
        const bool isSlot = e[0] != entry::kDeleted && e[0] != entry::kEndMarker &&
                            (e[entry::kAttributes] & kAttrDefinedBits) == kAttrLongName;
        // Long-name parts are stored last part first, so the slot carrying the kLastSlot flag is
        // where a run begins.
        if (isSlot && (e[slot::kOrdinal] & slot::kLastSlot) != 0) {
            runStart = i;
        }
        EntryDecoder::Step step = decoder.Next(e);
        if (step.kind == EntryDecoder::Kind::End) {
            f.end = i;
            break;
        }
        if (step.kind == EntryDecoder::Kind::Skipped) {
            continue;
        }
        NameBytes n;
        std::copy_n(e.begin(), entry::kNameBytes, n.begin());
        f.shortNames.push_back(n);
        if (step.kind == EntryDecoder::Kind::VolumeLabel) {
            f.label = i;
            continue;
        }
        const bool hasLong = step.longName == LongNameCollector::Match::Good;
        // `runStart` counts only if the decoder matched the long name to this short entry.
        // Otherwise the item starts at its own entry, and stray slots before it are not taken for
        // its own.
        f.items.push_back({i, hasLong ? runStart : i, std::move(step.entry)});
    }
    return f;
}

// The cluster of the folder at `path`, with 0 for the root, so callers must test the optional and
// not the number. A missing part, a file on the way or more than kMaxDepth parts give nullopt.
std::optional<std::uint16_t> FatWriter::FolderCluster(std::string_view path) const {
    std::uint16_t cluster = 0;
    const std::vector<std::string> parts = PathParts(path);
    if (parts.size() > static_cast<std::size_t>(kMaxDepth)) {
        return std::nullopt;
    }
    for (const std::string& part : parts) {
        const Folder f = ReadFolder(cluster);
        const Folder::Item* item = f.Named(part);
        if (item == nullptr || !item->entry.IsFolder()) {
            return std::nullopt;
        }
        cluster = item->entry.firstCluster;
        // A folder entry that gives cluster 0 must not pass, since 0 would be taken for the root
        // by the next ReadFolder.
        if (cluster < 2 || cluster > layout_.clusterCount + 1) {
            return std::nullopt;
        }
    }
    return cluster;
}

// Finds the folder holding the last part of `path` and the item's index in its `items`. The index
// is worked out before the folder is moved into the result. The root has no entry of its own, so
// "/" gives nullopt.
std::optional<std::pair<FatWriter::Folder, std::size_t>> FatWriter::Locate(
    std::string_view path) const {
    std::string last;
    const std::string parent = ParentOf(path, last);
    const std::optional<std::uint16_t> folder = FolderCluster(parent);
    if (last.empty() || !folder) {
        return std::nullopt;
    }
    Folder f = ReadFolder(*folder);
    const Folder::Item* item = f.Named(last);
    if (item == nullptr) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(item - f.items.data());
    return std::pair{std::move(f), index};
}

// The second value is the cluster of the folder that holds the entry, 0 for the root, and not the
// cluster of the entry itself.
std::optional<FoundEntry> FatWriter::Find(std::string_view path) const {
    const auto located = Locate(path);
    if (!located) {
        return std::nullopt;
    }
    return FoundEntry{located->first.items[located->second].entry, located->first.first};
}

bool FatWriter::IsFolder(std::string_view path) const {
    return FolderCluster(path).has_value();
}

template <typename F>
EditResult FatWriter::Atomically(F&& change) {
    // Copies the whole image, so that any step of `change` may fail after earlier ones have
    // written. Only a returned result that is not ok brings the copy back.
    std::vector<std::uint8_t> before = bytes_;
    EditResult r = change();
    if (!r.ok) {
        bytes_ = std::move(before);
    }
    return r;
}

// ---- writing entries -----------------------------------------------------------------------

EditResult FatWriter::Insert(std::uint16_t folder, std::string_view name,
                             std::array<std::uint8_t, kEntryBytes> shortEntry, bool makeAlias) {
    // Writes a short entry, preceded by its long-name slots if it needs them, into free places of
    // `folder`. It may already have grown the folder when it fails, so its callers run it inside
    // Atomically. They also check that the name is not in use.
    Folder f = ReadFolder(folder);
    std::u16string units;
    bool needsLong = false;
    // Replaces the name bytes and case flags the caller passed. The volume label comes without an
    // alias: its 11 bytes are stored as given, in a single entry.
    if (makeAlias) {
        std::uint8_t flags = 0;
        const NameBytes alias = MakeShortAlias(name, f.shortNames, needsLong, flags);
        std::copy(alias.begin(), alias.end(), shortEntry.begin());
        shortEntry[entry::kCaseFlags] = flags;
        units = Utf16(CodePoints(name).value_or(std::u32string{}));
    }
    // Rounded up: "Report for 1993.txt" has 19 units and a slot holds 13, so it needs 2 slots and,
    // with the short entry, 3 free places in a row.
    const std::size_t slotCount = needsLong ? (units.size() + slot::kUnits - 1) / slot::kUnits : 0;
    const std::size_t wanted = slotCount + 1;

    // The first run of `wanted` free entries; a folder other than the root grows until one is.
    std::size_t start = 0;
    for (int grown = 0;; ++grown) {
        std::size_t run = 0;
        bool found = false;
        for (std::size_t i = 0; i < f.slots.size(); ++i) {
            // Everything from the end marker on is free, whatever its bytes are. A run may begin
            // with deleted entries before the marker and go on past it.
            const bool free = i >= f.end || bytes_[f.slots[i].offset] == entry::kDeleted;
            run = free ? run + 1 : 0;
            if (run == wanted) {
                start = i + 1 - wanted;
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
        // The root's size is fixed by the boot sector, so it cannot be given another cluster.
        if (folder == 0) {
            return EditResult::Fail("The root directory is full: it holds " +
                                    std::to_string(layout_.rootEntries) +
                                    " entries, and a folder is needed for more.");
        }
        const std::uint32_t perCluster = layout_.ClusterBytes() / kEntryBytes;
        if (f.slots.size() + perCluster > kMaxFolderEntries || grown > slot::kMaxSlots) {
            return EditResult::Fail("The folder cannot grow any further.");
        }
        const std::vector<std::uint16_t> chain = Chain(folder);
        const auto more = Allocate(1);
        if (!more) {
            return EditResult::Fail("There is no room to grow the folder: " +
                                    BytesText(layout_.ClusterBytes()) + " more are needed.");
        }
        // Links the new cluster to the chain's last one. Allocate has zeroed it and marked it as
        // the end, so the folder is read again with one more cluster of free entries, and a free
        // run at its old end can continue into it.
        SetFat(chain.back(), more->front());
        f = ReadFolder(folder);
    }

    // Taken once the alias is in place. Each slot carries this value, and a reader drops the long
    // name if it does not match the short entry.
    const std::uint8_t checksum = ShortNameChecksum(shortEntry);
    for (std::size_t k = 0; k < slotCount; ++k) {
        const std::size_t ordinal = slotCount - k;  // the last part is stored first
        std::array<std::uint8_t, kEntryBytes> s{};
        s[slot::kOrdinal] = static_cast<std::uint8_t>(ordinal | (k == 0 ? slot::kLastSlot : 0));
        s[entry::kAttributes] = kAttrLongName;
        s[slot::kChecksum] = checksum;
        for (std::size_t u = 0; u < slot::kUnits; ++u) {
            const std::size_t at = (ordinal - 1) * slot::kUnits + u;
            // The name is closed by one 0 unit and filled with 0xFFFF. With 19 units, slot 2 holds
            // units 13 to 18, the 0 at 19 and then six fillers; a name of exactly 13 units fills
            // its slot and has no 0.
            const std::uint32_t unit = at < units.size()    ? units[at]
                                       : at == units.size() ? 0
                                                            : 0xFFFF;
            PutLe16(s, slot::kUnitOffsets[u], unit);
        }
        std::copy(s.begin(), s.end(), bytes_.begin() + f.slots[start + k].offset);
    }
    std::copy(shortEntry.begin(), shortEntry.end(),
              bytes_.begin() + f.slots[start + slotCount].offset);
    // Entries past the old end marker were unused whatever they held: they stay so.
    if (start + wanted > f.end) {
        // With the old marker at 10 and three entries written at 9 to 11, the marker is gone, and
        // old bytes from 12 on would come alive as entries. Zeroing them also sets the new marker.
        for (std::size_t i = start + wanted; i < f.slots.size(); ++i) {
            std::fill_n(bytes_.begin() + f.slots[i].offset, kEntryBytes, std::uint8_t{0});
        }
    }
    return {};
}

// Marks the entries deleted and leaves the clusters alone, so Rename can use it without losing
// data. No entry changes its place, so the same snapshot serves for erasing further items.
void FatWriter::Erase(const Folder& folder, std::size_t itemIndex) {
    const Folder::Item& item = folder.items[itemIndex];
    for (std::size_t i = item.firstSlot; i <= item.index; ++i) {
        bytes_[folder.slots[i].offset] = entry::kDeleted;
    }
}

// Makes the missing folders along `path`, from the root down; those already there are entered, and
// a path that exists in full succeeds without a change. If a later part fails, the folders made
// before it are undone too.
EditResult FatWriter::MakeFolder(std::string_view path, FatStamp stamp) {
    return Atomically([&]() -> EditResult {
        const std::vector<std::string> parts = PathParts(path);
        if (parts.size() > static_cast<std::size_t>(kMaxDepth)) {
            return EditResult::Fail(Shown(path) + " is deeper than " + std::to_string(kMaxDepth) +
                                    " folders.");
        }
        std::uint16_t cluster = 0;
        std::string shown;
        for (const std::string& part : parts) {
            shown += "/" + part;
            const Folder f = ReadFolder(cluster);
            if (const Folder::Item* item = f.Named(part)) {
                if (!item->entry.IsFolder()) {
                    return EditResult::Fail(shown + " is a file, not a folder.");
                }
                cluster = item->entry.firstCluster;
                continue;
            }
            if (const std::string why = CheckLongName(part); !why.empty()) {
                return EditResult::Fail(shown + " cannot be made: its name has " + why + ".");
            }
            // The cluster comes first because both "." and the folder's entry in its parent hold
            // its number.
            const auto made = Allocate(1);
            if (!made) {
                return EditResult::Fail("There is no room for the folder " + shown + ": " +
                                        BytesText(layout_.ClusterBytes()) + " more are needed.");
            }
            const std::uint16_t self = made->front();
            const auto dot = FolderEntry(".          ", self, stamp);
            // `cluster` is still the parent here. For a folder in the root it is 0, which is how
            // FAT writes the root in "..".
            const auto dotdot = FolderEntry("..         ", cluster, stamp);
            const auto bytes = ClusterBytes(self);
            std::copy(dot.begin(), dot.end(), bytes.begin());
            std::copy(dotdot.begin(), dotdot.end(), bytes.begin() + kEntryBytes);
            if (EditResult r = Insert(cluster, part, FolderEntry("           ", self, stamp), true);
                !r.ok) {
                r.why = shown + " cannot be made. " + r.why;
                return r;
            }
            cluster = self;
        }
        return EditResult{};
    });
}

// Adds `data` as a new file, or in place of an old one when `replace` is set. The replacement is a
// new entry with the given stamp and the archive attribute only; the old file's attributes are not
// carried over.
EditResult FatWriter::AddFile(std::string_view folder, std::string_view name,
                              std::span<const std::uint8_t> data, FatStamp stamp, bool replace) {
    return Atomically([&]() -> EditResult {
        const std::string shown =
            (folder == "/" || folder.empty() ? std::string() : Shown(folder)) + "/" +
            std::string(name);
        if (const std::string why = CheckLongName(name); !why.empty()) {
            return EditResult::Fail(shown + " cannot be added: its name has " + why + ".");
        }
        const std::optional<std::uint16_t> cluster = FolderCluster(folder);
        if (!cluster) {
            return EditResult::Fail("The folder " + Shown(folder) + " is not in the image.");
        }
        if (data.size() > 0xFFFFFFFFull) {
            return EditResult::Fail(shown + " is too large for FAT.");
        }
        {
            const Folder f = ReadFolder(*cluster);
            // Named also matches 8.3 names, so adding "REPORT~1.TXT" can hit a file with a
            // different long name.
            if (const Folder::Item* old = f.Named(name)) {
                if (old->entry.IsFolder()) {
                    return EditResult::Fail(shown +
                                            " is a folder in the image; it was not replaced.");
                }
                if (!replace) {
                    return EditResult::Fail(shown + " is already in the image.");
                }
                // The old file goes before the new one is allocated, so its clusters count as room
                // and its entries and alias are free again. Should the new file not fit,
                // Atomically brings the old one back.
                FreeChain(old->entry.firstCluster);
                Erase(f, static_cast<std::size_t>(old - f.items.data()));
            }
        }
        const std::uint32_t cb = layout_.ClusterBytes();
        const auto count = static_cast<std::uint32_t>((data.size() + cb - 1) / cb);
        const auto chain = Allocate(count);
        if (!chain) {
            // Cannot go below zero: Allocate fails only when fewer than `count` clusters are free.
            // The clusters of a replaced file are already counted as free here.
            return EditResult::Fail("There is no room for " + shown + ": " +
                                    BytesText(std::uint64_t{count} * cb - FreeBytes()) +
                                    " more are needed.");
        }
        for (std::size_t i = 0; i < chain->size(); ++i) {
            const std::size_t from = i * cb;
            // The last cluster is filled only in part: 1500 bytes in 1024-byte clusters put 476
            // into the second, and the rest keeps the zeros from Allocate.
            const std::size_t n = std::min<std::size_t>(cb, data.size() - from);
            std::copy_n(data.begin() + from, n, ClusterBytes((*chain)[i]).begin());
        }
        std::array<std::uint8_t, kEntryBytes> e{};
        e[entry::kAttributes] = kAttrArchive;
        PutLe16(e, entry::kTime, stamp.time);
        PutLe16(e, entry::kDate, stamp.date);
        // An empty file has no cluster, which FAT writes as 0.
        PutLe16(e, entry::kFirstCluster, chain->empty() ? 0 : chain->front());
        PutLe32(e, entry::kSize, static_cast<std::uint32_t>(data.size()));
        if (EditResult r = Insert(*cluster, name, e, true); !r.ok) {
            r.why = shown + " cannot be added. " + r.why;
            return r;
        }
        return EditResult{};
    });
}

EditResult FatWriter::DeleteEntry(const Folder& folder, std::size_t itemIndex, bool recursive,
                                  int depth) {
    const DirEntry& e = folder.items[itemIndex].entry;
    // Depth first: a folder's contents are deleted before its own chain is freed. A failure deep
    // inside can leave part of the tree deleted, so Delete calls this inside Atomically. The
    // reasons are parts of a sentence that Delete completes.
    if (e.IsFolder()) {
        if (!recursive) {
            return EditResult::Fail("is a folder");
        }
        // A first cluster of 0 must stop here, since ReadFolder would take it for the root and the
        // loop would delete the whole disk's contents.
        if (depth > kMaxDepth || e.firstCluster < 2) {
            return EditResult::Fail("is a folder deeper than the tree may be");
        }
        const Folder inner = ReadFolder(e.firstCluster);
        for (std::size_t i = 0; i < inner.items.size(); ++i) {
            const std::string& n = inner.items[i].entry.shortName;
            // These two lead back to the folder itself and to its parent; following them would
            // delete what lies outside.
            if (n == "." || n == "..") {
                continue;
            }
            if (EditResult r = DeleteEntry(inner, i, true, depth + 1); !r.ok) {
                return r;
            }
        }
    }
    FreeChain(e.firstCluster);
    Erase(folder, itemIndex);
    return {};
}

EditResult FatWriter::Delete(std::string_view path, bool recursive) {
    return Atomically([&]() -> EditResult {
        const auto located = Locate(path);
        if (!located) {
            return EditResult::Fail(Shown(path) + " is not in the image.");
        }
        if (EditResult r = DeleteEntry(located->first, located->second, recursive, 1); !r.ok) {
            r.why = Shown(path) + " was not deleted: it " + r.why + ".";
            return r;
        }
        return EditResult{};
    });
}

// Renames or moves by writing a new directory entry and erasing the old one. The data clusters
// stay where they are, so no free space is needed unless the target folder has to grow.
EditResult FatWriter::Rename(std::string_view from, std::string_view to) {
    return Atomically([&]() -> EditResult {
        const auto located = Locate(from);
        if (!located) {
            return EditResult::Fail(Shown(from) + " is not in the image.");
        }
        const Folder& f = located->first;
        const Folder::Item* item = &f.items[located->second];
        const std::optional<std::uint16_t> source = f.first;
        const DirEntry moved = item->entry;
        // TO: an existing folder takes the entry under its own name; anything else names it.
        std::string newName;
        std::optional<std::uint16_t> target = FolderCluster(to);
        // A folder whose new path leads to itself is being renamed, not moved into itself. This is
        // how "/docs" becomes "/DOCS": names are matched without case, so the new path finds the
        // old folder.
        if (target && !(moved.IsFolder() && *target == moved.firstCluster)) {
            newName = moved.name;
        } else {
            target = FolderCluster(ParentOf(to, newName));
            if (!target) {
                return EditResult::Fail("The folder of " + Shown(to) + " is not in the image.");
            }
        }
        if (const std::string why = CheckLongName(newName); !why.empty()) {
            return EditResult::Fail(Shown(to) + " cannot be a name: it has " + why + ".");
        }
        const Folder t = ReadFolder(*target);
        // The entry may match its own name, as in a change of case only. Any other match, by long
        // or 8.3 name, is refused; nothing is replaced.
        if (const Folder::Item* there = t.Named(newName);
            there != nullptr && !(*target == *source && there->index == item->index)) {
            return EditResult::Fail(Shown(to) + " is already in the image.");
        }
        if (moved.IsFolder()) {
            // Walk up from the target through ".." entries: the folder must not be among them.
            std::uint16_t up = *target;
            // The root ends the walk, since its number in ".." is 0. The depth limit ends it if
            // the ".." entries never lead there.
            for (int depth = 0; up != 0; ++depth) {
                if (up == moved.firstCluster || depth > kMaxDepth) {
                    return EditResult::Fail(Shown(from) + " cannot be moved into itself.");
                }
                const auto bytes = ClusterBytes(up);
                up = static_cast<std::uint16_t>(Le16(bytes, kEntryBytes + entry::kFirstCluster));
            }
        }
        std::array<std::uint8_t, kEntryBytes> e{};
        // The raw entry keeps the attributes, times, first cluster and size; Insert replaces only
        // the name and case flags.
        std::copy_n(bytes_.begin() + f.slots[item->index].offset, kEntryBytes, e.begin());
        // Erased before Insert looks for room, so in the same folder the old places and the old
        // alias can be used again, even when the root is full.
        Erase(f, static_cast<std::size_t>(item - f.items.data()));
        if (EditResult r = Insert(*target, newName, e, true); !r.ok) {
            r.why = Shown(from) + " was not renamed. " + r.why;
            return r;
        }
        if (moved.IsFolder() && *target != *source && moved.firstCluster >= 2) {
            const auto bytes = ClusterBytes(moved.firstCluster);
            // The moved folder's ".." must name its new parent, with 0 for the root, because the
            // walk above and other FAT readers rely on it. It is written only if the second entry
            // really is "..".
            if (bytes[kEntryBytes] == entry::kDot && bytes[kEntryBytes + 1] == entry::kDot) {
                PutLe16(bytes, kEntryBytes + entry::kFirstCluster, *target);
            }
        }
        return EditResult{};
    });
}

// Changes one byte as its last step, so it needs no Atomically.
EditResult FatWriter::ChangeAttributes(std::string_view path, std::uint8_t set,
                                       std::uint8_t clear) {
    const auto located = Locate(path);
    if (!located) {
        return EditResult::Fail(Shown(path) + " is not in the image.");
    }
    const Folder& f = located->first;
    std::uint8_t& a = bytes_[f.slots[f.items[located->second].index].offset + entry::kAttributes];
    // `clear` is applied last, so a bit in both masks ends up cleared. Bits outside kEditableBits
    // are ignored in either mask.
    a = static_cast<std::uint8_t>((a | (set & kEditableBits)) & ~(clear & kEditableBits));
    return {};
}

// `label11` is 11 bytes padded by the caller, or empty to remove the label. The label can be
// stored twice, as an entry in the root and in the boot sector, and both are changed together.
EditResult FatWriter::SetLabel(const std::string& label11) {
    return Atomically([&]() -> EditResult {
        constexpr std::size_t kBootSignature = 38, kBootLabel = 43;
        constexpr std::uint8_t kExtendedSignature = 0x29;
        if (!label11.empty() && label11.size() != entry::kNameBytes) {
            return EditResult::Fail("A label is stored as 11 bytes.");
        }
        Folder root = ReadFolder(0);
        if (label11.empty()) {
            if (root.label) {
                bytes_[root.slots[*root.label].offset] = entry::kDeleted;
            }
        } else if (root.label) {
            // Only the name bytes change, so the entry keeps its place and stamp, and no free
            // entry is needed in a full root.
            std::copy(label11.begin(), label11.end(),
                      bytes_.begin() + root.slots[*root.label].offset);
        } else {
            std::array<std::uint8_t, kEntryBytes> e{};
            std::copy(label11.begin(), label11.end(), e.begin());
            e[entry::kAttributes] = kAttrVolume;
            const FatStamp now = StampOf(static_cast<std::int64_t>(std::time(nullptr)));
            PutLe16(e, entry::kTime, now.time);
            PutLe16(e, entry::kDate, now.date);
            // The one call without an alias: the label has no long name and must not get a "~1"
            // tail.
            if (EditResult r = Insert(0, {}, e, false); !r.ok) {
                r.why = "The label was not set. " + r.why;
                return r;
            }
        }
        // The label field exists only in boot sectors that carry the extended signature; without
        // it these bytes may be boot code. "NO NAME" with four blanks is the customary text for a
        // disk without a label.
        if (bytes_[kBootSignature] == kExtendedSignature) {
            const std::string stored = label11.empty() ? "NO NAME    " : label11;
            std::copy(stored.begin(), stored.end(), bytes_.begin() + kBootLabel);
        }
        return EditResult{};
    });
}

}  // namespace pelidor::fat
