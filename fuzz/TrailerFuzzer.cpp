// The trailer readers and writers over any file:
// - HasDescription, ReadDescription, the image reader and CheckImage agree on whether there is
//   a trailer and what it says;
// - a trailer exists only where the payload ends;
// - StripDescription and RewriteDescription never alter bytes 0 .. 22 + SectorCount x 512 of
//   a raw image (header and every sector), write exactly what ReplaceTrailerOf decides, and
//   change nothing at all when they fail;
// - no temporary file is ever left behind.
// The input's first byte chooses how it is used: as a whole file, or as the tail of a raw
// image of one of the small media (so that whole, valid images are reached). The known media
// are the small ones of SmallMedia.h only: the trailer code is the same for every medium, and
// the fuzzer keeps mutating an input that found something, so a path to a 1.44 MB image (six
// whole-image reads an input) soon became most of its inputs.
//
// Every input goes through the decision (ReplaceTrailerOf) in memory and through the image
// reader over a file in memory (memfd). The round trip through named files, with its lock,
// temporary file, flush and rename (about 190 system calls), runs for one input in
// kFileRoundTripEvery, chosen by a hash of the input, so a finding reproduces: its outcome
// depends on the input only through that decision, and at every input it held libFuzzer to a
// few hundred inputs a second. A replay of the seeds (no libFuzzer) runs it for every input.
#include "image/Description.h"
#include "sys/FileReplace.h"
#include "image/ImageFile.h"
#include "image/TrailerReplacement.h"
#include "SmallMedia.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using namespace pelidor;
namespace fs = std::filesystem;

namespace {

#ifdef PELIDOR_LIBFUZZER
constexpr std::uint32_t kFileRoundTripEvery = 64;
#else
constexpr std::uint32_t kFileRoundTripEvery = 1;
#endif

fs::path Folder() {
    static const fs::path folder = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = base / ("pelidor-fuzz-trailer-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    // Removed when the program ends (a replay of the seeds; libFuzzer's own exit too).
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ignored;
                                          fs::remove_all(folder, ignored);
                                      }) == 0;
    (void)removedAtExit;
    return folder;
}

// One read of the whole file: a character-by-character stream copy of a 1.44 MB image, under
// the sanitizers, held the target to a few inputs a second.
std::vector<std::uint8_t> Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

void Spill(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Aborts, naming the line of the check that failed.
void Check(bool ok, int line = __builtin_LINE()) {
    if (!ok) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

// The file the input describes: the bytes themselves, or a raw image of a medium whose last
// bytes are overwritten by the input (the last sector then ends as the fuzzer likes, marker
// and length included) and followed by what the input holds beyond a sector.
// `file`'s memory is kept from input to input (see Joined).
const std::vector<std::uint8_t>& MakeFile(const std::uint8_t* data, std::size_t size,
                                          std::vector<std::uint8_t>& file) {
    if (size == 0 || data[0] < 0x80) {
        file.assign(data, data + size);
        return file;
    }
    const MediaEntry& media = fuzz::kSmallMedia[data[0] % fuzz::kSmallMedia.size()];
    const auto head = SerializeHeader(HeaderForMedia(media));
    file.assign(head.begin(), head.end());
    file.resize(kHeaderSize + media.Bytes(), 0xF6);
    const std::size_t inSector = std::min<std::size_t>(size - 1, kSectorSize);
    std::copy(data + 1, data + 1 + inSector, file.end() - static_cast<long>(inSector));
    file.insert(file.end(), data + 1 + inSector, data + size);
    return file;
}

bool NoTemporaryFiles() {
    for (const auto& e : fs::directory_iterator(Folder())) {
        if (IsTemporaryFileName(e.path().filename().string())) {
            return false;
        }
    }
    return true;
}

std::uint32_t Fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 16777619u;
    }
    return h;
}

