// The FAT reader against an independent peer: disks made by mkfs.fat and mtools for the four
// media, whose tree (mdir, mattrib), chains (mshowfat) and file bytes (mcopy) the reader must
// give back exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FatDisks.h"
#include "FatTools.h"
#include "fat/FatVolume.h"
#include "fat/RootListing.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor::test {
namespace {

using fat::FatVolume;
using fat::MemorySectorSource;
using fat::OwnerKind;

// The index in volume.Entries() of the entry at `path`; Entries().size() when none is.
std::ptrdiff_t IndexOf(const FatVolume& volume, const std::string& path) {
    const auto& entries = volume.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (volume.PathOf(static_cast<int>(i)) == path) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    // Added to Entries().begin(), this gives end(), which is how the tests below detect a missing
    // path.
    return static_cast<std::ptrdiff_t>(entries.size());
}

// The letters are added in the order "ASHR", the same as in PeerTree, because PeerEntry compares
// them as a string. Other attribute bits, such as the one for a folder, have no letter here.
std::string AttributeLetters(std::uint8_t a) {
    std::string s;
    if (a & fat::kAttrArchive) s += 'A';
    if (a & fat::kAttrSystem) s += 'S';
    if (a & fat::kAttrHidden) s += 'H';
    if (a & fat::kAttrReadOnly) s += 'R';
    return s;
}

std::map<std::string, PeerEntry> ReaderTree(const FatVolume& volume) {
    std::map<std::string, PeerEntry> tree;
    for (std::size_t i = 0; i < volume.Entries().size(); ++i) {
        const auto& e = volume.Entries()[i];
        const auto t = e.Modified();
        // Brought to the form PeerTree produces: folders have size 0, and the seconds are left out
        // because PeerEntry has no field for them.
        tree[volume.PathOf(static_cast<int>(i))] =
            PeerEntry{e.IsFolder(), e.IsFolder() ? 0 : e.size, t.year, t.month, t.day,
                                 t.hour, t.minute, AttributeLetters(e.attributes)};
    }
    return tree;
}

// One disk per medium, made when a test first needs it and kept for the suite: the 300
// files take a while.
class PeerDisk : public ::testing::TestWithParam<int> {
  protected:
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The tools are checked before anything is made. The disk is built only by the first test of a
    // medium, but its bytes are loaded anew for each test, since googletest creates a new fixture
    // object every time.
    void SetUp() override {
        if (!HaveFatTools() || !HaveProgram("mshowfat") || !HaveProgram("mattrib")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL(
                "mkfs.fat and mtools (mcopy, mdir, mattrib, mshowfat) are needed");
        }
        if (dir_ == nullptr) {
            dir_ = new TempDir;
        }
        const int m = GetParam();
        image_ = (*dir_ / ("disk" + std::to_string(m) + ".img")).string();
        // A failed build is remembered as -1, so later tests of this medium fail at the assertion
        // below without running the tools again.
        if (made_[m] == 0) {
            made_[m] = MakeTreeDisk(MediaTable[m], image_, (*dir_ / "work").string()) ? 1 : -1;
        }
        ASSERT_EQ(made_[m], 1) << "mtools could not make the disk";
        bytes_ = ReadAll(image_);
    }
    // Static because it must outlive the single fixture objects; the suite owns it and deletes it
    // in TearDownTestSuite.
    static inline TempDir* dir_ = nullptr;
    // Indexed by the test parameter, so its length has to cover the range given to
    // INSTANTIATE_TEST_SUITE_P.
    static inline int made_[4] = {};  // 0 not yet, 1 made, -1 failed
    // The same disk twice: the file is for the tools, the bytes are for the reader.
    std::string image_;
    std::vector<std::uint8_t> bytes_;
};

TEST_P(PeerDisk, TreeIsWhatMdirAndMattribShow) {
    MemorySectorSource source(bytes_);
    std::string why;
    const auto volume = FatVolume::Open(source, &why);
    ASSERT_TRUE(volume) << why;
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(volume->Notes().empty()) << volume->Notes().front();
    EXPECT_EQ(volume->VolumeLabel(), "TREE");

    std::uint64_t freeBytes = 0;
    const auto peer = PeerTree(image_, &freeBytes);
    // MakeTreeDisk creates 319 entries: 300 numbered files, eleven others and eight folders.
    // PeerTree's empty map after a failure stops here, before any comparison.
    ASSERT_GT(peer.size(), 300u) << "mdir or mattrib output not understood";
    const auto mine = ReaderTree(*volume);
    EXPECT_EQ(mine, peer);
    // Repeats the comparison path by path, so that a failure names the entries concerned. An entry
    // that only the reader has shows up in the map comparison above alone.
    for (const auto& [path, entry] : peer) {
        const auto found = mine.find(path);
        if (found == mine.end()) {
            ADD_FAILURE() << "missing: " << path;
        } else if (!(found->second == entry)) {
            ADD_FAILURE() << "differs: " << path;
        }
    }
    // Five folders deep, and the seconds mdir does not show.
    const auto& entries = volume->Entries();
    const auto deep = entries.begin() + IndexOf(*volume, "/A/B/C/D/E/deep file at level six.txt");
    ASSERT_NE(deep, entries.end());
    // Entries in the root have depth 1, so a file below five folders has depth 6.
    EXPECT_EQ(deep->depth, 6);
    EXPECT_EQ(volume->PathOf(deep->parent), "/A/B/C/D/E");
    const auto readme = entries.begin() + IndexOf(*volume, "/README.TXT");
    ASSERT_NE(readme, entries.end());
    // README.TXT is the second file `put` writes, so its time is Stamp(1), with 1 * 2 seconds.
    // Another `put` before it would change this value.
    EXPECT_EQ(readme->Modified().second, 2);  // touched at 01:07:02

    // Free space as mdir counts it: every free cluster's sectors.
    std::uint64_t free = 0;
    // mdir counts whole clusters, so the sums agree only if sectors outside the data clusters are
    // not reported as Free.
    for (std::uint32_t s = 0; s < source.SectorCount(); ++s) {
        free += volume->OwnerOf(s).kind == OwnerKind::Free ? 512 : 0;
    }
    EXPECT_EQ(free, freeBytes);
}

TEST_P(PeerDisk, ChainsAreWhatMshowfatShowsAndSectorsHoldTheFilesBytes) {
    MemorySectorSource source(bytes_);
    const auto volume = FatVolume::Open(source);
    ASSERT_TRUE(volume);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < volume->Entries().size(); ++i) {
        // Empty files have no chain to compare; half of the 300 numbered files drop out here.
        if (volume->Entries()[i].firstCluster != 0) {
            paths.push_back(volume->PathOf(static_cast<int>(i)));
        }
    }
    const auto peer = PeerClusters(image_, paths);
    // Also guards the loop below, where peer.at(path) would throw for a path mshowfat did not
    // answer for.
    ASSERT_EQ(peer.size(), paths.size()) << "mshowfat output not understood";

