/*
 * Turns the sectors of a FAT12 volume into a tree of named entries with their cluster chains, and
 * answers which part of the volume a given sector belongs to. Open checks the boot sector, then a
 * VolumeReader merges the FAT copies and walks the folders depth first, following each entry's
 * chain as it is added. The chains record their clusters in claims_, which stops two entries from
 * sharing a cluster and later lets OwnerOf map a sector back to an entry. Damage does not stop the
 * walk: it becomes a note, and whatever could be read is kept. The sector descriptions at the end
 * sort the requested sectors, look up each owner and join neighbours into runs.
 */
#include "fat/FatVolume.h"

#include <algorithm>


namespace pelidor::fat {
namespace {

constexpr std::uint16_t kFirstReserved = 0xFF0;  // 0xFF0-0xFF6: reserved values
constexpr std::uint16_t kBadMark = 0xFF7;
constexpr std::uint16_t kFirstEndMark = 0xFF8;  // 0xFF8-0xFFF: the chain's last cluster

// Returns nullopt so that a caller can store the reason and leave in one statement; a null `why`
// means the caller does not want the text.
std::nullopt_t Refuse(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
    return std::nullopt;
}

std::string StateText(SectorState state) {
    return state == SectorState::NotYetRead ? "has not been read yet" : "cannot be read";
}

// Why a chain ended where it did.
enum class ChainEnd { EndMark, Loop, OutsideData, Free, Bad, Reserved, Unknown };

// What Walk found. `clusters` includes the cluster whose FAT entry broke the chain, because a
// cluster is added before its entry is looked at; a first cluster marked free therefore still
// gives a chain of one.
struct Chain {
    std::vector<std::uint16_t> clusters;
    ChainEnd end = ChainEnd::EndMark;
    std::uint32_t at = 0;  // the cluster number that broke the chain
};

// `at` has two meanings here. For Loop and OutsideData it is the number the chain points to, which
// was not added; for Free, Bad, Reserved and Unknown it is the last cluster added, whose own FAT
// entry is the trouble.
std::string BreakText(const Chain& chain) {
    const std::string at = std::to_string(chain.at);
    switch (chain.end) {
        case ChainEnd::EndMark:
            return "its chain ends";
        case ChainEnd::Loop:
            return "its chain loops back to cluster " + at;
        case ChainEnd::OutsideData:
            return "its chain points to cluster " + at + ", outside the data area";
        case ChainEnd::Free:
            return "its chain reaches cluster " + at + ", which is marked free";
        case ChainEnd::Bad:
            return "its chain reaches cluster " + at + ", which is marked bad";
        case ChainEnd::Reserved:
            return "the FAT entry of cluster " + at + " holds a reserved value";
        case ChainEnd::Unknown:
            return "the FAT entry of cluster " + at + " cannot be read in either copy";
    }
    return {};
}

}  // namespace

// Builds one FatVolume: reads the FAT copies, then walks the tree.
class VolumeReader {
  public:
    // g_ refers to the layout inside `volume`, so that layout must be filled in before Read() is
    // called, and `volume` must stay in place while the reader is used.
    VolumeReader(SectorSource& source, FatVolume& volume)
        : source_(source), v_(volume), g_(volume.layout_) {}

    // The order matters: following a chain needs the FAT values, the claims and the stamps, so all
    // three are set up before the root is read.
    void Read() {
        ReadFats();
        v_.claims_.assign(g_.clusterCount, {});
        // Two more than the clusters, because stamps are indexed by the cluster number itself,
        // which starts at 2; claims_ is indexed by the number minus 2.
        stamps_.assign(std::size_t{g_.clusterCount} + 2, 0);
        ReadFolder(-1);
        if (notesLeftOut_ > 0) {
            // Added directly, not through Note(), which at this point would only count it as one
            // more note left out.
            v_.notes_.push_back(std::to_string(notesLeftOut_) +
                                " more problems were found and are not listed");
        }
    }

