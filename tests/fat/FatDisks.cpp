/*
 * Builds a FAT12 test image by running mkfs.fat and mtools as shell commands, then turns what
 * mdir, mattrib and mshowfat print about an image into maps keyed by path. The image file has to
 * exist before PeerTree or PeerClusters is called, since both only query it. Their keys start with
 * a slash, as in "/A/B", so results can be matched with each other and with a reader's paths.
 * SetFatEntry needs no tool: it edits an image already loaded into memory.
 */
#include "FatDisks.h"

#include <filesystem>
#include <regex>
#include <sstream>

#include "FatTools.h"
#include "support/TempDir.h"

namespace pelidor::test {
namespace {

// A file of `size` bytes whose every byte depends on its name and place, so that a sector
// taken from the wrong file or the wrong offset shows.
void WriteFilled(const std::filesystem::path& file, std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // 31 * 512 is a multiple of 256, so without `i / 512` all sectors of a file would look
        // alike. With it, seed 0 starts sector 0 with byte 0 and sector 1 with byte 1.
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + i / 512) & 0xFF);
    }
    WriteAll(file, bytes);
}

std::string Stamp(int day) {  // for touch -d: a different day and minute for each `day`
    char text[32];
    // Days stay within 1 to 28, so the date exists in whichever month comes up. Seconds are even
    // because FAT stores times in steps of two seconds. Stamp(13) gives 1994-02-14 13:31:26.
    std::snprintf(text, sizeof text, "1994-%02d-%02d %02d:%02d:%02d", 1 + day % 12,
                  1 + day % 28, day % 24, (day * 7) % 60, (day * 2) % 60);
    return text;
}

}  // namespace

bool MakeTreeDisk(const MediaEntry& media, const std::string& image, const std::string& work) {
    namespace fs = std::filesystem;
    const std::string img = Quote(image);
    const fs::path w(work);
    fs::create_directories(w / "many");
    int day = 0;
    auto put = [&](const std::string& name, std::size_t size, const std::string& target) {
        const fs::path file = w / ("src" + std::to_string(day));
        WriteFilled(file, size, static_cast<unsigned>(day));
        // `day` names the source file and seeds its bytes before this line raises it, so the order
        // of the `put` calls fixes each file's contents and date. `mcopy -m` carries the touched
        // time into the image; without it the copy would get the current time.
        const bool ok = RunTool("touch -d " + Quote(Stamp(day++)) + " " + Quote(file.string())) &&
                        RunTool("mcopy -m -i " + img + " " + Quote(file.string()) + " " +
                                Quote("::" + target + name));
        fs::remove(file);
        return ok;
    };
    // With -C, mkfs.fat creates the image file itself and takes its size in units of 1024 bytes:
    // 1,474,560 bytes become 1440. From here on `ok` stops further tool calls after the first
    // failure.
    bool ok = RunTool("mkfs.fat --invariant -n TREE -C " + img + " " +
                      std::to_string(media.Bytes() / 1024) + " >/dev/null");
    ok = ok && RunTool("mmd -i " + img + " ::A ::A/B ::A/B/C ::A/B/C/D '::A/B/C/D/E' "
                       "::Fragmented '::Many files' '::Ünïcödé folder'");
    ok = ok && put("deep file at level six.txt", 1500, "A/B/C/D/E/");
    ok = ok && put("README.TXT", 700, "");
    ok = ok && put("Ādam.txt", 1, "");
    // 513 bytes reach one byte into a second sector, while the 2048 of the next file fill four
    // sectors exactly.
    ok = ok && put("Αλφάβητο.txt", 513, "Ünïcödé folder/");
    ok = ok && put("Привет мир.doc", 2048, "Ünïcödé folder/");
    // A long-name slot holds 13 UTF-16 units, so this name and the next fill one and two slots
    // with no room for a terminator.
    ok = ok && put("Exactly13char", 10, "");
    ok = ok && put("Twenty-six characters long", 26, "");
    ok = ok && put("hidden.sys", 40, "");
    ok = ok && RunTool("mattrib -i " + img + " +h +s +r ::hidden.sys -a ::README.TXT");
    // The fragment: SMALL.BIN is deleted between FIRST and AFTER, and BIG.BIN, larger than
    // the hole it leaves, fills it and goes on after AFTER.BIN.
    ok = ok && put("FIRST.BIN", 1500, "Fragmented/") && put("SMALL.BIN", 2000, "Fragmented/") &&
         put("AFTER.BIN", 1200, "Fragmented/");
    ok = ok && RunTool("mdel -i " + img + " ::Fragmented/SMALL.BIN");
    // With 1024-byte clusters the hole is two clusters and this file needs seven, so at least five
    // must lie elsewhere.
    ok = ok && put("BIG.BIN", 7000, "Fragmented/");
    // 300 files in one call: the folder grows over many clusters.
    std::string touches = "true";
    for (int i = 1; i <= 300; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "file number %03d.dat", i);
        const fs::path file = w / "many" / name;
        // Even numbers are empty and so own no cluster; odd ones get 97 to 485 bytes, less than a
        // sector. File 7 has (7 % 5 + 1) * 97 = 291.
        WriteFilled(file, i % 2 == 0 ? 0 : static_cast<std::size_t>(i % 5 + 1) * 97,
                    static_cast<unsigned>(i));
        // All dates are set by one shell command; the leading `true` lets each touch be added with
        // &&, and one failure fails the whole.
        touches += " && touch -d " + Quote(Stamp(i)) + " " + Quote(file.string());
    }
    ok = ok && RunTool(touches);
    ok = ok && RunTool("mcopy -m -i " + img + " " + Quote((w / "many").string()) +
                       "/* " + Quote("::Many files/"));
    fs::remove_all(w / "many");
    return ok;
}