    // mcopy gives every file's bytes; each sector the reader gives a file must hold them.
    const std::filesystem::path out = *dir_ / ("out" + std::to_string(GetParam()));
    // -s copies the whole tree and -n suppresses questions about overwriting. The target carries
    // the medium's number because all media share `dir_`.
    ASSERT_TRUE(RunTool("mcopy -s -n -m -i " + Quote(image_) + " ::/ " + Quote(out.string())));
    bool sawFragment = false;
    for (std::size_t i = 0; i < volume->Entries().size(); ++i) {
        const auto& e = volume->Entries()[i];
        if (e.firstCluster == 0) {
            continue;
        }
        const std::string path = volume->PathOf(static_cast<int>(i));
        EXPECT_EQ(e.clusters, peer.at(path)) << path;
        if (path == kFragmentedFile) {
            for (std::size_t k = 1; k < e.clusters.size(); ++k) {
                // One jump is enough: in the chain 5, 6, 9 the step from 6 to 9 sets it. If the
                // disk were laid out without a gap, the chain comparison would prove nothing about
                // fragments.
                sawFragment = sawFragment || e.clusters[k] != e.clusters[k - 1] + 1;
            }
        }
        const auto content = e.IsFolder() ? std::vector<std::uint8_t>{}
                                          : ReadAll(out.string() + path);
        ASSERT_EQ(content.size(), e.IsFolder() ? 0 : e.size) << path;
        // Counts the file bytes accounted for so far. With two sectors per cluster, a 1500-byte
        // file has four sectors: they end at 512, 1024 and 1500, and the fourth must be FileSlack.
        std::uint64_t covered = 0;
        for (const std::uint16_t cluster : e.clusters) {
            const auto first = volume->Layout().ClusterSector(cluster);
            for (std::uint32_t s = first; s < first + volume->Layout().sectorsPerCluster; ++s) {
                const auto owner = volume->OwnerOf(s);
                ASSERT_EQ(owner.entry, static_cast<int>(i)) << path;
                ASSERT_EQ(owner.path, path);
                // A folder's sectors have no counterpart among mcopy's files, so only their owner
                // is checked.
                if (e.IsFolder()) {
                    ASSERT_EQ(owner.kind, OwnerKind::Folder);
                    continue;
                }
                if (owner.kind == OwnerKind::FileSlack) {
                    // Slack may begin only after the last byte of the file has been seen.
                    ASSERT_EQ(covered, e.size) << path << ": slack before the end";
                    continue;
                }
                ASSERT_EQ(owner.kind, OwnerKind::File) << path;
                // Each sector must continue where the one before ended, so a gap, an overlap or a
                // wrong order in the chain fails here.
                ASSERT_EQ(owner.firstByte, covered) << path;
                // endByte is exclusive. In a partly filled last sector only the file's own bytes
                // are compared, not what follows them.
                ASSERT_TRUE(std::equal(content.begin() + owner.firstByte,
                                       content.begin() + owner.endByte,
                                       bytes_.begin() + std::size_t{s} * 512))
                    << path << " sector " << s;
                covered = owner.endByte;
            }
        }
        if (!e.IsFolder()) {
            // Catches a chain that ends too early, which the checks inside the loop would not
            // notice.
            EXPECT_EQ(covered, e.size) << path;
        }
    }
    EXPECT_TRUE(sawFragment) << kFragmentedFile << " was meant to be in two pieces";
}

