// libFuzzer target: the FAT writer under random sequences of changes on a small blank disk.
//
// The input is a list of steps, each an operation byte followed by the bytes it takes (names
// from a small alphabet with the characters FAT refuses, paths among those names, file sizes
// up to a few clusters). After each step:
// - a refused step has left every byte of the disk as it was (so the disk is the one checked
//   after the step before, and is not checked again);
// - after a step that changed it, our reader opens the disk without a note of damage, and
//   every cluster is either free or claimed by exactly the chain of one file or folder (no
//   cluster leaked, none shared);
// - with PELIDOR_FUZZ_FSCK=1 in the environment (the seeds' ctest sets it), fsck.fat -n, an
//   independent peer, finds the disk clean too. It runs a program for every step, so a
//   fuzzing run leaves it off.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "SmallMedia.h"
#include "fat/FatVolume.h"
#include "fat/FatWriter.h"
#include "fat/SectorSource.h"
#include "drive/FatFormat.h"

namespace {

using namespace pelidor;
using namespace pelidor::fat;

class Input {
  public:
    explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Empty() const { return at_ >= bytes_.size(); }
    std::uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

    // A name of 1..16 characters (sometimes 200 or more, past a long name's limit).
    std::string Name() {
        static const std::string kAlphabet[] = {"a", "B", "c", ".", " ",    "~",    "+", "é",
                                                "1", "x", ":", "*", "\x01", "Long", "ß", "_"};
        const std::uint8_t n = Byte();
        const std::size_t count = (n & 0x80) != 0 ? 200 + (n & 0x7F) : 1 + (n & 0x0F);
        std::string name;
        for (std::size_t i = 0; i < count; ++i) {
            name += kAlphabet[(i < 16 ? Byte() : i) % 16];
        }
        return name;
    }
    std::string Path(const std::vector<std::string>& known) {
        const std::uint8_t pick = Byte();
        if (known.empty() || pick % 4 == 0) {
            return "/" + Name();
        }
        return known[pick % known.size()];
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Every cluster free or in exactly one entry's chain, and the reader finds no damage.
void CheckConsistent(const FatWriter& writer) {
    MemorySectorSource source(writer.Bytes());
    const auto volume = FatVolume::Open(source);
    if (!volume || !volume->Notes().empty()) {
        std::abort();
    }
    std::uint64_t claimed = 0;
    for (const FatEntry& e : volume->Entries()) {
        claimed += e.clusters.size();
    }
    const std::uint64_t free = writer.FreeBytes() / writer.Layout().ClusterBytes();
    if (claimed + free != writer.Layout().clusterCount) {
        std::abort();
    }
}

// fsck.fat -n on the disk, when PELIDOR_FUZZ_FSCK=1; a disk it finds damaged is kept and named.
void CheckWithFsck(const FatWriter& writer) {
    static const bool enabled = [] {
        const char* value = std::getenv("PELIDOR_FUZZ_FSCK");
        if (value == nullptr || std::string(value) != "1") {
            return false;
        }
        if (std::system("command -v fsck.fat >/dev/null 2>&1") != 0) {
            const char* full = std::getenv("PELIDOR_REQUIRE_FULL_TESTS");
            std::fprintf(stderr, "fsck.fat is not installed: the disks are not shown to it\n");
            if (full != nullptr && std::string(full) == "1") {
                std::abort();
            }
            return false;
        }
        return true;
    }();
    if (!enabled) {
        return;
    }
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("pelidor-fuzz-fsck-" + std::to_string(std::random_device{}()) + ".img");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(writer.Bytes().data()),
                  static_cast<std::streamsize>(writer.Bytes().size()));
        if (!out) {
            std::abort();
        }
    }
    const std::string command = "fsck.fat -n \"" + file.string() + "\" >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "fsck.fat finds %s damaged\n", file.string().c_str());
        std::abort();
    }
    std::filesystem::remove(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto media = pelidor::fuzz::UseSmallMedia();
    Input in(std::span(data, size));
    const MediaEntry& m = media[in.Byte() % media.size()];
    std::vector<std::uint8_t> disk(m.Bytes(), 0);
    const auto system = BuildFat12SystemArea(m, "", 0);
    std::copy(system.begin(), system.end(), disk.begin());
    auto writer = FatWriter::Open(std::move(disk), nullptr);
    if (!writer) {
        std::abort();  // a blank disk of the table is always writable
    }
    std::vector<std::string> known;  // paths made so far (some since deleted or moved)
    const FatStamp stamp = StampOf(946684800);
    for (int steps = 0; steps < 64 && !in.Empty(); ++steps) {
        const std::vector<std::uint8_t> before = writer->Bytes();
        EditResult r;
        switch (in.Byte() % 6) {
            case 0: {
                const std::string folder = in.Byte() % 2 ? "/" : in.Path(known);
                const std::string name = in.Name();
                const std::vector<std::uint8_t> bytes(in.Byte() * 37u, 0x5A);
                r = writer->AddFile(folder, name, bytes, stamp, in.Byte() % 2 == 0);
                known.push_back((folder == "/" ? "" : folder) + "/" + name);
                break;
            }
            case 1: {
                const std::string path = in.Path(known) + (in.Byte() % 2 ? "/" + in.Name() : "");
                r = writer->MakeFolder(path, stamp);
                known.push_back(path);
                break;
            }
            case 2:
                r = writer->Delete(in.Path(known), in.Byte() % 2 == 0);
                break;
            case 3: {
                const std::string from = in.Path(known);
                const std::string to = in.Path(known);
                r = writer->Rename(from, to);
                break;
            }
            case 4:
                r = writer->ChangeAttributes(in.Path(known), in.Byte(), in.Byte());
                break;
            default: {
                std::string label(11, ' ');
                const std::uint8_t c = in.Byte();
                std::fill_n(label.begin(), c % 12, static_cast<char>('A' + c % 26));
                r = writer->SetLabel(c % 12 == 0 ? std::string() : label);
                break;
            }
        }
        if (!r.ok) {
            if (writer->Bytes() != before) {
                std::abort();  // a refusal changed the disk
            }
            continue;  // the very disk checked after the last step
        }
        CheckConsistent(*writer);
        CheckWithFsck(*writer);
    }
    return 0;
}
