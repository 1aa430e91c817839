// pelidor-bench-codec: the payload decoder and encoder, the root-directory walk and the
// FAT12 tree walk on three kinds of 1.44MB disk, with memcpy of the same size beside them.
//
// Disks: "empty" (all zero), "random" (a fixed seed), "text" (a FAT12 disk filled with text
// files by mkfs.fat and mcopy; when those are missing, the benchmarks of that disk are skipped).
// Run by scripts/bench.sh; asserts nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "image/Payload.h"
#include "listing/ImageListing.h"
#include "engine/SilentPort.h"

namespace {

constexpr std::size_t kDiskBytes = 2880 * 512;

std::vector<std::uint8_t> RandomDisk() {
    std::vector<std::uint8_t> disk(kDiskBytes);
    std::mt19937 random(12);
    for (auto& b : disk) {
        b = static_cast<std::uint8_t>(random());
    }
    return disk;
}

// A 1.44MB FAT12 disk full of text files of varied sizes, made with mkfs.fat and mcopy.
// Empty when the tools are missing.
std::vector<std::uint8_t> TextDisk() {
    if (const char* given = std::getenv("PELIDOR_BENCH_TEXT_DISK")) {
        std::ifstream in(given, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pelidor-bench-codec-" + std::to_string(getpid()));
    // 60 files in the root (three entries each of its 224) and 60 in a folder.
    std::filesystem::create_directories(dir / "root");
    std::filesystem::create_directories(dir / "Letters");
    std::mt19937 random(7);
    const char* words[] = {"floppy",  "sector",    "track", "disk", "image", "the",     "and",
                           "cluster", "directory", "a",     "of",   "to",    "restore", "save"};
    for (int f = 0; f < 120; ++f) {
        std::ofstream out(dir / (f < 60 ? "root" : "Letters") /
                          ("Text file number " + std::to_string(f) + ".txt"));
        const std::size_t size = 2000 + random() % 14000;
        std::size_t written = 0;
        while (written < size) {
            const std::string word = words[random() % std::size(words)];
            out << word << ((random() % 12) ? " " : "\r\n");
            written += word.size() + 1;
        }
    }
    const std::string image = (dir / "text.img").string();
    const std::string command = "mkfs.fat -C -f 2 -r 224 -S 512 -s 1 -M 0xF0 " + image +
                                " 1440 >/dev/null 2>&1 && mcopy -i " + image + " " +
                                (dir / "root").string() + "/* :: >/dev/null 2>&1 && mcopy -i " +
                                image + " " + (dir / "Letters").string() + " :: >/dev/null 2>&1";
    std::vector<std::uint8_t> disk;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(image, std::ios::binary);
        disk.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(dir);
    return disk;
}

const std::vector<std::uint8_t>& Disk(int kind) {
    static const std::vector<std::uint8_t> empty(kDiskBytes, 0);
    static const std::vector<std::uint8_t> random = RandomDisk();
    static const std::vector<std::uint8_t> text = TextDisk();
    return kind == 0 ? empty : kind == 1 ? random : text;
}

// The disk of the benchmark's argument, or nullptr (the benchmark is skipped) when missing.
const std::vector<std::uint8_t>* DiskFor(benchmark::State& state) {
    static const char* names[] = {"empty", "random", "text"};
    const auto& disk = Disk(static_cast<int>(state.range(0)));
    state.SetLabel(names[state.range(0)]);
    if (disk.size() != kDiskBytes) {
        state.SkipWithError("no text disk (mkfs.fat and mcopy are needed)");
        return nullptr;
    }
    return &disk;
}

void BM_Memcpy(benchmark::State& state) {
    const auto* disk = DiskFor(state);
    if (!disk)
        return;
    std::vector<std::uint8_t> out(disk->size());
    for (auto _ : state) {
        std::memcpy(out.data(), disk->data(), disk->size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * disk->size()));
}

// The decoder into a buffer the caller keeps from one call to the next.
void BM_DecodePayload(benchmark::State& state) {
    const auto* disk = DiskFor(state);
    if (!disk)
        return;
    const std::vector<std::uint8_t> payload = pelidor::EncodePayload(*disk);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        const auto status = pelidor::DecodePayload(payload, out);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != *disk)
        state.SkipWithError("the decoded payload differs");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * disk->size()));
}

// The decoder into a new buffer each time, as a reader that keeps nothing calls it.
void BM_DecodePayloadFresh(benchmark::State& state) {
    const auto* disk = DiskFor(state);
    if (!disk)
        return;
    const std::vector<std::uint8_t> payload = pelidor::EncodePayload(*disk);
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        const auto status = pelidor::DecodePayload(payload, out);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * disk->size()));
}

void BM_EncodePayload(benchmark::State& state) {
    const auto* disk = DiskFor(state);
    if (!disk)
        return;
    for (auto _ : state) {
        auto payload = pelidor::EncodePayload(*disk);
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * disk->size()));
}

void BM_RootWalk(benchmark::State& state) {
    const auto* disk = DiskFor(state);
    if (!disk)
        return;
    const auto place = *pelidor::RootDirectoryFor(1);
    pelidor::SilentPort port;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelidor::WalkRootDirectory(*disk, place, port));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * place.entries * 32));
}

void BM_TreeWalk(benchmark::State& state) {
    const auto* disk = DiskFor(state);
    if (!disk)
        return;
    for (auto _ : state) {
        pelidor::fat::MemorySectorSource source(*disk);
        auto volume = pelidor::fat::FatVolume::Open(source);
        benchmark::DoNotOptimize(volume);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * disk->size()));
}

}  // namespace

BENCHMARK(BM_Memcpy)->DenseRange(0, 2);
BENCHMARK(BM_DecodePayload)->DenseRange(0, 2);
BENCHMARK(BM_DecodePayloadFresh)->DenseRange(0, 2);
BENCHMARK(BM_EncodePayload)->DenseRange(0, 2);
BENCHMARK(BM_RootWalk)->DenseRange(0, 2);
BENCHMARK(BM_TreeWalk)->DenseRange(0, 2);

BENCHMARK_MAIN();