  private:
    // A value means something only where `known` is true. With a single FAT the second copy stays
    // empty, so fatCount has to be checked before it is indexed.
    struct FatCopy {
        std::vector<std::uint16_t> values;  // clusterCount + 2 entries
        std::vector<bool> known;
    };

    // Keeps `text` while the notes hold less than kMaxNoteBytes; counts it otherwise.
    void Note(std::string text) {
        // Tested before the text is added, so the last note kept may go past the limit; after
        // that, every further note is only counted.
        if (noteBytes_ >= kMaxNoteBytes) {
            ++notesLeftOut_;
            return;
        }
        noteBytes_ += text.size();
        v_.notes_.push_back(std::move(text));
    }
    // The path of entries_[index] for a note; none is built once the notes are full.
    std::string NotePath(std::size_t index) const {
        return noteBytes_ >= kMaxNoteBytes ? std::string() : v_.PathOf(static_cast<int>(index));
    }

    void ReadFats() {
        // Entries 0 and 1 describe no cluster but are kept, so that a cluster number can be used
        // directly as an index.
        const std::size_t entries = std::size_t{g_.clusterCount} + 2;
        for (std::uint32_t copy = 0; copy < g_.fatCount; ++copy) {
            std::vector<std::uint8_t> bytes(std::size_t{g_.sectorsPerFat} * kSectorBytes);
            std::vector<bool> good(g_.sectorsPerFat);
            SectorBuffer buffer;
            for (std::uint32_t i = 0; i < g_.sectorsPerFat; ++i) {
                const std::uint32_t sector = g_.FirstFatSector(copy) + i;
                const SectorState state = source_.Read(sector, buffer);
                good[i] = state == SectorState::Good;
                // Copied whatever the state, so that later sectors keep their offsets; good[i] is
                // what keeps the entries of a failed sector from being used.
                std::copy(buffer.begin(), buffer.end(), bytes.begin() + i * kSectorBytes);
                if (!good[i]) {
                    Note("FAT copy " + std::to_string(copy + 1) + ": sector " +
                         std::to_string(sector) + " " + StateText(state) +
                         (g_.fatCount == 2 ? "; its entries are taken from the other copy"
                                           : "; its entries are unknown"));
                }
            }
            FatCopy& fat = fats_[copy];
            fat.values.resize(entries);
            fat.known.resize(entries);
            // The checked layout holds every entry: (entries * 3 + 1) / 2 <= bytes.size().
            for (std::size_t n = 0; n < entries; ++n) {
                // Entries are 12 bits, so two share three bytes and entry n starts at byte n *
                // 1.5, rounded down. Entry 4 starts at byte 6 and is the low 12 bits of the pair;
                // entry 5 starts at byte 7 and is the high 12 bits.
                const std::size_t at = n + n / 2;
                const std::uint32_t pair = Le16(bytes, at);
                fat.values[n] = static_cast<std::uint16_t>((n & 1) ? pair >> 4 : pair & 0xFFF);
                // An entry can lie across two sectors, and then both must have been read. With
                // 512-byte sectors, entry 341 takes bytes 511 and 512, the last of one sector and
                // the first of the next.
                fat.known[n] = good[at / kSectorBytes] && good[(at + 1) / kSectorBytes];
            }
        }
        v_.fatValues_.resize(entries);
        v_.fatKnown_.resize(entries);
        std::size_t differ = 0;
        for (std::size_t n = 0; n < entries; ++n) {
            // Copy 1 wins wherever it is known, copy 2 fills its gaps, and -1 means neither has
            // the entry. This merged table serves OwnerOf; chains are walked through Entry(),
            // which can prefer either copy.
            const int from = fats_[0].known[n] ? 0 : (g_.fatCount == 2 && fats_[1].known[n] ? 1 : -1);
            v_.fatKnown_[n] = from >= 0;
            // The 0 stored for an unknown entry is also the mark of a free cluster, so fatKnown_
            // has to be asked before the value is used.
            v_.fatValues_[n] = from >= 0 ? fats_[from].values[n] : 0;
            // Only entries that describe a cluster and are known in both copies are compared; an
            // unreadable sector already has its own note.
            if (g_.fatCount == 2 && n >= 2 && fats_[0].known[n] && fats_[1].known[n] &&
                fats_[0].values[n] != fats_[1].values[n]) {
                ++differ;
            }
        }
        if (differ > 0) {
            Note("the two FAT copies differ in " + std::to_string(differ) +
                 " entries; copy 1 is used unless it gives a broken chain");
        }
    }

