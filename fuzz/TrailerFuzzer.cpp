// The trailer readers and the strip over any file: HasDescription, ReadDescription and
// StripDescription must agree with the in-memory reader and never lose a byte they cannot
// account for.
#include "image/Description.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
    return folder;
}

std::vector<std::uint8_t> Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const fs::path file = Folder() / "image.pld";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const bool marker = HasDescription(file);
    std::uint16_t length = 0;
    const std::string text = ReadDescription(file, length);
    const auto trailer = LocateDescription(bytes, size);
    if (text.size() != length || (trailer && !marker) || (!trailer && !text.empty())) {
        std::abort();
    }
    if (trailer && text != DescriptionText(bytes, size, *trailer)) {
        std::abort();
    }
    const DescriptionResult stripped = StripDescription(file);
    const std::vector<std::uint8_t> after = Slurp(file);
    if (stripped.Ok != trailer.has_value()) {
        std::abort();
    }
    const std::size_t keep = trailer ? static_cast<std::size_t>(trailer->Start) : size;
    if (after !=
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep))) {
        std::abort();
    }
    if (fs::exists(Folder() / kDescriptionTempName)) {
        std::abort();
    }
    return 0;
}
