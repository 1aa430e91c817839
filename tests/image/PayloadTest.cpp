#include "image/Payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace pelidor {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLe32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

std::uint32_t Run(std::uint32_t start, std::uint32_t length) {
    return (start << 10) | length;
}

// A payload from its parts: D, the runs as {start, length, value}, then the literal bytes.
struct RunSpec {
    std::uint32_t start, length;
    std::uint8_t value;
};
Bytes MakePayload(std::uint32_t decoded, const std::vector<RunSpec>& runs, const Bytes& literals) {
    Bytes b;
    PutLe32(b, decoded);
    PutLe32(b, static_cast<std::uint32_t>(runs.size()));
    for (const auto& r : runs) {
        PutLe32(b, Run(r.start, r.length));
    }
    for (const auto& r : runs) {
        b.push_back(r.value);
    }
    b.insert(b.end(), literals.begin(), literals.end());
    return b;
}

TEST(DecodePayload, HandCheckedVectors) {
    // D = 10, one run of four 41h at offset 3 between literals.
    const Bytes first = {0x0A, 0, 0,    0,    0x01, 0,    0,    0,    0x04, 0x0C,
                         0,    0, 0x41, 0x78, 0x79, 0x7A, 0x70, 0x71, 0x72};
    Bytes out;
    ASSERT_EQ(DecodePayload(first, out), PayloadStatus::Ok);
    EXPECT_EQ(out, (Bytes{0x78, 0x79, 0x7A, 0x41, 0x41, 0x41, 0x41, 0x70, 0x71, 0x72}));

    // A run at offset 0 takes no literal before it; the second run follows the first directly.
    const Bytes second = {0x08, 0,    0,    0, 0x02, 0,    0,    0,    0x03, 0,   0,
                          0,    0x02, 0x0C, 0, 0,    0x00, 0xFF, 0x61, 0x62, 0x63};
    ASSERT_EQ(DecodePayload(second, out), PayloadStatus::Ok);
    EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x00, 0xFF, 0xFF, 0x61, 0x62, 0x63}));

    // Bytes after the last literal (here a description trailer) change nothing.
    Bytes withTrailer = first;
    const std::string trailer =
        "abc\x03\x00"
        "DesCriptIonTexT ";
    withTrailer.insert(withTrailer.end(), trailer.begin(), trailer.end());
    Bytes out2;
    ASSERT_EQ(DecodePayload(withTrailer, out2), PayloadStatus::Ok);
    EXPECT_EQ(out2, (Bytes{0x78, 0x79, 0x7A, 0x41, 0x41, 0x41, 0x41, 0x70, 0x71, 0x72}));
}

TEST(DecodePayload, LongStretchSplitIntoMaximalRuns) {
    const Bytes p = MakePayload(2048, {{0, 1023, 0xE5}, {1023, 1023, 0xE5}, {2046, 2, 0xE5}}, {});
    Bytes out;
    ASSERT_EQ(DecodePayload(p, out), PayloadStatus::Ok);
    EXPECT_EQ(out, Bytes(2048, 0xE5));
}

TEST(DecodePayload, ZeroLengthRunOnlyMovesTheLiteralCopying) {
    const Bytes literals = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes out;
    ASSERT_EQ(DecodePayload(MakePayload(8, {{5, 0, 0x99}}, literals), out), PayloadStatus::Ok);
    EXPECT_EQ(out, literals);
}

TEST(DecodePayload, RunStartingBeforeThePositionBeginsAtThePosition) {
    // The second run claims offset 1, but the first run already reached offset 4.
    Bytes out;
    ASSERT_EQ(DecodePayload(MakePayload(7, {{0, 4, 0xAA}, {1, 2, 0xBB}}, {0x01}), out),
              PayloadStatus::Ok);
    EXPECT_EQ(out, (Bytes{0xAA, 0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0x01}));
}

TEST(DecodePayload, NoRunsMeansTheLiteralsFollowTheHead) {
    Bytes out;
    ASSERT_EQ(DecodePayload(MakePayload(3, {}, {9, 8, 7, 6}), out), PayloadStatus::Ok);
    EXPECT_EQ(out, (Bytes{9, 8, 7}));
    EXPECT_EQ(DecodePayload(MakePayload(5, {}, {9, 8, 7, 6}), out), PayloadStatus::Malformed);
    EXPECT_TRUE(out.empty());
}

struct MalformedCase {
    const char* label;
    Bytes payload;
    PayloadStatus expected;
};
// Test names show the case's name, not the bytes of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

class DecodePayloadMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(DecodePayloadMalformed, IsRefusedWithoutOutput) {
    Bytes out = {1, 2, 3};
    EXPECT_EQ(DecodePayload(GetParam().payload, out), GetParam().expected);
    EXPECT_TRUE(out.empty());
}

Bytes Raw(std::uint32_t d, std::uint32_t n, std::size_t extra) {
    Bytes b;
    PutLe32(b, d);
    PutLe32(b, n);
    b.resize(b.size() + extra, 0);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodePayloadMalformed,
    ::testing::Values(
        MalformedCase{"emptyInput", {}, PayloadStatus::Malformed},
        MalformedCase{"sevenBytes", Bytes(7, 0), PayloadStatus::Malformed},
        MalformedCase{"negativeD", Raw(0x80000000u, 0, 64), PayloadStatus::Malformed},
        MalformedCase{"negativeN", Raw(4, 0xFFFFFFFFu, 64), PayloadStatus::Malformed},
        MalformedCase{"hugeD", Raw(kMaxDecodedLength + 1, 0, 64), PayloadStatus::TooLarge},
        // n = 3 needs 8 + 15 bytes of table, only 20 are there.
        MalformedCase{"runTableBeyondInput", Raw(4, 3, 12), PayloadStatus::Malformed},
        MalformedCase{"literalsRunOut", MakePayload(10, {{3, 2, 0x41}}, {1, 2, 3, 4}),
                      PayloadStatus::Malformed},
        MalformedCase{"literalsRunOutBeforeRun", MakePayload(10, {{6, 4, 0x41}}, {1, 2}),
                      PayloadStatus::Malformed},
        MalformedCase{"runPastD", MakePayload(4, {{2, 3, 0x41}}, {1, 2}), PayloadStatus::Malformed},
        MalformedCase{"runStartBeyondD",
                      MakePayload(4, {{9, 0, 0x41}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
                      PayloadStatus::Malformed},
        // Claims 32 MiB but could produce at most 1023 + 1 bytes: refused before allocating.
        MalformedCase{"shortPayloadClaimingLargeD",
                      MakePayload(kMaxDecodedLength, {{0, 1023, 0}}, {1}),
                      PayloadStatus::Malformed}),
    [](const auto& info) { return std::string(info.param.label); });

// Data shaped like disk sectors: stretches of one value of varied length, random bytes between.
Bytes SectorLikeData(std::mt19937& rng, std::size_t size) {
    Bytes data;
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 3), len(1, 3000);
    while (data.size() < size) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(len(rng)), size - data.size());
        if (kind(rng) == 0) {
            for (std::size_t i = 0; i < n; ++i)
                data.push_back(static_cast<std::uint8_t>(byte(rng)));
        } else {
            data.insert(data.end(), n, static_cast<std::uint8_t>(byte(rng)));
        }
    }
    return data;
}

TEST(EncodePayload, RoundTripsThroughTheDecoder) {
    const std::uint32_t seed = 20240611u;
    std::mt19937 rng(seed);
    const std::vector<std::size_t> sizes = {0, 1, 7, 8, 9, 1023, 1024, 2048, 368640, 1474560};
    for (const std::size_t size : sizes) {
        const Bytes data = SectorLikeData(rng, size);
        const Bytes encoded = EncodePayload(data);
        Bytes decoded;
        ASSERT_EQ(DecodePayload(encoded, decoded), PayloadStatus::Ok)
            << "seed " << seed << ", size " << size;
        ASSERT_EQ(decoded, data) << "seed " << seed << ", size " << size;
    }
    // Uniform data shrinks to a head and a table: 1,474,560 equal bytes in 1442 runs.
    const Bytes blank(1474560, 0xF6);
    EXPECT_EQ(EncodePayload(blank).size(), 8u + 1442u * 5u);
}

TEST(EncodePayload, ShortStretchesStayLiteral) {
    const Bytes data = {1, 1, 1, 1, 1, 1, 1, 2};  // seven equal bytes: below the run threshold
    const Bytes encoded = EncodePayload(data);
    EXPECT_EQ(encoded.size(), 8u + data.size());
    EXPECT_EQ(encoded[4], 0);  // no runs
}