    // The FAT entry of `cluster` in `copy`, or in the other copy where it is unknown.
    std::optional<std::uint16_t> Entry(int copy, std::uint32_t cluster) const {
        // The choice is made entry by entry, so one chain can take some links from one copy and
        // some from the other when sectors of a FAT are unreadable.
        if (fats_[copy].known[cluster]) {
            return fats_[copy].values[cluster];
        }
        const int other = 1 - copy;
        if (g_.fatCount == 2 && fats_[other].known[cluster]) {
            return fats_[other].values[cluster];
        }
        return std::nullopt;
    }

    bool InData(std::uint32_t cluster) const {
        // Cluster numbers start at 2, so with 100 clusters the valid ones are 2 to 101.
        return cluster >= 2 && cluster <= g_.clusterCount + 1;
    }

    // Follows the chain from `first` in `copy`. Ends at an end mark or at the first entry
    // that breaks it; never holds a cluster twice, so it is at most clusterCount long.
    Chain Walk(int copy, std::uint32_t first) {
        Chain chain;
        // Checked before the loop because `first` comes from a folder entry and would otherwise
        // index stamps_ unchecked. The chain returned here holds no cluster.
        if (!InData(first)) {
            chain.end = ChainEnd::OutsideData;
            chain.at = first;
            return chain;
        }
        // A new number for each walk makes the marks of earlier walks stale at once, so stamps_
        // need not be cleared between chains.
        ++stamp_;
        std::uint32_t cluster = first;
        for (;;) {
            stamps_[cluster] = stamp_;
            chain.clusters.push_back(static_cast<std::uint16_t>(cluster));
            const auto next = Entry(copy, cluster);
            chain.at = cluster;
            if (!next) {
                chain.end = ChainEnd::Unknown;
                return chain;
            }
            if (*next >= kFirstEndMark) {
                chain.end = ChainEnd::EndMark;
                return chain;
            }
            if (*next == 0) {
                chain.end = ChainEnd::Free;
                return chain;
            }
            if (*next == kBadMark) {
                chain.end = ChainEnd::Bad;
                return chain;
            }
            // The tests run from special to general: end marks and the bad mark are also at or
            // above kFirstReserved, so they must be sorted out before this line.
            if (*next >= kFirstReserved) {
                chain.end = ChainEnd::Reserved;
                return chain;
            }
            chain.at = *next;
            // A value of 1 also ends here, since it is neither 0 nor reserved but names no
            // cluster. The range must be checked before the value indexes stamps_ below.
            if (!InData(*next)) {
                chain.end = ChainEnd::OutsideData;
                return chain;
            }
            if (stamps_[*next] == stamp_) {
                chain.end = ChainEnd::Loop;
                return chain;
            }
            cluster = *next;
        }
    }

