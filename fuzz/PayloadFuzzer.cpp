// The run-table decoder over any bytes; whatever it decodes, the encoder must give back.
#include "image/Payload.h"

#include <cstdlib>

using namespace pelidor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    const PayloadStatus status = DecodePayload({data, size}, out);
    if (status != PayloadStatus::Ok) {
        if (!out.empty())
            std::abort();
        return 0;
    }
    const std::uint32_t declared = static_cast<std::uint32_t>(data[0]) | (data[1] << 8) |
                                   (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    if (out.size() != declared)
        std::abort();
    std::vector<std::uint8_t> again;
    if (DecodePayload(EncodePayload(out), again) != PayloadStatus::Ok || again != out) {
        std::abort();
    }
    return 0;
}
