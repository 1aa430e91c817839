// The compression of Teledisk's "advanced" files: LZSS over a 4096-byte ring buffer (preset to
// blanks, matches of 3 to 60 bytes) whose literals and match lengths are coded with an
// adaptive Huffman code of 314 symbols, and whose match positions carry their upper 6 bits in
// a fixed prefix code and their lower 6 bits as they are. Bits are read from the high bit of
// each byte down.
//
// The model is shared by the decoder here and by the encoder the tests make fixtures with:
// both sides update it the same way after every symbol, which is what keeps them in step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelidor::formats::lzhuf {

inline constexpr int kRingSize = 4096;
inline constexpr int kMaxMatch = 60;
inline constexpr int kThreshold = 2;                           // a match is longer than this
inline constexpr int kSymbols = 256 - kThreshold + kMaxMatch;  // literals, then lengths
inline constexpr int kNodes = 2 * kSymbols - 1;
inline constexpr int kRoot = kNodes - 1;
inline constexpr std::uint8_t kRingFill = ' ';

// The adaptive Huffman tree of nodes 0 .. kRoot, siblings side by side. A node's Son() is its
// children's first node (bit 0; the next node is bit 1), or kNodes + symbol for a leaf.
// Parent(kNodes + symbol) is the leaf that holds `symbol`.
class HuffmanModel {
  public:
    HuffmanModel();
    int Son(int node) const { return son_[node]; }
    int Parent(int node) const { return parent_[node]; }
    // Counts one more `symbol` and restores the order of the tree.
    void Update(int symbol);

  private:
    void Rebuild();
    std::array<std::uint32_t, kNodes + 1> freq_{};
    std::array<int, kNodes + kSymbols> parent_{};
    std::array<int, kNodes> son_{};
};

// The prefix code of a position's upper 6 bits: `length` bits of `code`, highest first.
struct PositionCode {
    std::uint8_t length;
    std::uint8_t code;  // left-aligned in 8 bits
};
PositionCode PositionCodeOf(int upperBits);

// Decodes a stream on demand, never reading past its end and never giving more than `limit`
// bytes.
class Decoder {
  public:
    Decoder(std::span<const std::uint8_t> in, std::size_t limit);
    enum class Result { Byte, End, Limit };
    // The next byte in `out`; End when the stream ends before a whole symbol, Limit once
    // `limit` bytes were given.
    Result Next(std::uint8_t& out);

  private:
    int Bit();  // -1 past the end
    int Bits(int count);
    std::span<const std::uint8_t> in_;
    std::size_t bitAt_ = 0;
    std::size_t limit_;
    std::size_t given_ = 0;
    HuffmanModel model_;
    std::array<std::uint8_t, kRingSize> ring_{};
    int ringAt_ = kRingSize - kMaxMatch;
    int copyFrom_ = 0;
    int copyLeft_ = 0;
};

}  // namespace pelidor::formats::lzhuf