    // Finds the clusters of entries_[index] and claims them.
    void FollowChain(std::size_t index) {
        // The entry must already be in entries_, since notes build its path from there. The
        // reference stays valid because nothing in this method adds to entries_.
        FatEntry& e = v_.entries_[index];
        const bool folder = e.IsFolder();
        // Cluster 0 means no data, which is normal for an empty file, so only a folder or a file
        // with a size is noted. `clusters` stays empty, and ReadFolder then does not enter such a
        // folder.
        if (e.firstCluster == 0) {
            if (folder) {
                Note(NotePath(index) + ": the folder has no cluster; it is not read");
            } else if (e.size > 0) {
                Note(NotePath(index) + ": the file has " + std::to_string(e.size) +
                     " bytes but no cluster");
            }
            return;
        }
        // Rounded up to whole clusters: with 1024-byte clusters, 1024 bytes need 1 and 1025 need
        // 2. A folder's own size is not used, so its chain only has to end properly.
        const std::size_t needed =
            folder ? 0 : (std::size_t{e.size} + g_.ClusterBytes() - 1) / g_.ClusterBytes();
        auto good = [&](const Chain& c) {
            // A file of size 0 that does name a cluster fails here, because its chain holds at
            // least one cluster where 0 are needed.
            return c.end == ChainEnd::EndMark && (folder || c.clusters.size() == needed);
        };
        auto problem = [&](const Chain& c) {
            if (c.end != ChainEnd::EndMark) {
                return BreakText(c);
            }
            return "its chain holds " + std::to_string(c.clusters.size()) +
                   " clusters where its size needs " + std::to_string(needed);
        };
        Chain chain = Walk(0, e.firstCluster);
        if (!good(chain)) {
            // Copy 2 replaces copy 1 only if its chain passes the full test, length included. If
            // both fail, the chain of copy 1 is kept as far as it goes, even when its length does
            // not match the size.
            Chain second = g_.fatCount == 2 ? Walk(1, e.firstCluster) : Chain{};
            if (g_.fatCount == 2 && good(second)) {
                Note(NotePath(index) + ": in FAT copy 1 " + problem(chain) + "; copy 2 is used");
                chain = std::move(second);
            } else if (chain.end != ChainEnd::EndMark) {
                Note(NotePath(index) + ": " + problem(chain) + "; it is cut there");
            } else {
                Note(NotePath(index) + ": " + problem(chain));
            }
        }
        // The first entry to reach a cluster keeps it, and a later chain is cut just before it: if
        // its third cluster is taken, it keeps two. This also ends the recursion in ReadFolder,
        // because a folder that points back to one of its ancestors is left with no clusters.
        for (std::size_t i = 0; i < chain.clusters.size(); ++i) {
            auto& claim = v_.claims_[chain.clusters[i] - 2];
            if (claim.entry >= 0) {
                Note(NotePath(index) + ": cluster " + std::to_string(chain.clusters[i]) +
                     " already belongs to " + NotePath(static_cast<std::size_t>(claim.entry)) +
                     "; the chain is cut there");
                chain.clusters.resize(i);
                break;
            }
            claim.entry = static_cast<std::int32_t>(index);
            // The place in the chain, from which OwnerOf works out the byte offset within the
            // file.
            claim.position = static_cast<std::uint32_t>(i);
        }
        e.clusters = std::move(chain.clusters);
    }

