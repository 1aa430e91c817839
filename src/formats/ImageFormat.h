// An image format: a reader and a writer of the disk model (DiskImage.h) for one kind of file,
// and a probe that tells the kind by content. Registry.h lists the formats and picks one for a
// file; each format lives in a folder of its own (pld/, raw/).
//
// What every format promises:
// - Probe looks only at the bytes and the size it is given, never at a name, and never fails:
//   a file it does not know is ProbeMatch::None.
// - Read and ReadBytes give a disk or the messages the user is told, never both. They read no
//   byte outside the file and allocate nothing a size field asks for before checking it. A
//   message the program's table has (core/Message.h: the image reader's OpenError, ReadError,
//   NotAnImage, MemoryError) is said with its id, so that the window translates it; a
//   format's own words are an untyped message.
// - Write replaces the file whole through the safe replacement (image/FileReplace): a failed
//   write leaves an existing file as it was and no temporary file behind.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Message.h"
#include "formats/DiskImage.h"

namespace pelidor::formats {

// How many bytes from a file's start a probe is given (fewer when the file is shorter).
inline constexpr std::size_t kProbeBytes = 512;

// How sure a probe is; a stronger match wins over a weaker one.
enum class ProbeMatch {
    None,       // not this format
    Size,       // the file's size is one this format has, and nothing more says so
    Signature,  // the first bytes carry this format's own mark
};

struct ReadResult {
    std::optional<DiskImage> disk;  // the disk, or nullopt
    std::vector<Message> messages;  // when disk is nullopt: what the user is told, in order
};

struct WriteOptions {
    bool compress = false;  // for a format that Compresses(): its compressed encoding
    // The written file's name without folder and extension, for a format that names what it
    // holds (a zip's member); Write fills it from the path when it is empty.
    std::string stem = {};
};

struct WriteResult {
    bool ok = true;
    std::string message;  // when not ok: the whole message for the user, naming the path
};

// A file's bytes as a writer encodes them: `parts`, written one after the other, point into
// `owned` or into the disk that was encoded (which must outlive them).
struct EncodedImage {
    std::deque<std::vector<std::uint8_t>> owned;  // a deque: adding never moves an element
    std::vector<std::span<const std::uint8_t>> parts;

    void Add(std::span<const std::uint8_t> bytes) { parts.push_back(bytes); }
    void AddOwned(std::vector<std::uint8_t> bytes) {
        parts.push_back(owned.emplace_back(std::move(bytes)));
    }
};

class ImageFormat {
  public:
    virtual ~ImageFormat() = default;

    // A short name for tests and messages to developers: "pld", "raw".
    virtual std::string_view Name() const = 0;
    // How a message names the format's files among others: "an image file", "bare sectors".
    virtual std::string_view Kind() const = 0;
    // The extensions a file of the format is written with, lower case, dot first.
    virtual std::span<const std::string_view> Extensions() const = 0;
    // What Probe looks for, worded to follow Kind() in a message: "begins with a header
    // naming ...", "are exactly ... bytes long".
    virtual std::string ProbeRule() const = 0;
    // Whether a written file keeps the description / has a compressed encoding.
    virtual bool HoldsDescription() const = 0;
    virtual bool Compresses() const = 0;
    // Whether the program writes the format at all; a read-only format's Encode refuses every
    // disk, saying so.
    virtual bool Writes() const { return true; }

    // `head` is the file's first min(fileSize, kProbeBytes) bytes.
    virtual ProbeMatch Probe(std::span<const std::uint8_t> head, std::uint64_t fileSize) const = 0;
    // The disk in the file at `path`; messages name the path as given.
    virtual ReadResult Read(const std::filesystem::path& path) const = 0;
    // The disk in `bytes`, a whole file already in memory; messages name it `name`.
    virtual ReadResult ReadBytes(std::span<const std::uint8_t> bytes,
                                 const std::string& name) const = 0;
    // The file's bytes for `disk`; false, with why not in a sentence, when the format cannot
    // hold this disk.
    virtual bool Encode(const DiskImage& disk, const WriteOptions& options, EncodedImage& out,
                        std::string& why) const = 0;

    // Encodes `disk` and writes it to `path`: the lock on `path` taken (ReplaceLock, which
    // also runs WhyNotWritable), then the whole file replaced. The caller has asked before
    // replacing an existing file. Messages: "PATH was not written: WHY" (a sentence) when the
    // disk cannot be encoded or `path` locked, "PATH was not written (ERROR); an existing PATH
    // was not changed." when writing failed.
    WriteResult Write(const DiskImage& disk, const std::filesystem::path& path,
                      const WriteOptions& options) const;
};

// The whole file at `path` for a format that reads every byte before it decodes any: opened as
// every image reader opens it (never a folder, FIFO or device). nullopt, with the user's
// message in `message`: SayImageRead's for a file that cannot be opened or read, "PATH is
// larger than any KIND file can be (N bytes)." (untyped) for one of more than `limit` bytes
// (nothing is allocated for it), MemoryError when the memory cannot be had.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                       std::uint64_t limit,
                                                       std::string_view kind,
                                                       Message& message);

}  // namespace pelidor::formats
