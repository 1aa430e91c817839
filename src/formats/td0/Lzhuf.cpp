/*
 * Decodes LZSS data whose symbols are coded with an adaptive Huffman tree. Decoder::Next gives one
 * byte a call: it walks the tree bit by bit to a symbol, which is either a byte or the length of a
 * copy from the ring of recent output. A copy's distance has its upper bits in a fixed prefix
 * code, looked up in tables built at compile time. The tree, the ring and an unfinished copy carry
 * over between calls.
 */
#include "formats/td0/Lzhuf.h"

#include <algorithm>

namespace pelidor::formats::lzhuf {
namespace {

// The root's count at which Update has the tree rebuilt; it must stay below the sentinel 0xFFFF.
constexpr std::uint32_t kMaxFreq = 0x8000;

// How many of the 64 upper-bit values have a code of each length 3 .. 8: a complete prefix
// code, assigned in value order.
constexpr std::array<int, 6> kCodesOfLength{1, 3, 8, 12, 24, 16};

struct PositionTables {
    std::array<PositionCode, 64> codes{};
    std::array<std::uint8_t, 256> valueOfPrefix{};  // by the first 8 bits read
    std::array<std::uint8_t, 256> lengthOfPrefix{};
};

// Gives each code all the 8-bit prefixes that begin with it, so one lookup finds value and length.
// Value 0 has 3 bits and fills entries 0 to 31; value 1 has 4 bits and fills 32 to 47. The spans
// add up to exactly 256.
constexpr PositionTables MakeTables() {
    PositionTables t{};
    int value = 0;
    int next = 0;  // the next code, left-aligned in 8 bits
    for (int i = 0; i < 6; ++i) {
        const int length = 3 + i;
        for (int n = 0; n < kCodesOfLength[static_cast<std::size_t>(i)]; ++n, ++value) {
            t.codes[static_cast<std::size_t>(value)] = {static_cast<std::uint8_t>(length),
                                                        static_cast<std::uint8_t>(next)};
            const int span = 1 << (8 - length);
            for (int p = next; p < next + span; ++p) {
                t.valueOfPrefix[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(value);
                t.lengthOfPrefix[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(length);
            }
            next += span;
        }
    }
    return t;
}

constexpr PositionTables kTables = MakeTables();
static_assert(kTables.lengthOfPrefix[255] == 8 && kTables.lengthOfPrefix[0] == 3);

}  // namespace

PositionCode PositionCodeOf(int upperBits) {
    return kTables.codes[static_cast<std::size_t>(upperBits & 63)];
}

HuffmanModel::HuffmanModel() {
    // The leaves come first, each with count 1. A son_ of kNodes or more marks a leaf and holds
    // its symbol plus kNodes.
    for (int i = 0; i < kSymbols; ++i) {
        freq_[i] = 1;
        son_[i] = i + kNodes;
        parent_[i + kNodes] = i;
    }
    // Two children are neighbours, so son_ keeps just the left one and the right is son_ + 1.
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
        freq_[j] = freq_[i] + freq_[i + 1];
        son_[j] = i;
        parent_[i] = parent_[i + 1] = j;
    }
    freq_[kNodes] = 0xFFFF;  // a sentinel above every count
    parent_[kRoot] = 0;
}

void HuffmanModel::Rebuild() {
    // Leaves first, their counts halved, then the inner nodes built again in order.
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
        if (son_[i] >= kNodes) {
            // Rounds up so that no count falls to 0: 1 stays 1 and 5 becomes 3. Packing in place
            // works because j never passes i.
            freq_[j] = (freq_[i] + 1) / 2;
            son_[j] = son_[i];
            ++j;
        }
    }
    for (int i = 0, k = kSymbols; k < kNodes; i += 2, ++k) {
        // The new node goes behind the last count not above its own, which keeps freq_ in rising
        // order. The search stops at i + 1 at the latest, since the sum is no less than either
        // child's count, so children keep their places.
        const std::uint32_t f = freq_[i] + freq_[i + 1];
        int at = k - 1;
        while (f < freq_[at]) {
            --at;
        }
        ++at;
        std::move_backward(freq_.begin() + at, freq_.begin() + k, freq_.begin() + k + 1);
        std::move_backward(son_.begin() + at, son_.begin() + k, son_.begin() + k + 1);
        freq_[at] = f;
        son_[at] = i;
    }
    for (int i = 0; i < kNodes; ++i) {
        const int k = son_[i];
        parent_[k] = i;
        if (k < kNodes) {
            parent_[k + 1] = i;
        }
    }
}

// Counts the symbol at its leaf and at each node up to the root. A count that passes its right
// neighbour is swapped with the last node still below it: in 3, 3, 3, 5 the first becomes 4 and
// changes places with the third. The sentinel ends that search, and the root's parent of 0 ends
// the climb.
void HuffmanModel::Update(int symbol) {
    if (freq_[kRoot] == kMaxFreq) {
        Rebuild();
    }
    int c = parent_[symbol + kNodes];
    do {
        const std::uint32_t k = ++freq_[c];
        int l = c + 1;
        if (k > freq_[l]) {
            while (k > freq_[++l]) {
            }
            --l;
            freq_[c] = freq_[l];
            freq_[l] = k;
            const int i = son_[c];
            parent_[i] = l;
            if (i < kNodes) {
                parent_[i + 1] = l;
            }
            const int j = son_[l];
            son_[l] = i;
            parent_[j] = c;
            if (j < kNodes) {
                parent_[j + 1] = c;
            }
            son_[c] = j;
            c = l;
        }
        c = parent_[c];
    } while (c != 0);
}

Decoder::Decoder(std::span<const std::uint8_t> in, std::size_t limit) : in_(in), limit_(limit) {
    // A copy may reach back before the first byte given, and then finds this fill.
    ring_.fill(kRingFill);
}

int Decoder::Bit() {
    if (bitAt_ >= in_.size() * 8) {
        return -1;
    }
    const int bit = (in_[bitAt_ / 8] >> (7 - bitAt_ % 8)) & 1;
    ++bitAt_;
    return bit;
}

int Decoder::Bits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int bit = Bit();
        if (bit < 0) {
            return -1;
        }
        value = value << 1 | bit;
    }
    return value;
}