    // The entries of the root (parent -1) or of the folder entries_[parent], then, depth
    // first, what each of its folders holds.
    void ReadFolder(int parent) {
        // The sector list is built first, so that the root, a fixed run of sectors, and a folder,
        // a chain of clusters, can share the loop below.
        std::vector<std::uint32_t> sectors;
        std::size_t maxEntries = 0;  // 0: as many as the sectors hold
        int depth = 1;
        if (parent < 0) {
            for (std::uint32_t i = 0; i < g_.rootSectors; ++i) {
                sectors.push_back(g_.firstRootSector + i);
            }
            maxEntries = g_.rootEntries;
        } else {
            // This reference is used only before anything is added to entries_, which could move
            // the entries; `depth` and `sectors` carry what is needed further on.
            const FatEntry& folder = v_.entries_[parent];
            for (const std::uint16_t cluster : folder.clusters) {
                for (std::uint32_t i = 0; i < g_.sectorsPerCluster; ++i) {
                    sectors.push_back(g_.ClusterSector(cluster) + i);
                }
            }
            depth = folder.depth + 1;
        }
        // Built again for each note: a folder's path is only needed when it has damage.
        auto shownFolder = [&] { return parent < 0 ? std::string("/") : NotePath(parent); };

        // Collected first and added to entries_ only once the whole folder is read, so the decoder
        // sees the folder's entries without a break.
        std::vector<FatEntry> children;
        EntryDecoder decoder(kTreeShortNames, NameUse::Name);
        SectorBuffer buffer;
        std::size_t seen = 0;
        bool ended = false;
        for (std::size_t s = 0; s < sectors.size() && !ended; ++s) {
            const SectorState state = source_.Read(sectors[s], buffer);
            if (state != SectorState::Good) {
                Note(shownFolder() + ": sector " + std::to_string(sectors[s]) + " " +
                     StateText(state) + "; the entries it holds are missing");
                // Slots of a long name may have been lost with this sector, so a run begun before
                // it must not be joined to what follows. `seen` still advances by a full sector,
                // which keeps the root's entry limit in step with the position on disk.
                decoder.Reset();
                seen += kSectorBytes / kEntryBytes;
                continue;
            }
            for (std::size_t at = 0; at < kSectorBytes; at += kEntryBytes, ++seen) {
                // The last root sector may have room for more entries than the boot sector
                // declares; what lies past the declared count is not read as entries.
                if (maxEntries != 0 && seen >= maxEntries) {
                    ended = true;
                    break;
                }
                const std::span<const std::uint8_t> e(buffer.data() + at, kEntryBytes);
                // Every entry goes through the decoder, including those skipped below, since it
                // gathers the long-name slots that belong to a later short entry.
                EntryDecoder::Step step = decoder.Next(e);
                if (step.kind == EntryDecoder::Kind::End) {
                    ended = true;
                    break;
                }
                if (step.kind == EntryDecoder::Kind::Skipped) {
                    continue;
                }
                if (step.kind == EntryDecoder::Kind::VolumeLabel) {
                    // Labels count only in the root, and the first one that is not blank wins.
                    if (parent < 0 && v_.label_.empty()) {
                        v_.label_ = VolumeLabelName(e);
                    }
                    continue;
                }
                if (e[entry::kName] == entry::kDot) {
                    continue;  // "." and "..", or a damaged name that cannot be a file's
                }
                FatEntry child;
                // Fills the part of FatEntry that the decoder knows; the parent and depth are set
                // below, and the clusters by FollowChain.
                static_cast<DirEntry&>(child) = std::move(step.entry);
                if (step.longName == LongNameCollector::Match::BadChecksum) {
                    Note(shownFolder() + ": the long name before " + child.shortName +
                         " has a wrong checksum; the short name is used");
                }
                child.parent = parent;
                child.depth = depth;
                if (v_.entries_.size() + children.size() >= kMaxEntries) {
                    // Other folders still waiting to be read can meet the same limit, and the flag
                    // keeps each of them from adding the same note.
                    if (!limitNoted_) {
                        Note(shownFolder() + ": the tree holds more than " +
                             std::to_string(kMaxEntries) + " entries; the rest is not read");
                        limitNoted_ = true;
                    }
                    ended = true;
                    break;
                }
                children.push_back(std::move(child));
            }
        }
        // Each child is added, followed and, if it is a folder, read in full before the next child
        // is added. A parent therefore stands before all it holds in entries_, but the children of
        // one folder need not be next to each other.
        for (FatEntry& child : children) {
            const std::size_t index = v_.entries_.size();
            v_.entries_.push_back(std::move(child));
            FollowChain(index);
            const FatEntry& added = v_.entries_[index];
            if (!added.IsFolder() || added.clusters.empty()) {
                continue;
            }
            // Entries of the root have depth 1. A folder at the limit keeps its entry and its
            // claimed clusters; only its contents are left out, which bounds the recursion.
            if (added.depth >= kMaxDepth) {
                Note(NotePath(index) + ": deeper than " + std::to_string(kMaxDepth) +
                     " folders; it is not read");
                continue;
            }
            // `added` must not be used after this call, because the recursion adds to entries_ and
            // may move them.
            ReadFolder(static_cast<int>(index));
        }
    }