// Works in two passes: mdir's listing creates the entries, then mattrib's lines add attribute
// letters to them. Listing lines that match no pattern, such as headings, are passed over.
// `freeBytes` may be null.
std::map<std::string, PeerEntry> PeerTree(const std::string& image, std::uint64_t* freeBytes) {
    std::map<std::string, PeerEntry> tree;
    std::string listing;
    std::string attributes;
    if (!RunTool("mdir -/ -a -i " + Quote(image) + " ::", &listing) ||
        !RunTool("mattrib -/ -i " + Quote(image) + " ::", &attributes)) {
        return {};
    }
    // "SHORT    EXT       SIZE 2001-09-09  13:46  long name", or <DIR> in place of the size;
    // without a long name the short name stands (in lower case where its entry says so).
    static const std::regex line(
        R"(^(\S.*?) +(<DIR>|[0-9]+) +([0-9]{4})-([0-9]{2})-([0-9]{2}) +([0-9]{1,2}):([0-9]{2}) ?(?: (.+))?$)");
    static const std::regex shortName(R"(^(\S+) *(\S*)$)");
    static const std::regex freeLine(R"(^ *([0-9 ]+) bytes free$)");
    std::istringstream in(listing);
    std::string folder;
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (text.rfind("Directory for ::", 0) == 0) {
            // 16 is the length of "Directory for ::". The root leaves "/", which is cleared so
            // that its files become "/name" and not "//name".
            folder = text.substr(16);
            if (folder == "/") {
                folder.clear();
            }
        } else if (std::regex_match(text, m, freeLine)) {
            std::string digits = m[1];
            // The number may be grouped with blanks, and stoull would stop at the first: "1 234"
            // would read as 1.
            std::erase(digits, ' ');
            if (freeBytes != nullptr) {
                *freeBytes = std::stoull(digits);
            }
        } else if (std::regex_match(text, m, line)) {
            std::string name = m[8];
            if (name.empty()) {
                std::smatch parts;
                const std::string shortText = m[1];
                if (!std::regex_match(shortText, parts, shortName)) {
                    return {};
                }
                name = parts[1].str() + (parts[2].length() > 0 ? "." + parts[2].str() : "");
            }
            if (name == "." || name == "..") {
                continue;
            }
            PeerEntry e;
            e.folder = m[2] == "<DIR>";
            // The size column of a folder holds "<DIR>", on which stoul would throw.
            e.size = e.folder ? 0 : static_cast<std::uint32_t>(std::stoul(m[2]));
            e.year = std::stoi(m[3]);
            e.month = std::stoi(m[4]);
            e.day = std::stoi(m[5]);
            e.hour = std::stoi(m[6]);
            e.minute = std::stoi(m[7]);
            tree[folder + "/" + name] = e;
        }
    }
    // "  A  SHR     ::/path": the letters before "::/", wherever they stand.
    std::istringstream attrs(attributes);
    for (std::string text; std::getline(attrs, text);) {
        const auto at = text.find("::/");
        // A path of just "::/" is the root itself, which has no entry in the tree.
        if (at == std::string::npos || text.size() == at + 3) {
            continue;
        }
        const auto found = tree.find(text.substr(at + 2));
        if (found == tree.end()) {
            return {};
        }
        for (const char letter : std::string("ASHR")) {
            // Only the text before the path is searched, so an "A" in a file name does not count
            // as an attribute.
            if (text.substr(0, at).find(letter) != std::string::npos) {
                found->second.attributes += letter;
            }
        }
    }
    return tree;
}