// A first FAT copy damaged in a file's chain (a loop, and an entry set free) or unreadable:
// the reader takes the second copy's chains, says so, and the tree is the undamaged one.
TEST_P(PeerDisk, DamagedFirstFatCopyIsReadThroughTheSecond) {
    MemorySectorSource clean(bytes_);
    const auto reference = FatVolume::Open(clean);
    ASSERT_TRUE(reference);
    const auto& layout = reference->Layout();
    // The whole test depends on a second copy to fall back on.
    ASSERT_EQ(layout.fatCount, 2u);
    const auto& entries = reference->Entries();
    const auto big = entries.begin() + IndexOf(*reference, kFragmentedFile);
    const auto deepPath = std::string("/A/B/C/D/E/deep file at level six.txt");
    const auto deep = entries.begin() + IndexOf(*reference, deepPath);
    ASSERT_NE(big, entries.end());
    ASSERT_NE(deep, entries.end());
    // The loop is made in the third cluster's entry, so the chain must have at least three.
    ASSERT_GE(big->clusters.size(), 3u);

    // Byte offset of the first copy. Only this copy is changed, and only in `damaged`; `bytes_`
    // stays intact for the unreadable case further down.
    const std::size_t fat1 = std::size_t{layout.FirstFatSector(0)} * 512;
    std::vector<std::uint8_t> damaged = bytes_;
    // The chain now runs from its first cluster to the second, the third and back to the first,
    // without ever reaching an end mark.
    SetFatEntry(damaged, fat1, big->clusters[2], big->clusters[0]);  // a loop
    SetFatEntry(damaged, fat1, deep->clusters[0], 0);                // cut short: marked free

    MemorySectorSource source(damaged);
    const auto volume = FatVolume::Open(source);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->Entries().size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // `reference` was read from the undamaged bytes, so equal chains show that the damage did
        // not get through.
        EXPECT_EQ(volume->Entries()[i].clusters, entries[i].clusters)
            << reference->PathOf(static_cast<int>(i));
    }
    const auto& notes = volume->Notes();
    auto noted = [&](const std::string& text) {
        // Looks for a part of a note, so the expected texts need not spell out the whole of it.
        return std::any_of(notes.begin(), notes.end(),
                           [&](const std::string& n) { return n.find(text) != n.npos; });
    };
    // One entry for each of the two SetFatEntry calls above.
    EXPECT_TRUE(noted("the two FAT copies differ in 2 entries"));
    EXPECT_TRUE(noted(std::string(kFragmentedFile) + ": in FAT copy 1 its chain loops back to cluster " +
                      std::to_string(big->clusters[0]) + "; copy 2 is used"));
    EXPECT_TRUE(noted(deepPath + ": in FAT copy 1 its chain reaches cluster " +
                      std::to_string(deep->clusters[0]) + ", which is marked free; copy 2 is used"));

    // Copy 1 unreadable altogether: the same tree, and a note for each of its sectors.
    MemorySectorSource unreadable(bytes_);
    for (std::uint32_t s = 0; s < layout.sectorsPerFat; ++s) {
        unreadable.SetState(layout.FirstFatSector(0) + s, fat::SectorState::Unreadable);
    }
    const auto fromCopy2 = FatVolume::Open(unreadable);
    ASSERT_TRUE(fromCopy2);
    ASSERT_EQ(fromCopy2->Entries().size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(fromCopy2->Entries()[i].clusters, entries[i].clusters)
            << reference->PathOf(static_cast<int>(i));
    }
    // The count is exact: besides the one note per unreadable sector there may be none claiming
    // that the copies differ.
    ASSERT_EQ(fromCopy2->Notes().size(), layout.sectorsPerFat);
    // The first copy begins at sector 1, directly behind the boot sector.
    EXPECT_EQ(fromCopy2->Notes()[0],
              "FAT copy 1: sector 1 cannot be read; its entries are taken from the other copy");
}