// `parts` one after the other in `out`, whose memory is kept from input to input: under
// AddressSanitizer every fresh allocation is new pages to fault in and fill.
const std::vector<std::uint8_t>& Joined(const std::vector<std::span<const std::uint8_t>>& parts,
                                        std::vector<std::uint8_t>& out) {
    out.clear();
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// `bytes` as an open file that lives in memory: one file for the whole run, truncated and
// written again for each input, handed to the reader as a stream of its own.
std::FILE* MemoryFile(const std::vector<std::uint8_t>& bytes) {
    static const int fd = memfd_create("pelidor-fuzz-trailer", MFD_CLOEXEC);
    Check(fd >= 0);
    Check(ftruncate(fd, 0) == 0);
    Check(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    std::FILE* file = fdopen(dup(fd), "rb");
    Check(file != nullptr);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::UseSmallMedia();
    static std::vector<std::uint8_t> fileBuffer;
    const std::vector<std::uint8_t>& bytes = MakeFile(data, size, fileBuffer);

    ImageFileContents contents;
    const bool parsed = ParseImageBytes(bytes, contents) == ImageReadStatus::Ok;
    const ImageCheck check = parsed ? CheckImage(contents) : ImageCheck{};
    const bool trailer = check.Trailer.has_value();
    std::string text;
    if (trailer) {
        Check(check.PayloadEnd && check.Trailer->Start == *check.PayloadEnd);
        text = DescriptionText(contents.Rest, contents.FileSize, *check.Trailer);
    }

    // The reader HasDescription and ReadDescription use, which reads the header and the bytes
    // after a raw payload only, finds the same trailer.
    ImageSectorReader reader;
    if (reader.Open(MemoryFile(bytes), bytes.size(), {}) == ImageReadStatus::Ok &&
        reader.Load() == ImageReadStatus::Ok) {
        Check(reader.Check().Trailer.has_value() == trailer);
        Check(reader.DescriptionText() == text);
    } else {
        Check(!trailer);
    }

    // The bytes a description change must never touch: the header and every raw sector.
    const bool raw = parsed && contents.Header.CompressedFlag == 0;
    const std::size_t keep =
        raw ? std::min<std::size_t>(bytes.size(),
                                    kHeaderSize + std::size_t{contents.Header.SectorCount} * 512)
            : 0;
    auto untouched = [&](const std::vector<std::uint8_t>& after) {
        return after.size() >= keep &&
               std::equal(bytes.begin(), bytes.begin() + static_cast<long>(keep), after.begin());
    };

    // What stripping and rewriting decide: the file after each, or nothing changed.
    const fs::path name = "image.pld";
    static std::vector<std::uint8_t> strippedBuffer, rewrittenBuffer;
    const TrailerReplacement strip = ReplaceTrailerOf(contents, check, {}, true, name);
    Check(strip.Result.Ok == (trailer && check.Valid()));
    Check(!strip.Result.Ok || strip.Changed);
    const std::vector<std::uint8_t>& stripped =
        strip.Changed ? Joined(strip.Parts(), strippedBuffer) : bytes;
    Check(untouched(stripped));
    Check(strip.Result.Ok ? stripped.size() == check.Trailer->Start : stripped == bytes);

    const std::string newText(size % 7, 'n');
    const auto newTrailer = MakeDescriptionTrailer(newText);
    Check(newTrailer.has_value());
    const TrailerReplacement rewrite = ReplaceTrailerOf(contents, check, *newTrailer, false, name);
    Check(rewrite.Result.Ok == check.Valid());
    Check(rewrite.Changed == (rewrite.Result.Ok && (trailer || !newText.empty())));
    const std::vector<std::uint8_t>& rewritten =
        rewrite.Changed ? Joined(rewrite.Parts(), rewrittenBuffer) : bytes;
    Check(untouched(rewritten));
    if (rewrite.Result.Ok) {
        // The payload as it was, then exactly the new trailer, which reads back as the text.
        const std::size_t end = static_cast<std::size_t>(*check.PayloadEnd);
        Check(rewritten.size() == end + newTrailer->size());
        Check(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(end), rewritten.begin()));
        // (Without a new text the file ends with the last sector, which may itself end like a
        // trailer: sector data, as CheckImage rules.)
        if (!newText.empty()) {
            const auto located = LocateDescription(rewritten, rewritten.size());
            Check(located && located->Start == end &&
                  DescriptionText(rewritten, rewritten.size(), *located) == newText);
        }
    } else {
        Check(rewritten == bytes);
    }

    if (Fnv1a(data, size) % kFileRoundTripEvery != 0) {
        return 0;
    }
    // The same through the named file: the path functions read and write what was decided.
    const fs::path file = Folder() / name;
    Spill(file, bytes);
    Check(HasDescription(file) == trailer);
    std::uint16_t length = 0;
    Check(ReadDescription(file, length) == text);
    Check(text.size() == length);

    const DescriptionResult stripResult = StripDescription(file);
    Check(stripResult.Ok == strip.Result.Ok);
    Check(Slurp(file) == stripped);

    Spill(file, bytes);
    const DescriptionResult rewriteResult = RewriteDescription(file, newText, nullptr);
    Check(rewriteResult.Ok == rewrite.Result.Ok);
    Check(Slurp(file) == rewritten);
    if (rewriteResult.Ok) {
        std::uint16_t back = 0;
        Check(ReadDescription(file, back) == newText);
    }
    Check(NoTemporaryFiles());
    return 0;
}