    SectorSource& source_;
    FatVolume& v_;
    const FatLayout& g_;
    FatCopy fats_[2];
    std::vector<std::uint32_t> stamps_;  // per cluster: the walk that last visited it
    std::uint32_t stamp_ = 0;
    bool limitNoted_ = false;
    std::size_t noteBytes_ = 0;     // the text of the notes kept
    std::size_t notesLeftOut_ = 0;  // notes not kept: kMaxNoteBytes was reached
};

// Only an unreadable or rejected boot sector makes this fail; damage further in gives a volume
// with notes.
std::optional<FatVolume> FatVolume::Open(SectorSource& source, std::string* why) {
    SectorBuffer boot;
    const SectorState state = source.Read(0, boot);
    if (state != SectorState::Good) {
        return Refuse(why, "the boot sector " + StateText(state));
    }
    const auto layout = ParseBootSector(boot, BootSectorRule::Volume, source.SectorCount(), why);
    if (!layout) {
        return std::nullopt;
    }
    FatVolume volume;
    volume.layout_ = *layout;
    // The reader is a temporary that holds references into `volume`; it is gone before the volume
    // is returned.
    VolumeReader(source, volume).Read();
    return volume;
}

std::string FatVolume::PathOf(int index) const {
    if (index < 0) {
        return "/";
    }
    // Parents come before their entries and depth counts them: the walk ends in `depth` steps.
    std::vector<const std::string*> names;
    std::size_t length = 0;
    for (int i = index; i >= 0 && names.size() < static_cast<std::size_t>(kMaxDepth) + 1;
         i = entries_[static_cast<std::size_t>(i)].parent) {
        // Names are gathered from the entry up to the root and written out in reverse below.
        // Pointers avoid copying each name twice.
        names.push_back(&entries_[static_cast<std::size_t>(i)].name);
        length += 1 + names.back()->size();
    }
    std::string path;
    path.reserve(length);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += '/';
        path += **it;
    }
    return path;
}

std::size_t FatVolume::HeldBytes() const {
    // An estimate that uses capacities, since reserved but unused room is held too. fatKnown_ is a
    // vector of bool, commonly packed as bits, hence the division by 8.
    std::size_t bytes = entries_.capacity() * sizeof(FatEntry) +
                        claims_.capacity() * sizeof(ClusterClaim) +
                        fatValues_.capacity() * sizeof(std::uint16_t) + fatKnown_.size() / 8 +
                        notes_.capacity() * sizeof(std::string) + label_.capacity();
    for (const FatEntry& e : entries_) {
        bytes += e.name.capacity() + e.shortName.capacity() +
                 e.clusters.capacity() * sizeof(std::uint16_t);
    }
    for (const std::string& note : notes_) {
        bytes += note.capacity();
    }
    return bytes;
}

// Finds the label without reading the FAT or any folder but the root. The first label entry is
// returned even if blank; an unreadable boot sector, or no label before the end of the root, also
// gives an empty string.
std::string ReadVolumeLabel(SectorSource& source) {
    SectorBuffer buffer;
    if (source.Read(0, buffer) != SectorState::Good) {
        return {};
    }
    const auto g = ParseBootSector(buffer, BootSectorRule::Volume, source.SectorCount(), nullptr);
    if (!g) {
        return {};
    }
    EntryDecoder decoder(kTreeShortNames, NameUse::Name);
    std::size_t seen = 0;
    for (std::uint32_t i = 0; i < g->rootSectors; ++i) {
        if (source.Read(g->firstRootSector + i, buffer) != SectorState::Good) {
            // As in ReadFolder, a bad sector is stepped over and still counted, so a label in a
            // later root sector can be found.
            decoder.Reset();
            seen += kSectorBytes / kEntryBytes;
            continue;
        }
        for (std::size_t at = 0; at < kSectorBytes && seen < g->rootEntries;
             at += kEntryBytes, ++seen) {
            const std::span<const std::uint8_t> e(buffer.data() + at, kEntryBytes);
            const EntryDecoder::Kind kind = decoder.Next(e).kind;
            if (kind == EntryDecoder::Kind::End) {
                return {};
            }
            if (kind == EntryDecoder::Kind::VolumeLabel) {
                return VolumeLabelName(e);
            }
        }
    }
    return {};
}