// The encoding defined byte by byte: every maximal stretch of at least kMinEncodedRun equal
// bytes, cut into runs of at most 1023 while they start below 2^22; all else literal.
Bytes ReferenceEncoding(const Bytes& data) {
    std::vector<RunSpec> runs;
    Bytes literals;
    for (std::size_t i = 0; i < data.size();) {
        std::size_t j = i + 1;
        while (j < data.size() && data[j] == data[i]) ++j;
        std::size_t pos = i;
        while (j - i >= kMinEncodedRun && pos < j && pos < kRunStartLimit) {
            const std::size_t length = std::min<std::size_t>(j - pos, kMaxRunLength);
            runs.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length),
                            data[i]});
            pos += length;
        }
        literals.insert(literals.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                        data.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    return MakePayload(static_cast<std::uint32_t>(data.size()), runs, literals);
}

// The encoder looks at one byte in eight between runs; every way a stretch can lie against
// those probes must still give exactly the byte-by-byte encoding.
TEST(EncodePayload, FindsExactlyTheRunsOfAByteByByteScan) {
    struct Case {
        const char* name;
        Bytes data;
    };
    auto stretch = [](std::size_t before, std::size_t length, std::size_t after) {
        Bytes b;
        for (std::size_t i = 0; i < before; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
        b.insert(b.end(), length, 0xAA);
        for (std::size_t i = 0; i < after; ++i) b.push_back(static_cast<std::uint8_t>(i + 101));
        return b;
    };
    std::vector<Case> cases;
    for (std::size_t before = 0; before < 17; ++before) {
        for (const std::size_t length : {7u, 8u, 9u, 15u, 16u, 17u, 1023u, 1024u, 2047u}) {
            cases.push_back({"oneStretch", stretch(before, length, 3)});
        }
    }
    cases.push_back({"stretchAtTheEnd", stretch(5, 8, 0)});
    cases.push_back({"sevenAtTheEnd", stretch(5, 7, 0)});
    cases.push_back({"twoValuesBackToBack", [] {
                         Bytes b(9, 1);
                         b.insert(b.end(), 9, 2);
                         b.insert(b.end(), 7, 3);
                         b.insert(b.end(), 8, 4);
                         return b;
                     }()});
    // A stretch that starts just below 2^22: runs up to the limit, literals after it.
    cases.push_back({"acrossRunStartLimit", [] {
                         Bytes b(kRunStartLimit - 700);
                         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i % 251);
                         b.insert(b.end(), 2100, 0x00);
                         b.push_back(9);
                         b.insert(b.end(), 40, 0x11);  // wholly past the limit: literal
                         return b;
                     }()});
    const std::uint32_t seed = 77;
    std::mt19937 rng(seed);
    cases.push_back({"sectorLike", SectorLikeData(rng, 368640)});

    for (const Case& c : cases) {
        ASSERT_EQ(EncodePayload(c.data), ReferenceEncoding(c.data))
            << c.name << ", " << c.data.size() << " bytes (seed " << seed << ")";
    }
}

// D = 0 gives an output with no memory at all: a zero-length run must not write into it.
TEST(DecodePayload, NothingToDecodeGivesNothingEvenWithAZeroLengthRun) {
    for (const Bytes& payload : {MakePayload(0, {}, {}), MakePayload(0, {{0, 0, 7}}, {})}) {
        Bytes out = {1, 2, 3};
        std::size_t consumed = 99;
        ASSERT_EQ(DecodePayload(payload, out, &consumed), PayloadStatus::Ok);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(consumed, payload.size());
    }
}

TEST(DecodePayload, ReusesABufferTheCallerKeeps) {
    const Bytes big(5000, 7);
    Bytes small = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    small.insert(small.end(), 20, 0);
    Bytes out;
    ASSERT_EQ(DecodePayload(EncodePayload(big), out), PayloadStatus::Ok);
    const auto* memory = out.data();
    // A shorter result in the same buffer: exactly its bytes, nothing of the longer one.
    ASSERT_EQ(DecodePayload(EncodePayload(small), out), PayloadStatus::Ok);
    EXPECT_EQ(out, small);
    EXPECT_EQ(out.data(), memory) << "the kept buffer was given up";
    // The same length again over the old contents.
    Bytes other = small;
    std::reverse(other.begin(), other.end());
    ASSERT_EQ(DecodePayload(EncodePayload(other), out), PayloadStatus::Ok);
    EXPECT_EQ(out, other);
    // A payload that fails part way leaves nothing of what was decoded.
    const Bytes cutShort = MakePayload(40, {{0, 8, 5}}, Bytes(10, 1));
    EXPECT_EQ(DecodePayload(cutShort, out), PayloadStatus::Malformed);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace pelidor
