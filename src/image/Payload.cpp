#include "Payload.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace pelidor {

namespace {

std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 24) & 0xFF));
}

}  // namespace

PayloadStatus DecodePayload(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out,
                            std::size_t* consumed) {
    out.clear();
    if (payload.size() < 8) {
        return PayloadStatus::Malformed;
    }
    const std::uint32_t decodedLength = ReadLe32(payload, 0);
    const std::uint32_t runCount = ReadLe32(payload, 4);
    if (decodedLength >= 0x80000000u || runCount >= 0x80000000u) {
        return PayloadStatus::Malformed;
    }
    if (decodedLength > kMaxDecodedLength) {
        return PayloadStatus::TooLarge;
    }
    const std::uint64_t tableEnd = 8 + std::uint64_t{runCount} * 5;
    if (tableEnd > payload.size()) {
        return PayloadStatus::Malformed;
    }
    const std::size_t valuesAt = 8 + std::size_t{runCount} * 4;
    const std::size_t literalsAt = static_cast<std::size_t>(tableEnd);
    // Every output byte comes from a run (at most 1023 each) or a literal, so a payload that
    // cannot reach D is refused before its claimed D is allocated.
    const std::uint64_t reachable =
        std::uint64_t{runCount} * kMaxRunLength + (payload.size() - literalsAt);
    if (decodedLength > reachable) {
        return PayloadStatus::Malformed;
    }

    std::vector<std::uint8_t> result;
    try {
        result.resize(decodedLength);
    } catch (const std::bad_alloc&) {
        return PayloadStatus::OutOfMemory;
    } catch (const std::length_error&) {
        return PayloadStatus::OutOfMemory;
    }

    std::size_t p = 0;           // output position, p <= decodedLength
    std::size_t c = literalsAt;  // literal cursor, c <= payload.size()
    auto copyLiteralsUpTo = [&](std::size_t end) {
        const std::size_t count = end - p;
        if (payload.size() - c < count) {
            return false;
        }
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(c), count,
                    result.begin() + static_cast<std::ptrdiff_t>(p));
        c += count;
        p = end;
        return true;
    };

    for (std::uint32_t j = 0; j < runCount; ++j) {
        const std::uint32_t descriptor = ReadLe32(payload, 8 + std::size_t{j} * 4);
        const std::size_t runLength = descriptor & 0x3FFu;
        const std::size_t runStart = descriptor >> 10;
        if (runStart > decodedLength) {
            return PayloadStatus::Malformed;
        }
        if (runStart > p && !copyLiteralsUpTo(runStart)) {
            return PayloadStatus::Malformed;
        }
        if (runLength > decodedLength - p) {
            return PayloadStatus::Malformed;
        }
        std::fill_n(result.begin() + static_cast<std::ptrdiff_t>(p), runLength,
                    payload[valuesAt + j]);
        p += runLength;
    }
    if (p < decodedLength && !copyLiteralsUpTo(decodedLength)) {
        return PayloadStatus::Malformed;
    }
    out = std::move(result);
    if (consumed != nullptr) {
        *consumed = c;
    }
    return PayloadStatus::Ok;
}

std::vector<std::uint8_t> EncodePayload(std::span<const std::uint8_t> data) {
    std::vector<std::uint32_t> descriptors;
    std::vector<std::uint8_t> values;
    std::vector<std::uint8_t> literals;
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t j = i + 1;
        while (j < data.size() && data[j] == data[i]) {
            ++j;
        }
        std::size_t pos = i;
        if (j - i >= kMinEncodedRun) {
            while (pos < j && pos < kRunStartLimit) {
                const std::size_t length = std::min<std::size_t>(j - pos, kMaxRunLength);
                descriptors.push_back(static_cast<std::uint32_t>((pos << 10) | length));
                values.push_back(data[i]);
                pos += length;
            }
        }
        literals.insert(literals.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                        data.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    std::vector<std::uint8_t> out;
    out.reserve(8 + descriptors.size() * 5 + literals.size());
    AppendLe32(out, static_cast<std::uint32_t>(data.size()));
    AppendLe32(out, static_cast<std::uint32_t>(descriptors.size()));
    for (const std::uint32_t d : descriptors) {
        AppendLe32(out, d);
    }
    out.insert(out.end(), values.begin(), values.end());
    out.insert(out.end(), literals.begin(), literals.end());
    return out;
}

}  // namespace pelidor
