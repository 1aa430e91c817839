/*
 * Converts between image files and disks with the parsing, checking and payload functions of
 * src/image. Read and ReadBytes differ only in how they fill an ImageFileContents; both then pass
 * it with its status to FromContents, so a file and a block of memory go through the same checks.
 * Encode settles its two refusals first, then adds header, payload and trailer to the output in
 * the order they have in the file.
 */
#include "formats/pld/PldFormat.h"

#include "image/Description.h"
#include "image/ImageFile.h"
#include "image/ImageHeader.h"
#include "image/Payload.h"

#include <array>

namespace pelidor::formats {
namespace {

// The disk of an image file read into `contents` with `status`; messages name it `name`.
ReadResult FromContents(ImageReadStatus status, const ImageFileContents& contents,
                        const std::string& name) {
    // Each stage that fails adds its messages and returns with no disk, so a caller tells success
    // by result.disk.
    ReadResult result;
    // The contents are looked at only after this test, as a failed read may have left them partly
    // filled.
    if (status != ImageReadStatus::Ok) {
        result.messages.push_back(SayImageRead(status, name));
        return result;
    }
    std::vector<std::uint8_t> sectors;
    // One call both judges the image and fills sectors with its data, which are moved into the
    // disk below.
    const ImageCheck check = CheckImage(contents, &sectors);
    if (!check.Valid()) {
        result.messages.push_back(SaySectorStatus(check.Status));
        result.messages.push_back(name + ": " + check.Reason + ".");
        return result;
    }
    // CheckImage has found the code to be that of a known medium and the sectors its own.
    const MediaEntry* medium = MediaByCode(contents.Header.MediaCode);
    result.disk = DiskImage::FromSectors(*medium, std::move(sectors));
    if (!result.disk) {
        result.messages.push_back(Say(MessageId::MemoryError));
        return result;
    }
    // A trailer with empty text still sets a description, an empty one; without a trailer the disk
    // keeps none.
    if (check.Trailer) {
        result.disk->SetDescription(
            DescriptionText(contents.Rest, contents.FileSize, *check.Trailer));
    }
    return result;
}

class Pld final : public ImageFormat {
  public:
    std::string_view Name() const override { return "pld"; }
    std::string_view Kind() const override { return "an image file"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string ProbeRule() const override {
        return "begins with a header naming a " + MediaSizeNamesText() + " medium";
    }
    bool HoldsDescription() const override { return true; }
    bool Compresses() const override { return true; }

    // The file size is ignored, so a file cut short is still recognised by its header.
    ProbeMatch Probe(std::span<const std::uint8_t> head, std::uint64_t) const override {
        const auto header = ParseHeader(head);
        return header && MediaNameIsKnown(header->MediaNameText()) ? ProbeMatch::Signature
                                                                   : ProbeMatch::None;
    }

    ReadResult Read(const std::filesystem::path& path) const override {
        ImageFileContents contents;
        ImageFileReader reader;
        ImageReadStatus status = reader.Open(path, contents);
        // The rest is read only after a successful Open, so the status passed on is that of the
        // first step to fail.
        if (status == ImageReadStatus::Ok) {
            status = reader.ReadRest(contents);
        }
        return FromContents(status, contents, path.string());
    }

    ReadResult ReadBytes(std::span<const std::uint8_t> bytes,
                         const std::string& name) const override {
        ImageFileContents contents;
        const ImageReadStatus status = ParseImageBytes(bytes, contents);
        return FromContents(status, contents, name);
    }

    bool Encode(const DiskImage& disk, const WriteOptions& options, EncodedImage& out,
                std::string& why) const override {
        // The header is built from the medium, so a disk that matches none cannot be written.
        const MediaEntry* medium = disk.Medium();
        if (medium == nullptr) {
            why = "An image file holds only a disk of a " + MediaSizeNamesText() + " medium.";
            return false;
        }
        // A null result means the text is too long, not that there is none. The trailer is made
        // before anything is added, so this refusal leaves out untouched.
        auto trailer = MakeDescriptionTrailer(disk.Description().value_or(std::string()));
        if (!trailer) {
            why = kDescriptionTooLongMessage;
            return false;
        }
        TImageHeader header = HeaderForMedia(*medium);
        // Must agree with the payload chosen below, since the header is what tells a reader which
        // form follows.
        header.CompressedFlag = options.compress ? 1 : 0;
        const auto headerBytes = SerializeHeader(header);
        out.AddOwned({headerBytes.begin(), headerBytes.end()});
        if (options.compress) {
            out.AddOwned(EncodePayload(disk.Bytes()));
        } else {
            out.Add(disk.Bytes());
        }
        out.AddOwned(std::move(*trailer));
        return true;
    }

  private:
    static constexpr std::array<std::string_view, 1> kExtensions{".pld"};
};

}  // namespace

const ImageFormat& PldFormat() {
    static const Pld format;
    return format;
}

}  // namespace pelidor::formats