std::string MediumName(const ::testing::TestParamInfo<int>& info) {
    // In the order of the parameter, which also picks the MediaTable row in SetUp. googletest
    // accepts only letters, digits and underscores in such names.
    static const char* names[] = {"Disk1440K", "Disk1200K", "Disk720K", "Disk360K"};
    return names[info.param];
}

// The root listings of both views name what the tree reader (checked against mdir above)
// finds in the root, in the same order, with the same attributes; the image view ignores the
// lower-case flags of 8.3 names, so its names are compared without ASCII case.
TEST_P(PeerDisk, RootListingsNameTheTreesRoot) {
    MemorySectorSource source(bytes_);
    const auto volume = FatVolume::Open(source);
    ASSERT_TRUE(volume);
    std::vector<std::pair<std::string, int>> expected;
    for (const auto& e : volume->Entries()) {
        // Depth 1 means directly in the root. The vector keeps the order of Entries(), which is
        // compared as well.
        if (e.depth == 1) {
            expected.emplace_back(e.name, e.attributes);
        }
    }
    ASSERT_FALSE(expected.empty());
    const auto& layout = volume->Layout();
    // A view into `bytes_`, not a copy: it covers exactly the root directory's sectors.
    const std::span<const std::uint8_t> root(bytes_.data() + layout.RootDirOffset(),
                                             std::size_t{layout.rootSectors} * fat::kSectorBytes);
    for (const auto policy : {fat::ListingPolicy::Image, fat::ListingPolicy::Drive}) {
        const bool image = policy == fat::ListingPolicy::Image;
        auto fold = [&](std::string name) {
            for (char& c : name) {
                // Only ASCII letters change, and only for the image view: "Ādam.txt" becomes
                // "ĀDAM.TXT". The drive view's names must match exactly.
                c = image && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            return name;
        };
        std::vector<std::pair<std::string, int>> listed, wanted;
        for (const auto& e : fat::ListRootEntries(root, policy).entries) {
            listed.emplace_back(fold(e.name), e.attributes);
        }
        for (const auto& [name, attributes] : expected) {
            // The expected names are folded too, since long names keep their lower-case letters.
            wanted.emplace_back(fold(name), attributes);
        }
        EXPECT_EQ(listed, wanted) << (image ? "image" : "drive");
    }
}

// The end is excluded, so the parameters are 0 to 3, which is what `made_` and the names in
// MediumName have room for.
INSTANTIATE_TEST_SUITE_P(FourMedia, PeerDisk, ::testing::Range(0, 4), MediumName);

}  // namespace
}  // namespace pelidor::test
