// The trailer readers and writers over any file:
// - HasDescription, ReadDescription and CheckImage agree on whether there is a trailer;
// - a trailer exists only where the payload ends;
// - StripDescription and RewriteDescription never alter bytes 0 .. 22 + SectorCount x 512 of
//   a raw image (header and every sector), and change nothing at all when they fail;
// - no temporary file is ever left behind.
// The input's first byte chooses how it is used: as a whole file, or as the tail of a raw
// image of one of the small media (so that whole, valid images are reached). The known media
// are the small ones of SmallMedia.h only: the trailer code is the same for every medium, and
// the fuzzer keeps mutating an input that found something, so a path to a 1.44 MB image (six
// whole-image reads an input) soon became most of its inputs.
#include "image/Description.h"
#include "sys/FileReplace.h"
#include "image/ImageFile.h"
#include "SmallMedia.h"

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

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The file the input describes: the bytes themselves, or a raw image of a medium whose last
// bytes are overwritten by the input (the last sector then ends as the fuzzer likes, marker
// and length included) and followed by what the input holds beyond a sector.
std::vector<std::uint8_t> MakeFile(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[0] < 0x80) {
        return {data, data + size};
    }
    const MediaEntry& media = fuzz::kSmallMedia[data[0] % fuzz::kSmallMedia.size()];
    const auto head = SerializeHeader(HeaderForMedia(media));
    std::vector<std::uint8_t> file(head.begin(), head.end());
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::UseSmallMedia();
    const std::vector<std::uint8_t> bytes = MakeFile(data, size);
    const fs::path file = Folder() / "image.pld";
    Spill(file, bytes);

    ImageFileContents contents;
    const bool parsed = ParseImageBytes(bytes, contents) == ImageReadStatus::Ok;
    const ImageCheck check = parsed ? CheckImage(contents) : ImageCheck{};
    const bool trailer = check.Trailer.has_value();
    Check(HasDescription(file) == trailer);
    std::uint16_t length = 0;
    const std::string text = ReadDescription(file, length);
    Check(text.size() == length);
    Check(trailer || text.empty());
    if (trailer) {
        Check(check.PayloadEnd && check.Trailer->Start == *check.PayloadEnd);
        Check(text == DescriptionText(contents.Rest, contents.FileSize, *check.Trailer));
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

    const DescriptionResult stripped = StripDescription(file);
    const std::vector<std::uint8_t> afterStrip = Slurp(file);
    Check(stripped.Ok == (trailer && check.Valid()));
    Check(untouched(afterStrip));
    Check(stripped.Ok ? afterStrip.size() == check.Trailer->Start : afterStrip == bytes);

    Spill(file, bytes);
    const std::string newText(size % 7, 'n');
    const DescriptionResult rewritten = RewriteDescription(file, newText, nullptr);
    const std::vector<std::uint8_t> afterRewrite = Slurp(file);
    Check(rewritten.Ok == check.Valid());
    Check(untouched(afterRewrite));
    if (!rewritten.Ok) {
        Check(afterRewrite == bytes);
    } else {
        std::uint16_t back = 0;
        Check(ReadDescription(file, back) == newText);
        Check(afterRewrite.size() ==
              *check.PayloadEnd + (newText.empty() ? 0 : newText.size() + 18));
    }
    Check(NoTemporaryFiles());
    return 0;
}
