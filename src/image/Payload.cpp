#include "Payload.h"

#include <algorithm>
#include <cstring>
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

// DecodePayload without its clean-up: `out` may be left partly written on failure.
PayloadStatus DecodeInto(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out,
                         std::size_t* consumed) {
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

    // A buffer the caller keeps at D bytes is neither zero-filled nor reallocated here.
    out.resize(decodedLength);
    std::uint8_t* const result = out.data();
    const std::uint8_t* const bytes = payload.data();

    std::size_t p = 0;           // output position, p <= decodedLength
    std::size_t c = literalsAt;  // literal cursor, c <= payload.size()
    auto copyLiteralsUpTo = [&](std::size_t end) {
        const std::size_t count = end - p;
        if (payload.size() - c < count) {
            return false;
        }
        if (count > 0) {  // `result` is null when D is 0
            std::memcpy(result + p, bytes + c, count);
        }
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
        if (runLength > 0) {
            std::memset(result + p, bytes[valuesAt + j], runLength);
        }
        p += runLength;
    }
    if (p < decodedLength && !copyLiteralsUpTo(decodedLength)) {
        return PayloadStatus::Malformed;
    }
    if (consumed != nullptr) {
        *consumed = c;
    }
    return PayloadStatus::Ok;
}

}  // namespace

PayloadStatus DecodePayload(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out,
                            std::size_t* consumed) {
    PayloadStatus status = PayloadStatus::Malformed;
    try {
        status = DecodeInto(payload, out, consumed);
    } catch (const std::bad_alloc&) {
        status = PayloadStatus::OutOfMemory;
    } catch (const std::length_error&) {
        status = PayloadStatus::OutOfMemory;
    }
    if (status != PayloadStatus::Ok) {
        out.clear();
    }
    return status;
}

std::vector<std::uint8_t> EncodePayload(std::span<const std::uint8_t> data) {
    // The runs: every maximal stretch of at least kMinEncodedRun equal bytes. Such a stretch
    // that starts in [i, i + 8) covers byte i + 7, so the scan looks at one byte in eight
    // where there are no runs, and only around that byte.
    const std::size_t n = data.size();
    std::vector<std::uint32_t> descriptors;
    std::vector<std::uint8_t> values;
    std::size_t runBytes = 0;
    std::size_t i = 0;  // no run of kMinEncodedRun bytes starts before i that is not listed
    while (n - i >= kMinEncodedRun) {
        const std::size_t probe = i + kMinEncodedRun - 1;
        const std::uint8_t v = data[probe];
        std::size_t begin = probe;
        while (begin > i && data[begin - 1] == v) {
            --begin;
        }
        std::size_t end = probe + 1;
        while (end < n && data[end] == v) {
            ++end;
        }
        if (end - begin < kMinEncodedRun) {
            i = probe + 1;
            continue;
        }
        for (std::size_t pos = begin; pos < end && pos < kRunStartLimit;) {
            const std::size_t length = std::min<std::size_t>(end - pos, kMaxRunLength);
            descriptors.push_back(static_cast<std::uint32_t>((pos << 10) | length));
            values.push_back(v);
            runBytes += length;
            pos += length;
        }
        i = end;
    }

    std::vector<std::uint8_t> out;
    out.reserve(8 + descriptors.size() * 5 + (n - runBytes));
    AppendLe32(out, static_cast<std::uint32_t>(n));
    AppendLe32(out, static_cast<std::uint32_t>(descriptors.size()));
    for (const std::uint32_t d : descriptors) {
        AppendLe32(out, d);
    }
    out.insert(out.end(), values.begin(), values.end());
    // The literals: the bytes between the runs, copied a stretch at a time.
    std::size_t cursor = 0;
    auto literalsUpTo = [&](std::size_t end) {
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(cursor),
                   data.begin() + static_cast<std::ptrdiff_t>(end));
    };
    for (const std::uint32_t d : descriptors) {
        const std::size_t start = d >> 10;
        literalsUpTo(start);
        cursor = start + (d & 0x3FFu);
    }
    literalsUpTo(n);
    return out;
}

}  // namespace pelidor
