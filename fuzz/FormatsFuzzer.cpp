// Every image format's reader over any bytes, and the probes that choose among them. What a
// reader takes, its writer (where the format has one) writes and its reader gives back: the
// same sectors, geometry and description (an empty description may come back as none). The
// media are small ones (SmallMedia.h).
#include "formats/Registry.h"
#include "SmallMedia.h"

#include <algorithm>
#include <cstdlib>

using namespace pelidor;
using namespace pelidor::formats;

namespace {

std::vector<std::uint8_t> Joined(const EncodedImage& encoded) {
    std::vector<std::uint8_t> out;
    for (const auto& part : encoded.parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

bool SameDisk(const DiskImage& a, const DiskImage& b, bool description) {
    return a.DiskGeometry() == b.DiskGeometry() && std::ranges::equal(a.Bytes(), b.Bytes()) &&
           (!description || a.Description().value_or("") == b.Description().value_or(""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::UseSmallMedia();
    const std::span<const std::uint8_t> bytes(data, size);
    ProbeFormat(bytes.first(std::min(size, kProbeBytes)), size);
    for (const ImageFormat* format : ImageFormats()) {
        const ReadResult read = format->ReadBytes(bytes, "fuzz");
        if (read.disk.has_value() == !read.messages.empty()) {
            std::abort();  // a disk or messages, never both, never neither
        }
        if (!read.disk) {
            continue;
        }
        const DiskImage& disk = *read.disk;
        if (disk.Bytes().size() != std::size_t{disk.SectorCount()} * disk.SectorBytes()) {
            std::abort();
        }
        if (!format->Writes()) {
            continue;  // a read-only format: nothing to write back
        }
        for (const bool compress : {false, true}) {
            if (compress && !format->Compresses()) {
                continue;
            }
            EncodedImage encoded;
            std::string why;
            if (!format->Encode(disk, WriteOptions{compress}, encoded, why)) {
                std::abort();  // a disk a format read, it can write
            }
            const ReadResult again = format->ReadBytes(Joined(encoded), "fuzz");
            if (!again.disk || !SameDisk(disk, *again.disk, format->HoldsDescription())) {
                std::abort();
            }
        }
    }
    return 0;
}