SectorOwner FatVolume::OwnerOf(std::uint32_t sector) const {
    const FatLayout& g = layout_;
    SectorOwner owner;
    // The areas are tested in the order they lie on the volume, so each test needs only the upper
    // bound of its area. Past the data area no branch applies and `kind` keeps its default.
    if (sector == 0) {
        owner.kind = OwnerKind::BootSector;
    } else if (sector < g.reservedSectors) {
        owner.kind = OwnerKind::Reserved;
    } else if (sector < g.firstRootSector) {
        owner.kind = OwnerKind::FatCopy;
        owner.fatCopy = static_cast<int>((sector - g.reservedSectors) / g.sectorsPerFat) + 1;
    } else if (sector < g.firstDataSector) {
        owner.kind = OwnerKind::RootDirectory;
    } else if (sector < g.DataEnd()) {
        const std::uint32_t index = (sector - g.firstDataSector) / g.sectorsPerCluster;
        owner.cluster = index + 2;
        const ClusterClaim& claim = claims_[index];
        // A claim comes before the FAT value, so a cluster held by a file is reported as the
        // file's even when its FAT entry says free or bad.
        if (claim.entry >= 0) {
            const FatEntry& e = entries_[claim.entry];
            owner.entry = claim.entry;
            owner.path = PathOf(claim.entry);
            if (e.IsFolder()) {
                owner.kind = OwnerKind::Folder;
            } else {
                // With 2 sectors per cluster, the second sector of the cluster at position 1 is
                // sector 1 * 2 + 1 = 3 of the file and starts at byte 1536. In a file of 1600
                // bytes it holds bytes 1536 up to, not including, 1600; in a file of 1536 bytes it
                // is slack.
                const std::uint64_t inFile = std::uint64_t{claim.position} * g.sectorsPerCluster +
                                             (sector - g.ClusterSector(owner.cluster));
                owner.firstByte = inFile * kSectorBytes;
                if (owner.firstByte < e.size) {
                    owner.kind = OwnerKind::File;
                    owner.endByte = std::min<std::uint64_t>(e.size, owner.firstByte + kSectorBytes);
                } else {
                    owner.kind = OwnerKind::FileSlack;
                    owner.firstByte = 0;
                }
            }
        } else if (!fatKnown_[owner.cluster]) {
            owner.kind = OwnerKind::Unknown;
        } else if (fatValues_[owner.cluster] == 0) {
            owner.kind = OwnerKind::Free;
        } else if (fatValues_[owner.cluster] == kBadMark) {
            owner.kind = OwnerKind::BadCluster;
        } else {
            // Every remaining value marks the cluster as in use, though no entry that was read has
            // claimed it.
            owner.kind = OwnerKind::Lost;
        }
    }
    return owner;
}

