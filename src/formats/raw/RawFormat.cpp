/*
 * Treats a file as nothing but a disk's sectors, with the size alone choosing the medium. Read
 * goes through the image file reader, which splits off the first bytes as a header, so it has to
 * join the two parts again; ReadBytes copies its input whole. Both end in FromSectors, which makes
 * the disk. Encode passes the sectors on and refuses nothing.
 */
#include "formats/raw/RawFormat.h"

#include "image/ImageFile.h"
#include "image/ImageHeader.h"

#include <array>
#include <new>

namespace pelidor::formats {
namespace {

std::string WrongSizeMessage(const std::string& name, std::uint64_t size) {
    return name + " is not a sector image of a " + MediaOptionNamesText() + " disk (" +
           std::to_string(size) + " bytes).";
}

class Raw final : public ImageFormat {
  public:
    std::string_view Name() const override { return "raw"; }
    std::string_view Kind() const override { return "bare sectors"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string ProbeRule() const override {
        const auto media = KnownMedia();
        std::string sizes;
        for (std::size_t i = 0; i < media.size(); ++i) {
            // The test for the first entry comes before that for the last, so a list of one gets
            // no separator. Three sizes A, B, C come out as "A, B or C".
            sizes += i == 0 ? "" : i + 1 == media.size() ? " or " : ", ";
            sizes += std::to_string(media[i].Bytes());
        }
        return "are exactly " + sizes + " bytes long";
    }
    bool HoldsDescription() const override { return false; }
    bool Compresses() const override { return false; }

    // Answers Size and not Signature, because the bytes themselves are not looked at.
    ProbeMatch Probe(std::span<const std::uint8_t>, std::uint64_t fileSize) const override {
        return MediaByByteSize(fileSize) != nullptr ? ProbeMatch::Size : ProbeMatch::None;
    }

    ReadResult Read(const std::filesystem::path& path) const override {
        const std::string name = path.string();
        ReadResult result;
        ImageFileContents contents;
        ImageFileReader reader;
        ImageReadStatus status = reader.Open(path, contents);
        // Only a failure to get at the file ends the read here. Any other status is the reader's
        // view of the bytes as an image file, which bare sectors need not satisfy, so the size
        // decides instead. This relies on Open having set FileSize in those cases too.
        if (status == ImageReadStatus::CannotOpen || status == ImageReadStatus::ReadError ||
            status == ImageReadStatus::NotAFile) {
            result.messages.push_back(SayImageRead(status, name));
            return result;
        }
        const MediaEntry* medium = MediaByByteSize(contents.FileSize);
        if (medium == nullptr) {
            result.messages.push_back(WrongSizeMessage(name, contents.FileSize));
            return result;
        }
        // Every medium is larger than a header, so the reader has opened the file and read its
        // first 22 bytes as one; they are sector bytes here and go back unchanged.
        status = reader.ReadRest(contents);
        if (status != ImageReadStatus::Ok) {
            result.messages.push_back(SayImageRead(status, name));
            return result;
        }
        // Turns the parsed header back into the bytes it came from. This needs SerializeHeader to
        // give back exactly what was parsed, whatever the values, or the start of the first sector
        // would change.
        const auto first = SerializeHeader(contents.Header);
        std::vector<std::uint8_t> sectors;
        try {
            // Reserving the full size lets both parts go in without a second allocation: for a
            // disk of 1474560 bytes, 22 from the header and 1474538 from the rest.
            sectors.reserve(medium->Bytes());
            sectors.assign(first.begin(), first.end());
            sectors.insert(sectors.end(), contents.Rest.begin(), contents.Rest.end());
        } catch (const std::bad_alloc&) {
            result.messages.push_back(Say(MessageId::MemoryError));
            return result;
        }
        return FromSectors(*medium, std::move(sectors));
    }

    ReadResult ReadBytes(std::span<const std::uint8_t> bytes,
                         const std::string& name) const override {
        const MediaEntry* medium = MediaByByteSize(bytes.size());
        if (medium == nullptr) {
            return {std::nullopt, {WrongSizeMessage(name, bytes.size())}};
        }
        std::vector<std::uint8_t> sectors;
        try {
            // The span is only borrowed, so the disk needs a copy it can own.
            sectors.assign(bytes.begin(), bytes.end());
        } catch (const std::bad_alloc&) {
            return {std::nullopt, {Say(MessageId::MemoryError)}};
        }
        return FromSectors(*medium, std::move(sectors));
    }

    bool Encode(const DiskImage& disk, const WriteOptions&, EncodedImage& out,
                std::string&) const override {
        out.Add(disk.Bytes());
        return true;
    }

  private:
    // Callers have matched the medium by size, so a missing disk is reported as lack of memory.
    static ReadResult FromSectors(const MediaEntry& medium, std::vector<std::uint8_t>&& sectors) {
        ReadResult result;
        result.disk = DiskImage::FromSectors(medium, std::move(sectors));
        if (!result.disk) {
            result.messages.push_back(Say(MessageId::MemoryError));
        }
        return result;
    }

    static constexpr std::array<std::string_view, 7> kExtensions{".img", ".ima", ".vfd", ".flp",
                                                                  ".dsk", ".bin", ".raw"};
};

}  // namespace

const ImageFormat& RawFormat() {
    static const Raw format;
    return format;
}

}  // namespace pelidor::formats
