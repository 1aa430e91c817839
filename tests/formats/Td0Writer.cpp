#include "Td0Writer.h"

#include "formats/td0/Lzhuf.h"
#include "formats/td0/Td0Format.h"

#include <algorithm>
#include <unordered_map>

namespace pelidor::formats::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
  public:
    void Put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = static_cast<std::uint8_t>(current_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) {
                out_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    Bytes Finish() {
        if (filled_ > 0) {
            out_.push_back(static_cast<std::uint8_t>(current_ << (8 - filled_)));
        }
        return out_;
    }

  private:
    Bytes out_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

void EncodeSymbol(lzhuf::HuffmanModel& model, BitWriter& bits, int symbol) {
    std::vector<int> path;
    int node = model.Parent(symbol + lzhuf::kNodes);
    do {
        path.push_back(node & 1);
        node = model.Parent(node);
    } while (node != lzhuf::kRoot);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        bits.Put(static_cast<std::uint32_t>(*it), 1);
    }
    model.Update(symbol);
}

Bytes Le16(std::size_t v) {
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8 & 0xFF)};
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The data block of one sector (encoding byte and encoded bytes).
Bytes EncodeSector(std::span<const std::uint8_t> s, Td0Encoding encoding, std::uint8_t runType) {
    const bool pattern = s.size() % 2 == 0 && std::all_of(s.begin(), s.end(), [&](auto& b) {
                             const std::size_t i = static_cast<std::size_t>(&b - s.data());
                             return b == s[i % 2];
                         });
    if (encoding == Td0Encoding::Auto) {
        encoding = pattern ? Td0Encoding::Pattern : Td0Encoding::Runs;
    }
    if (encoding == Td0Encoding::Pattern) {
        Bytes out{1};
        Append(out, Le16(s.size() / 2));
        out.push_back(s[0]);
        out.push_back(s[1]);
        return out;
    }
    if (encoding == Td0Encoding::Raw) {
        Bytes out{0};
        out.insert(out.end(), s.begin(), s.end());
        return out;
    }
    // Runs: a block repeats when the next 2^runType bytes come again at least 4 times,
    // literals (up to 255) otherwise.
    const std::size_t unit = std::size_t{1} << runType;
    Bytes out{2};
    Bytes literal;
    auto flush = [&] {
        if (!literal.empty()) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(literal.size()));
            Append(out, literal);
            literal.clear();
        }
    };
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t repeats = 0;
        if (s.size() - at >= unit) {
            while (repeats < 255 && at + (repeats + 1) * unit <= s.size() &&
                   std::equal(s.begin() + static_cast<std::ptrdiff_t>(at),
                              s.begin() + static_cast<std::ptrdiff_t>(at + unit),
                              s.begin() + static_cast<std::ptrdiff_t>(at + repeats * unit))) {
                ++repeats;
            }
        }
        if (repeats >= 4) {
            flush();
            out.push_back(runType);
            out.push_back(static_cast<std::uint8_t>(repeats));
            out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(at),
                       s.begin() + static_cast<std::ptrdiff_t>(at + unit));
            at += repeats * unit;
        } else {
            literal.push_back(s[at++]);
            if (literal.size() == 255) {
                flush();
            }
        }
    }
    flush();
    return out;
}

}  // namespace

