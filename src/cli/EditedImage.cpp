#include "cli/EditedImage.h"

#include "cli/Cli.h"
#include "fat/SectorSource.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "image/ImageHeader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace pelidor::cli {

namespace {

namespace fs = std::filesystem;

bool NamesADriveToEdit(const std::string& image) {
    if (image == "A:" || image == "a:" || image == "B:" || image == "b:") {
        return true;
    }
    std::error_code ec;
    return fs::is_block_file(fs::status(image, ec));
}

// The format that reads the file (its content first, then its name), and whether an image
// file's payload is compressed.
const formats::ImageFormat* FormatOfImage(const std::string& path, bool& compressed) {
    std::vector<std::uint8_t> head(formats::kProbeBytes);
    std::ifstream in(fs::path(path), std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    const formats::ImageFormat* format = formats::ProbeFormat(head, ec ? 0 : size);
    if (format == nullptr) {
        format = formats::FormatForPath(path);
    }
    if (format == nullptr) {
        format = &formats::PldFormat();
    }
    compressed = false;
    if (format == &formats::PldFormat()) {
        if (const auto header = ParseHeader(head)) {
            compressed = header->CompressedFlag != 0;
        }
    }
    return format;
}

}  // namespace

std::unique_ptr<EditedImage> EditedImage::Open(const std::string& path, bool change) {
    if (NamesADriveToEdit(path)) {
        PrintMessage(path +
                     " is a drive: its files are changed in an image. Save the disk "
                     "to an image, change the image, then restore it to the disk.");
        return nullptr;
    }
    auto e = std::unique_ptr<EditedImage>(new EditedImage);
    e->path_ = path;
    if (change) {
        if (const std::string why = e->lock_.Acquire(path); !why.empty()) {
            PrintMessage(path + " was not changed: " + why);
            return nullptr;
        }
    }
    formats::ReadResult read = formats::ReadImageFile(path, &formats::PldFormat());
    if (!read.disk) {
        for (const std::string& message : read.messages) {
            PrintMessage(message);
        }
        return nullptr;
    }
    e->format_ = FormatOfImage(path, e->compressed_);
    if (!read.disk->AllGood()) {
        PrintMessage(path +
                     " holds sectors marked unreadable, which a changed image could "
                     "not keep; it was not changed.");
        return nullptr;
    }
    std::string why;
    const auto bytes = read.disk->Bytes();
    e->writer_ = fat::FatWriter::Open({bytes.begin(), bytes.end()}, &why);
    if (!e->writer_) {
        PrintMessage(path + " was not changed: " + why + ".");
        return nullptr;
    }
    e->disk_ = std::move(read.disk);
    return e;
}

int EditedImage::Refuse(const std::string& why) const {
    PrintMessage(why);
    PrintMessage(path_ + " was not changed.");
    return kExitFailed;
}

int EditedImage::Save() {
    return SaveSectors(writer_->Bytes());
}

int EditedImage::SaveSectors(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != disk_->Bytes().size()) {
        return Refuse(path_ + " cannot hold a disk of another size.");
    }
    std::copy(bytes.begin(), bytes.end(), disk_->Bytes().begin());
    formats::EncodedImage encoded;
    std::string why;
    if (!format_->Encode(*disk_, formats::WriteOptions{compressed_}, encoded, why)) {
        return Refuse(path_ + " cannot hold the changed disk: " + why);
    }
    const ReplaceResult r = ReplaceFileContents(lock_, encoded.parts);
    if (!r.Ok) {
        PrintMessage(path_ + " was not written (" + r.Error + "); " + path_ +
                     " was not changed.");
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace pelidor::cli