std::map<std::string, std::vector<std::uint16_t>> PeerClusters(
    const std::string& image, const std::vector<std::string>& paths) {
    std::string command = "mshowfat -i " + Quote(image);
    for (const auto& path : paths) {
        command += " " + Quote("::" + path);
    }
    std::string text;
    std::map<std::string, std::vector<std::uint16_t>> out;
    if (!RunTool(command, &text)) {
        return out;
    }
    // "::/path <5-9> <12>"
    static const std::regex range(R"(<([0-9]+)(?:-([0-9]+))?>)");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto open = line.find(" <");
        if (line.rfind("::", 0) != 0 || open == std::string::npos) {
            continue;
        }
        // For "::/A <5-9> <12>" the key is "/A" and the clusters are 5, 6, 7, 8, 9, 12, in chain
        // order.
        auto& clusters = out[line.substr(2, open - 2)];
        const std::string ranges = line.substr(open);
        for (std::sregex_iterator it(ranges.begin(), ranges.end(), range), end; it != end; ++it) {
            const int first = std::stoi((*it)[1]);
            const int last = (*it)[2].matched ? std::stoi((*it)[2]) : first;
            for (int c = first; c <= last; ++c) {
                clusters.push_back(static_cast<std::uint16_t>(c));
            }
        }
    }
    return out;
}

void SetFatEntry(std::vector<std::uint8_t>& disk, std::size_t fatStart, std::uint32_t cluster,
                 std::uint16_t value) {
    // Two entries share three bytes. Writing 0x123 to cluster 5 starts at byte 5 + 2 = 7: its high
    // half becomes 3 and byte 8 becomes 0x12. For cluster 4, byte 6 becomes 0x23 and the low half
    // of byte 7 becomes 1. The masks keep the neighbour's half. `value` must not exceed 0xFFF, and
    // both bytes must lie within `disk`.
    const std::size_t at = fatStart + cluster + cluster / 2;
    if (cluster & 1) {
        disk[at] = static_cast<std::uint8_t>((disk[at] & 0x0F) | ((value & 0x0F) << 4));
        disk[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
        disk[at] = static_cast<std::uint8_t>(value);
        disk[at + 1] = static_cast<std::uint8_t>((disk[at + 1] & 0xF0) | (value >> 8));
    }
}

}  // namespace pelidor::test