namespace {

std::string ClusterText(std::uint32_t first, std::uint32_t last) {
    return first == last ? " (cluster " + std::to_string(first) + ")"
                         : " (clusters " + std::to_string(first) + "-" + std::to_string(last) + ")";
}

// What a run of sectors from `first` to `last` (same kind and entry) holds.
std::string OwnerText(const SectorOwner& first, const SectorOwner& last) {
    switch (first.kind) {
        case OwnerKind::BootSector:
            return "boot sector";
        case OwnerKind::Reserved:
            return "reserved sectors";
        case OwnerKind::FatCopy:
            return "FAT copy " + std::to_string(first.fatCopy);
        case OwnerKind::RootDirectory:
            return "root directory";
        case OwnerKind::Folder:
            return "folder " + first.path;
        case OwnerKind::File:
            return "file " + first.path + ", bytes " + std::to_string(first.firstByte) + "-" +
                   std::to_string(last.endByte - 1);
        case OwnerKind::FileSlack:
            return "file " + first.path + ", past its end" +
                   ClusterText(first.cluster, last.cluster);
        case OwnerKind::Free:
            return "free space" + ClusterText(first.cluster, last.cluster);
        case OwnerKind::BadCluster:
            return "marked bad" + ClusterText(first.cluster, last.cluster);
        case OwnerKind::Lost:
            return "lost: allocated, but no file uses it" +
                   ClusterText(first.cluster, last.cluster);
        case OwnerKind::Unknown:
            return "data area, FAT entry unreadable" + ClusterText(first.cluster, last.cluster);
        case OwnerKind::Beyond:
            return "beyond the file system";
    }
    return {};
}

// Whether `next` (the sector after `prev`'s) continues the same line.
bool Continues(const SectorOwner& prev, const SectorOwner& next) {
    // The entry is compared as well as the kind, so two files lying next to each other get a line
    // each, as do the two FAT copies.
    if (prev.kind != next.kind || prev.fatCopy != next.fatCopy || prev.entry != next.entry) {
        return false;
    }
    // Neighbouring sectors of one file can hold parts that do not follow each other. If a sector
    // with bytes 512-1023 is followed on disk by the one with bytes 0-511, a new line starts,
    // since one byte range could not describe both.
    return next.kind != OwnerKind::File || next.firstByte == prev.endByte;
}

}  // namespace

std::vector<std::string> DescribeSectors(const FatVolume& volume,
                                         std::vector<std::uint32_t> sectors) {
    std::vector<std::string> lines;
    for (SectorRun& run : DescribeSectorRuns(volume, std::move(sectors))) {
        lines.push_back(std::move(run.text));
    }
    return lines;
}

const char* OwnerKindName(OwnerKind kind) {
    switch (kind) {
        case OwnerKind::BootSector: return "boot-sector";
        case OwnerKind::Reserved: return "reserved";
        case OwnerKind::FatCopy: return "fat";
        case OwnerKind::RootDirectory: return "root-directory";
        case OwnerKind::Folder: return "folder";
        case OwnerKind::File: return "file";
        case OwnerKind::FileSlack: return "file-slack";
        case OwnerKind::Free: return "free";
        case OwnerKind::BadCluster: return "bad-cluster";
        case OwnerKind::Lost: return "lost";
        case OwnerKind::Unknown: return "unknown";
        case OwnerKind::Beyond: return "beyond";
    }
    return "beyond";
}

std::vector<SectorRun> DescribeSectorRuns(const FatVolume& volume,
                                          std::vector<std::uint32_t> sectors) {
    // Runs are found by comparing neighbours, so the sectors must be in order and free of repeats:
    // 7, 5, 6, 6 becomes 5, 6, 7.
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    std::vector<SectorRun> runs;
    std::size_t i = 0;
    while (i < sectors.size()) {
        const SectorOwner first = volume.OwnerOf(sectors[i]);
        SectorOwner last = first;
        std::size_t j = i + 1;
        // A run grows while the sector numbers are consecutive and the owner continues that of the
        // sector just before. Comparing with `last`, not `first`, is what lets the byte range of a
        // file be followed from sector to sector.
        while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1) {
            SectorOwner next = volume.OwnerOf(sectors[j]);
            if (!Continues(last, next)) {
                break;
            }
            last = std::move(next);
            ++j;
        }
        const std::string where =
            j - i == 1 ? "sector " + std::to_string(sectors[i])
                       : "sectors " + std::to_string(sectors[i]) + "-" + std::to_string(sectors[j - 1]);
        runs.push_back({sectors[i], sectors[j - 1], first, last, where + ": " + OwnerText(first, last)});
        // The sector that ended this run starts the next one, so each sector falls in exactly one
        // run.
        i = j;
    }
    return runs;
}

}  // namespace pelidor::fat