Bytes LzhufCompress(const Bytes& in) {
    lzhuf::HuffmanModel model;
    BitWriter bits;
    // Where each 3-byte key was last seen, and the one before each position.
    std::unordered_map<std::uint32_t, std::size_t> last;
    std::vector<std::size_t> previous(in.size(), SIZE_MAX);
    auto key = [&](std::size_t p) {
        return std::uint32_t{in[p]} << 16 | std::uint32_t{in[p + 1]} << 8 | in[p + 2];
    };
    auto remember = [&](std::size_t p) {
        if (p + 2 < in.size()) {
            const auto [it, fresh] = last.try_emplace(key(p), p);
            if (!fresh) {
                previous[p] = it->second;
                it->second = p;
            }
        }
    };
    const std::size_t reach = lzhuf::kRingSize - lzhuf::kMaxMatch - 1;
    std::size_t p = 0;
    while (p < in.size()) {
        std::size_t bestLength = 0;
        std::size_t bestFrom = 0;
        if (p + 2 < in.size()) {
            const auto found = last.find(key(p));
            std::size_t from = found == last.end() ? SIZE_MAX : found->second;
            for (int chain = 0; from != SIZE_MAX && p - from <= reach && chain < 64; ++chain) {
                std::size_t length = 0;
                while (length < lzhuf::kMaxMatch && p + length < in.size() &&
                       in[from + length] == in[p + length]) {
                    ++length;
                }
                if (length > bestLength) {
                    bestLength = length;
                    bestFrom = from;
                }
                from = previous[from];
            }
        }
        if (bestLength > lzhuf::kThreshold) {
            EncodeSymbol(model, bits, static_cast<int>(bestLength) + 255 - lzhuf::kThreshold);
            const std::size_t position = p - bestFrom - 1;
            const auto code = lzhuf::PositionCodeOf(static_cast<int>(position >> 6));
            bits.Put(code.code >> (8 - code.length), code.length);
            bits.Put(static_cast<std::uint32_t>(position & 63), 6);
            for (std::size_t i = 0; i < bestLength; ++i) {
                remember(p++);
            }
        } else {
            EncodeSymbol(model, bits, in[p]);
            remember(p++);
        }
    }
    // Two bytes more: a decoder that reads ahead 16 bits (libdsk's) stops at the end of the
    // file with the last symbols still unread.
    Bytes out = bits.Finish();
    out.insert(out.end(), 2, 0);
    return out;
}

Bytes WriteTd0(const DiskImage& disk, const Td0Options& options) {
    const Geometry& g = disk.DiskGeometry();
    const std::uint8_t rate = disk.DataRateKbps() == 500 ? 2 : disk.DataRateKbps() == 300 ? 1 : 0;
    Bytes header{static_cast<std::uint8_t>(options.advanced ? 't' : 'T'),
                 static_cast<std::uint8_t>(options.advanced ? 'd' : 'D'),
                 0,
                 0x2A,
                 options.version,
                 rate,
                 4,
                 static_cast<std::uint8_t>(options.comment ? 0x80 : 0),
                 0,
                 static_cast<std::uint8_t>(g.heads)};
    Append(header, Le16(Td0Crc(header)));

    Bytes body;
    if (options.comment) {
        Bytes block = Le16(options.comment->size());
        Append(block, {126, 11, 25, 10, 30, 0});  // 2026-12-25 10:30:00
        block.insert(block.end(), options.comment->begin(), options.comment->end());
        Append(body, Le16(Td0Crc(block)));
        Append(body, block);
    }
    for (std::uint32_t c = 0; c < g.cylinders; ++c) {
        for (std::uint32_t h = 0; h < g.heads; ++h) {
            Bytes track{static_cast<std::uint8_t>(g.sectorsPerTrack), static_cast<std::uint8_t>(c),
                        static_cast<std::uint8_t>(h)};
            track.push_back(static_cast<std::uint8_t>(Td0Crc(track) & 0xFF));
            Append(body, track);
            std::vector<std::uint32_t> order;
            for (std::uint32_t s = 1; s <= g.sectorsPerTrack; s += options.interleave ? 2 : 1) {
                order.push_back(s);
            }
            for (std::uint32_t s = 2; options.interleave && s <= g.sectorsPerTrack; s += 2) {
                order.push_back(s);
            }
            for (const std::uint32_t s : order) {
                const std::uint32_t lba = SectorAddress::Lba(c, h, s, g);
                const auto bytes = disk.Sector(lba);
                const SectorState status = disk.Status(lba);
                const std::uint8_t flags = status == SectorState::Unreadable  ? 0x20
                                           : status == SectorState::DataError ? 0x02
                                           : status == SectorState::Deleted   ? 0x04
                                                                              : 0;
                Append(body, {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
                              static_cast<std::uint8_t>(s), 2, flags,
                              static_cast<std::uint8_t>(Td0Crc(bytes) & 0xFF)});
                if (status != SectorState::Unreadable) {
                    const Bytes data = EncodeSector(bytes, options.encoding, options.runType);
                    Append(body, Le16(data.size()));
                    Append(body, data);
                }
            }
        }
    }
    body.push_back(0xFF);
    if (options.damageBody) {
        options.damageBody(body);
    }
    Bytes file = header;
    Append(file, options.advanced ? LzhufCompress(body) : body);
    return file;
}

}  // namespace pelidor::formats::test
