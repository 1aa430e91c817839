/*
 * Turns a Teledisk file held in memory into a disk image. ReadBytes checks the header, then draws
 * the comment, the track headers and the sectors one after another from a single Body, which gives
 * plain and compressed files the same face. Taking bytes moves that shared position on, so the
 * parts must be asked for in file order and nothing can be read twice. Sectors gather in one flat
 * list that AssembleTrackSectors makes a disk of at the end; a failure on the way returns one
 * message and no disk.
 */
#include "formats/td0/Td0Format.h"

#include "formats/TrackSectors.h"
#include "formats/td0/Lzhuf.h"
#include "image/ImageFile.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

namespace pelidor::formats {
namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kCommentHeaderBytes = 10;
constexpr std::uint8_t kEndOfTracks = 0xFF;
constexpr std::uint8_t kFlagDataError = 0x02;
constexpr std::uint8_t kFlagDeleted = 0x04;
// A mask of two flags: either bit alone means that no data block follows the sector's ID.
constexpr std::uint8_t kFlagsNoData = 0x30;
constexpr std::uint8_t kStepComment = 0x80;
constexpr std::uint8_t kRateFm = 0x80;
// The first version whose advanced compression is lzhuf; before it, LZW.
constexpr std::uint8_t kFirstLzhufVersion = 20;

// The most bytes a Teledisk file holds, decoded: every sector of the largest medium raw, with
// its headers, and the longest comment.
std::uint64_t DecodedLimit() {
    // The bound follows the table of media, so a larger medium added there raises it by itself.
    std::uint64_t largest = 0;
    for (const MediaEntry& m : KnownMedia()) {
        largest = std::max<std::uint64_t>(largest, m.Bytes());
    }
    // A largest medium of 1,474,560 bytes would give 2 * 1,474,560 + 262,144 = 3,211,264. The
    // comment's length field has 16 bits, so its text takes at most 65,535 of the added 256 KiB.
    return 2 * largest + 256 * 1024;
}

// The low byte comes first: 0x34 0x12 gives 0x1234. The caller must have made sure of two bytes;
// further ones are ignored, which lets callers pass a longer span that starts at the field.
std::uint16_t Le16(std::span<const std::uint8_t> b) {
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// The bytes after the header, plain or decoded as they are asked for.
class Body {
  public:
    // Both the span and the decoder refer to the caller's bytes, which must outlive the Body. The
    // decoder is set up for a plain file too, but Take leaves it alone then.
    Body(std::span<const std::uint8_t> plain, bool compressed, std::size_t limit)
        : plain_(plain), compressed_(compressed), limit_(limit), decoder_(plain, limit) {}
    // The next `n` bytes in `out`; false when the file ends first (or a compressed file
    // passes its bound: `overLimit` then).
    bool Take(std::size_t n, std::vector<std::uint8_t>& out) {
        // After a failure `out` is empty for a plain file but may hold the first bytes for a
        // compressed one, and those are gone from the stream. A caller must give up then, not try
        // again with a smaller `n`.
        out.clear();
        if (!compressed_) {
            // at_ moves only after this test has passed, so it never exceeds the size and the
            // subtraction cannot wrap.
            if (n > plain_.size() - at_ || at_ + n > limit_) {
                // The bound is blamed only when the bytes are there. With 10 bytes left and 20
                // asked for, the file counts as cut short, whatever the bound.
                overLimit_ = at_ + n > limit_ && n <= plain_.size() - at_;
                return false;
            }
            out.assign(plain_.begin() + static_cast<std::ptrdiff_t>(at_),
                       plain_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
            at_ += n;
            return true;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t byte = 0;
            const auto r = decoder_.Next(byte);
            if (r != lzhuf::Decoder::Result::Byte) {
                // End leaves this false, which makes the caller report a file that ends too early.
                overLimit_ = r == lzhuf::Decoder::Result::Limit;
                return false;
            }
            out.push_back(byte);
        }
        return true;
    }
    // Has a meaning only straight after a Take that returned false.
    bool OverLimit() const { return overLimit_; }

  private:
    std::span<const std::uint8_t> plain_;
    std::size_t at_ = 0;
    bool compressed_ = false;
    std::size_t limit_ = 0;
    bool overLimit_ = false;
    lzhuf::Decoder decoder_;
};

// One sector's data block decoded into exactly `size` bytes; false when it does not decode to
// exactly that.
bool DecodeSectorData(std::span<const std::uint8_t> block, std::size_t size,
                      std::vector<std::uint8_t>& out) {
    // The first byte of `block` picks the encoding and the rest is its data. All three encodings
    // must fill `size` exactly and leave no byte of the block over, so a damaged length shows up
    // here.
    out.clear();
    if (block.empty()) {
        return false;
    }
    const std::uint8_t encoding = block[0];
    const auto data = block.subspan(1);
    switch (encoding) {
        case 0:
            if (data.size() != size) {
                return false;
            }
            out.assign(data.begin(), data.end());
            return true;
        case 1: {
            // Two bytes of repeat count, then the two bytes to repeat. For a 512-byte sector the
            // count must be 256, stored as 0x00 0x01.
            if (data.size() != 4 || std::size_t{Le16(data)} * 2 != size) {
                return false;
            }
            out.resize(size);
            for (std::size_t i = 0; i < size; ++i) {
                // Even offsets take data[2], odd ones data[3].
                out[i] = data[2 + i % 2];
            }
            return true;
        }
        case 2: {
            std::size_t at = 0;
            // A run moves `at` on by two bytes or more, even with a count of zero, so the loop
            // ends at the latest when the data runs out.
            while (out.size() < size) {
                if (data.size() - at < 2) {
                    return false;
                }
                const std::uint8_t type = data[at];
                const std::uint8_t count = data[at + 1];
                at += 2;
                // Type 0 is followed by `count` bytes to copy as they are. Both sides are checked
                // before the copy: the bytes must be there, and they must fit in the sector.
                if (type == 0) {
                    if (data.size() - at < count || out.size() + count > size) {
                        return false;
                    }
                    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                               data.begin() + static_cast<std::ptrdiff_t>(at + count));
                    at += count;
                } else {
                    // Other types give the pattern's length as a power of two: type 1 and count 3
                    // with the bytes A B yield ABABAB. The shift is held to 12 because a shift by
                    // the raw byte, up to 255, would be undefined; larger types are refused just
                    // below.
                    const std::size_t pattern = std::size_t{1} << std::min<int>(type, 12);
                    if (type > 12 || data.size() - at < pattern ||
                        out.size() + pattern * count > size) {
                        return false;
                    }
                    for (std::size_t r = 0; r < count; ++r) {
                        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                                   data.begin() + static_cast<std::ptrdiff_t>(at + pattern));
                    }
                    // The pattern is stored once however often it is repeated, so `at` passes it
                    // once, after the loop.
                    at += pattern;
                }
            }
            // The sector is full here; bytes left over mean that the block was not what its length
            // said.
            return at == data.size();
        }
        default:
            return false;
    }
}

// Names a place for the messages. Callers pass the track header's cylinder and head, not those in
// a sector's ID, which may differ.
std::string Where(std::uint32_t cylinder, std::uint32_t head) {
    return "cylinder " + std::to_string(cylinder) + ", head " + std::to_string(head);
}

// Has no data members of its own, so reading one file leaves nothing behind for the next.
class Td0 final : public ImageFormat {
  public:
    std::string_view Name() const override { return "td0"; }
    std::string_view Kind() const override { return "a Teledisk file"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string ProbeRule() const override {
        return "begins with \"TD\" or \"td\" and a header whose CRC matches";
    }
    bool HoldsDescription() const override { return true; }
    bool Compresses() const override { return false; }
    bool Writes() const override { return false; }

    ProbeMatch Probe(std::span<const std::uint8_t> head, std::uint64_t) const override {
        // The fixed offsets below, up to byte 11, need the whole header.
        if (head.size() < kHeaderBytes) {
            return ProbeMatch::None;
        }
        // Both letters must have the same case; "Td" is not a mark.
        const bool mark = (head[0] == 'T' && head[1] == 'D') || (head[0] == 't' && head[1] == 'd');
        // The CRC covers bytes 0 to 9 and is stored in bytes 10 and 11. Two letters alone would
        // also match ordinary text that happens to begin with them.
        return mark && Td0Crc(head.first(10)) == Le16(head.subspan(10)) ? ProbeMatch::Signature
                                                                        : ProbeMatch::None;
    }

    ReadResult Read(const std::filesystem::path& path) const override {
        Message message;
        // The bound on the decoded bytes serves here as the bound on the file's own size.
        const auto bytes = ReadWholeFile(path, DecodedLimit(), Kind(), message);
        if (!bytes) {
            return {std::nullopt, {message}};
        }
        return ReadBytes(*bytes, path.string());
    }

    ReadResult ReadBytes(std::span<const std::uint8_t> bytes,
                         const std::string& name) const override {
        auto fail = [](Message message) { return ReadResult{std::nullopt, {std::move(message)}}; };
        // A match proves that the 12 header bytes exist, which the indexing below relies on. The
        // min is needed because first() must not be asked for more than the span has.
        if (Probe(bytes.first(std::min(bytes.size(), kProbeBytes)), bytes.size()) ==
            ProbeMatch::None) {
            return fail(name +
                        " is not a Teledisk file: it does not begin with \"TD\" or \"td\" "
                        "and a header whose CRC matches.");
        }
        // One letter is enough, since Probe let through no mixed case.
        const bool compressed = bytes[0] == 't';
        const std::uint8_t sequence = bytes[2];
        const std::uint8_t version = bytes[4];
        const std::uint8_t rate = bytes[5];
        const std::uint8_t stepping = bytes[7];
        // The version matters for compressed files alone: 19 is refused and 20 is read, while a
        // plain file passes with any version.
        if (compressed && version < kFirstLzhufVersion) {
            return fail(name +
                        " is compressed with the LZW of Teledisk 1.x, which this program "
                        "does not read; expand it with Teledisk first.");
        }
        if (sequence != 0) {
            // The sequence number counts from 0, so the message adds one: 1 is shown as part 2.
            return fail(name + " is part " + std::to_string(sequence + 1) +
                        " of a Teledisk set of several files, which this program does not "
                        "read.");
        }
        if ((rate & kRateFm) != 0) {
            return fail(name + " holds an FM disk, which no PC floppy is.");
        }
        // The header itself is never compressed, so decoding starts right behind it.
        Body body(bytes.subspan(kHeaderBytes), compressed,
                  static_cast<std::size_t>(DecodedLimit()));
        const std::string cut = name + ": the Teledisk file ends inside ";
        // Picks its message by what the last Take left in `body`, so it must be called before
        // another Take.
        auto cutOrLimit = [&](const std::string& what) {
            return fail(body.OverLimit() ? name +
                                               " decodes to more than any floppy's Teledisk "
                                               "file holds."
                                         : cut + what + ".");
        };

        std::optional<std::string> description;
        std::vector<std::uint8_t> chunk;
        if ((stepping & kStepComment) != 0) {
            if (!body.Take(kCommentHeaderBytes, chunk)) {
                return cutOrLimit("the comment");
            }
            // The CRC leads the comment header and covers what comes after it: the other eight
            // header bytes, then the text. Those eight are copied out because the next Take
            // overwrites `chunk`.
            const std::uint16_t crc = Le16(chunk);
            const std::vector<std::uint8_t> header(chunk.begin() + 2, chunk.end());
            // The length is worked out as an argument, before Take clears the vector it comes
            // from.
            if (!body.Take(Le16(std::span(chunk).subspan(2)), chunk)) {
                return cutOrLimit("the comment");
            }
            // The inner call's result is the start value of the outer one, which gives the CRC of
            // header and text as one run.
            if (Td0Crc(chunk, Td0Crc(header)) != crc) {
                return fail(name +
                            ": the CRC of the Teledisk comment does not match: the file "
                            "is damaged.");
            }
            description = CommentText(chunk);
        }

        std::vector<TrackSector> sectors;
        for (;;) {
            // The count is taken alone because the end mark has no further header bytes behind it;
            // asking for four at once would fail at the end of a good file. A file that stops
            // without the mark is reported as cut.
            if (!body.Take(1, chunk)) {
                return cutOrLimit("a track header");
            }
            const std::uint8_t count = chunk[0];
            if (count == kEndOfTracks) {
                break;
            }
            std::vector<std::uint8_t> rest;
            if (!body.Take(3, rest)) {
                return cutOrLimit("a track header");
            }
            const std::array<std::uint8_t, 3> track{count, rest[0], rest[1]};
            const std::uint32_t cylinder = rest[0];
            // The top bit is the FM flag, so it is masked off the head number.
            const std::uint32_t head = rest[1] & 0x7F;
            // Of the 16-bit CRC only the low byte is stored. It is checked before the FM flag is
            // believed, so that a damaged header is not reported as an FM track.
            if ((Td0Crc(track) & 0xFF) != rest[2]) {
                return fail(name + ": the CRC of the Teledisk track header of " +
                            Where(cylinder, head) + " does not match: the file is damaged.");
            }
            if ((rest[1] & 0x80) != 0) {
                return fail(name + ": the track of " + Where(cylinder, head) +
                            " is recorded in FM, which no PC floppy uses.");
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                std::vector<std::uint8_t> id;
                if (!body.Take(6, id)) {
                    return cutOrLimit("the track of " + Where(cylinder, head));
                }
                TrackSector s;
                s.cylinder = id[0];
                s.head = id[1];
                s.id = id[2];
                const std::uint8_t sizeCode = id[3];
                const std::uint8_t flags = id[4];
                // Code 2 gives 512 bytes and code 6 gives 8192. Higher codes get size 0 and count
                // as having no data, so no length or block is read for them.
                s.size = sizeCode <= 6 ? 128u << sizeCode : 0;
                const bool hasData = (flags & kFlagsNoData) == 0 && sizeCode <= 6;
                if (!hasData) {
                    s.status = SectorState::Unreadable;
                } else {
                    std::vector<std::uint8_t> length;
                    // The order matters: `length` must be filled before Le16 reads it, which the
                    // || sees to. The length counts the encoding byte, so a raw 512-byte sector
                    // has 513; a length of 0 gives an empty block, which DecodeSectorData refuses.
                    if (!body.Take(2, length) || !body.Take(Le16(length), chunk)) {
                        return cutOrLimit("the track of " + Where(cylinder, head));
                    }
                    try {
                        if (!DecodeSectorData(chunk, s.size, s.bytes)) {
                            return fail(name + ": the data of sector " + std::to_string(s.id) +
                                        " of " + Where(cylinder, head) +
                                        " does not decode to its size: the file is damaged.");
                        }
                    } catch (const std::bad_alloc&) {
                        return fail(Say(MessageId::MemoryError));
                    }
                    // Taken over the decoded bytes, not the block as stored. A mismatch does not
                    // stop the reading: the bytes are kept and the sector is marked.
                    const bool crcOk = (Td0Crc(s.bytes) & 0xFF) == id[5];
                    // An error outranks the deleted mark: flags 0x06 give DataError.
                    s.status = (flags & kFlagDataError) != 0 || !crcOk ? SectorState::DataError
                               : (flags & kFlagDeleted) != 0           ? SectorState::Deleted
                                                                       : SectorState::Good;
                }
                // Tested before the push, so a list of exactly the maximum passes. A sector
                // without data costs just six bytes of file, so the file's size alone would be a
                // loose bound.
                if (sectors.size() == kMaxTrackSectors) {
                    return fail(name + " lists more sectors than any disk holds.");
                }
                sectors.push_back(std::move(s));
            }
        }
        ReadResult result = AssembleTrackSectors(sectors, name);
        // Assembly can fail too, and then there is no disk to describe. Without a comment block
        // `description` is still nullopt.
        if (result.disk) {
            result.disk->SetDescription(description);
        }
        return result;
    }

    bool Encode(const DiskImage&, const WriteOptions&, EncodedImage&,
                std::string& why) const override {
        why =
            "Teledisk files are read, never written; write an ImageDisk file (.imd) to keep "
            "each sector's status.";
        return false;
    }

  private:
    // The comment's lines (zero bytes between them, maybe after the last) joined by CR LF;
    // nullopt for a comment of no text.
    static std::optional<std::string> CommentText(std::span<const std::uint8_t> text) {
        // Starts with one line so that text without any zero byte has somewhere to go. The bytes A
        // 0 0 B 0 become the lines "A", "", "B" and "", and in the end "A", a blank line and "B".
        std::vector<std::string> lines(1);
        for (const std::uint8_t b : text) {
            if (b == 0) {
                lines.emplace_back();
            } else {
                lines.back().push_back(static_cast<char>(b));
            }
        }
        // Drops empty lines at the end only; those at the start or between others are part of the
        // text.
        while (!lines.empty() && lines.back().empty()) {
            lines.pop_back();
        }
        if (lines.empty()) {
            return std::nullopt;
        }
        std::string joined = lines.front();
        for (std::size_t i = 1; i < lines.size(); ++i) {
            joined += "\r\n" + lines[i];
        }
        return joined;
    }

    static constexpr std::array<std::string_view, 1> kExtensions{".td0"};
};

}  // namespace

namespace {

// The CRC of one byte value in the top byte, shifted through all eight bits: a table lookup
// a byte instead of eight tests (every sector's data goes through it).
constexpr std::array<std::uint16_t, 256> kTd0CrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        auto crc = static_cast<std::uint16_t>(value << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // The top bit decides before it is shifted out, and the cast drops it. Value 1 starts
            // as 0x0100, reaches 0x8000 after seven shifts, and the eighth leaves 0xA097, which is
            // table[1].
            crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>(crc << 1 ^ 0xA097)
                                      : static_cast<std::uint16_t>(crc << 1);
        }
        table[value] = crc;
    }
    return table;
}();

}  // namespace

std::uint16_t Td0Crc(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (const std::uint8_t b : bytes) {
        // The top byte of the CRC, mixed with the new byte, picks the entry, while the low byte
        // moves up. An empty span returns `crc` unchanged.
        crc = static_cast<std::uint16_t>(crc << 8 ^ kTd0CrcTable[(crc >> 8 ^ b) & 0xFF]);
    }
    return crc;
}

const ImageFormat& Td0Format() {
    // Made on the first call and alive until the program ends, so callers may keep the reference.
    static const Td0 format;
    return format;
}

}  // namespace pelidor::formats