Decoder::Result Decoder::Next(std::uint8_t& out) {
    // Tested before any bit is read, so reaching the limit uses up no more input.
    if (given_ == limit_) {
        return Result::Limit;
    }
    if (copyLeft_ == 0) {
        int node = model_.Son(kRoot);
        while (node < kNodes) {
            const int bit = Bit();
            if (bit < 0) {
                return Result::End;
            }
            node = model_.Son(node + bit);
        }
        const int symbol = node - kNodes;
        // The tree must change after each symbol just as it did in the encoder, or later codes
        // would be read wrongly.
        model_.Update(symbol);
        if (symbol < 256) {
            out = static_cast<std::uint8_t>(symbol);
            ring_[static_cast<std::size_t>(ringAt_)] = out;
            ringAt_ = (ringAt_ + 1) & (kRingSize - 1);
            ++given_;
            return Result::Byte;
        }
        const int prefix = Bits(8);
        if (prefix < 0) {
            return Result::End;
        }
        // A code of L bits is followed by 6 low bits, and 8 of those L + 6 are already read.
        // Prefix 0x25 has value 1 and L = 4, so 2 more bits are due; if they are 1 and 0, low is
        // 0x96, its last six bits are 22, and the position is 64 + 22 = 86.
        const int extra = kTables.lengthOfPrefix[static_cast<std::size_t>(prefix)] - 2;
        int low = prefix;
        for (int i = 0; i < extra; ++i) {
            const int bit = Bit();
            if (bit < 0) {
                return Result::End;
            }
            low = low << 1 | bit;
        }
        const int position =
            kTables.valueOfPrefix[static_cast<std::size_t>(prefix)] << 6 | (low & 63);
        // Position 0 is the byte written last. The mask wraps a negative result round to the
        // ring's end.
        copyFrom_ = (ringAt_ - position - 1) & (kRingSize - 1);
        copyLeft_ = symbol - 255 + kThreshold;
    }
    // Each byte goes back into the ring before the next is read, so a copy may overlap itself:
    // position 0 repeats the last byte for the whole length.
    out = ring_[static_cast<std::size_t>(copyFrom_)];
    copyFrom_ = (copyFrom_ + 1) & (kRingSize - 1);
    --copyLeft_;
    ring_[static_cast<std::size_t>(ringAt_)] = out;
    ringAt_ = (ringAt_ + 1) & (kRingSize - 1);
    ++given_;
    return Result::Byte;
}

}  // namespace pelidor::formats::lzhuf
