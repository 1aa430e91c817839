/*
 * Edits the FAT file system inside a disk image and builds blank formatted images. ImageEdit::Open
 * decodes the image into sectors and puts a FatWriter over them; AddHostFiles and other edits work
 * on that writer in memory. The file on the host changes only when Save copies the writer's
 * sectors back into the decoded disk, encodes it in the format it was read from and replaces the
 * file under the lock taken by Open. Functions that return a string give an empty one on success
 * and otherwise the text to show.
 */
#include "engine/ImageEdit.h"

#include "fat/FatVolume.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "image/ImageHeader.h"
#include "drive/FatFormat.h"
#include "sys/Utf8Path.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace pelidor {

namespace {

namespace fs = std::filesystem;

// Also ends the recursion when a link inside a source folder leads back to a folder above it,
// since fs::status follows links.
constexpr int kMaxSourceDepth = fat::kMaxDepth;

bool NamesADriveToEdit(const std::string& image) {
    if (image == "A:" || image == "a:" || image == "B:" || image == "b:") {
        return true;
    }
    // A link to a block device counts as a drive too, because status follows it. A path that
    // cannot be examined is not a block file, so it goes on to the image reader, which reports the
    // problem.
    std::error_code ec;
    return fs::is_block_file(fs::status(sys::PathFromUtf8(image), ec));
}

// The format that reads the file (its content first, then its name), and whether an image
// file's payload is compressed.
const formats::ImageFormat* FormatOfImage(const fs::path& path, bool& compressed) {
    std::vector<std::uint8_t> head(formats::kProbeBytes);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than the probe size leaves only the bytes really read, and one that cannot be
    // opened leaves none, so no padding zeros reach the probe.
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
    // The flag is kept so that a save writes the payload the way it was found; for every other
    // format it stays false.
    if (format == &formats::PldFormat()) {
        if (const auto header = ParseHeader(head)) {
            compressed = header->CompressedFlag != 0;
        }
    }
    return format;
}

std::string Joined(const std::string& folder, const std::string& name) {
    // The root already ends in a slash: "/" and "A.TXT" give "/A.TXT", while "/DOCS" and "A.TXT"
    // give "/DOCS/A.TXT".
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

std::string HostName(const fs::path& source) {
    fs::path p = source;
    // A path typed with a trailing slash, such as "docs/", has an empty file name; its parent path
    // "docs" gives the name wanted.
    if (!p.has_filename()) {
        p = p.parent_path();
    }
    return sys::Utf8FromPath(p.filename());
}

// The modification time of `source` in seconds since 1970; now when it cannot be read.
std::int64_t ModifiedSeconds(const fs::path& source) {
    std::error_code ec;
    const auto mtime = fs::last_write_time(source, ec);
    if (ec) {
        return static_cast<std::int64_t>(std::time(nullptr));
    }
    // The file clock's epoch is left to the library, so the time is converted to the system clock,
    // which counts from 1970, before its seconds are taken.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(mtime).time_since_epoch())
        .count();
}

std::string Shown(const fs::path& p) {
    return sys::Utf8FromPath(p);
}

// Adds `source` (a file or a folder, recursively) into the image folder `folder`.
std::string AddSource(fat::FatWriter& writer, const fs::path& source, const std::string& folder,
                      const HostAddOptions& options, int depth, std::vector<std::string>& written) {
    // Stops at the first problem and returns its text. Whatever was added before stays in the
    // writer and is listed in `written`, folders with a trailing slash.
    const std::string name = HostName(source);
    const std::string target = Joined(folder, name);
    if (depth > kMaxSourceDepth) {
        return target + " is deeper than " + std::to_string(kMaxSourceDepth) + " folders.";
    }
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (ec || !fs::exists(status)) {
        return Shown(source) + " cannot be read: it does not exist.";
    }
    if (fs::is_directory(status)) {
        // The folder has to be in the image before its children, which are added by their path
        // below it.
        if (const fat::EditResult r =
                writer.MakeFolder(target, fat::StampOf(ModifiedSeconds(source)));
            !r.ok) {
            return r.why;
        }
        written.push_back(target + "/");
        std::vector<fs::path> children;
        for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
            children.push_back(it->path());
        }
        // A failed step also ends the loop above, so the error is checked here, before a partial
        // listing could pass for the whole folder.
        if (ec) {
            return Shown(source) + " cannot be read: " + ec.message() + ".";
        }
        // Directory order is unspecified; sorting adds the files in the same order on each run.
        std::sort(children.begin(), children.end());
        for (const fs::path& child : children) {
            if (std::string why = AddSource(writer, child, target, options, depth + 1, written);
                !why.empty()) {
                return why;
            }
        }
        return {};
    }
    if (!fs::is_regular_file(status)) {
        return NotAFileMessage(source, NonRegularFileKind(source));
    }
    std::string notRegular;
    // The file may have been replaced since its status was read, so the kind is checked again on
    // opening. A filled `notRegular` says what it turned out to be; an empty one means the open
    // itself failed.
    std::FILE* f = OpenRegularFile(source, notRegular);
    if (f == nullptr) {
        return notRegular.empty() ? Shown(source) + " cannot be read."
                                  : NotAFileMessage(source, notRegular);
    }
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[64 * 1024];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > formats::kMaxDiskBytes) {
            break;  // larger than any disk: the writer says there is no room
        }
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it must be asked before the stream is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        return Shown(source) + " cannot be read.";
    }
    if (const auto there = writer.Find(target);
        there && !options.replace && !there->entry.IsFolder()) {
        return target + " is already in the image" + options.replaceHint + ".";
    }
    const fat::FatStamp stamp = fat::StampOf(ModifiedSeconds(source));
    if (const fat::EditResult r = writer.AddFile(folder, name, data, stamp, options.replace);
        !r.ok) {
        return r.why;
    }
    written.push_back(target);
    return {};
}

// The room the sources take on this file system: each file's whole clusters, a cluster per
// folder. Sources that cannot be read count nothing (AddSource says why).
void PlanSource(const fat::FatWriter& writer, const fs::path& source, int depth,
                std::uint64_t& bytes) {
    // With clusters of 1024 bytes, a folder holding one file of 1500 bytes counts 1024 + 2048 =
    // 3072 bytes.
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (ec || depth > kMaxSourceDepth) {
        return;
    }
    if (fs::is_directory(status)) {
        bytes += writer.Layout().ClusterBytes();
        for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
            PlanSource(writer, it->path(), depth + 1, bytes);
        }
    } else if (fs::is_regular_file(status)) {
        const std::uintmax_t size = fs::file_size(source, ec);
        bytes += ec ? 0 : writer.ClusterBytesFor(size);
    }
}

}  // namespace

std::unique_ptr<ImageEdit> ImageEdit::Open(const std::string& path, bool change,
                                           std::vector<Message>& messages) {
    if (NamesADriveToEdit(path)) {
        messages.push_back(path +
                           " is a drive: its files are changed in an image. Save the disk "
                           "to an image, change the image, then restore it to the disk.");
        return nullptr;
    }
    auto e = std::unique_ptr<ImageEdit>(new ImageEdit);
    e->path_ = path;
    const fs::path file = sys::PathFromUtf8(path);
    // The lock comes before the read, so that the sectors edited are those of the file that will
    // be replaced. Save passes this lock on, so an image meant to be saved must be opened with
    // `change` true.
    if (change) {
        if (const std::string why = e->lock_.Acquire(file); !why.empty()) {
            messages.push_back(path + " was not changed: " + why);
            return nullptr;
        }
    }
    formats::ReadResult read = formats::ReadImageFile(file, &formats::PldFormat());
    if (!read.disk) {
        messages.insert(messages.end(), read.messages.begin(), read.messages.end());
        return nullptr;
    }
    e->format_ = FormatOfImage(file, e->compressed_);
    if (!read.disk->AllGood()) {
        messages.push_back(path +
                           " holds sectors marked unreadable, which a changed image could "
                           "not keep; it was not changed.");
        return nullptr;
    }
    std::string why;
    const auto bytes = read.disk->Bytes();
    e->writer_ = fat::FatWriter::Open({bytes.begin(), bytes.end()}, &why);
    if (!e->writer_) {
        messages.push_back(path + " was not changed: " + why + ".");
        return nullptr;
    }
    // Kept beside the writer because SaveSectors copies the edited sectors into it and encodes
    // from it.
    e->disk_ = std::move(read.disk);
    return e;
}

std::string ImageEdit::Save() {
    return SaveSectors(writer_->Bytes());
}

std::string ImageEdit::SaveSectors(std::span<const std::uint8_t> bytes) {
    // The copy below writes into the existing buffer, so a longer input would run past its end.
    if (bytes.size() != disk_->Bytes().size()) {
        return path_ + " cannot hold a disk of another size.\n" + path_ + " was not changed.";
    }
    std::copy(bytes.begin(), bytes.end(), disk_->Bytes().begin());
    formats::EncodedImage encoded;
    std::string why;
    // Encoding is finished in memory before the file is touched, so a format that refuses the disk
    // leaves the file as it was. disk_ already holds the new sectors then, but the next call
    // overwrites all of them.
    if (!format_->Encode(*disk_, formats::WriteOptions{compressed_}, encoded, why)) {
        return path_ + " cannot hold the changed disk: " + why + "\n" + path_ +
               " was not changed.";
    }
    const ReplaceResult r = ReplaceFileContents(lock_, encoded.parts);
    if (!r.Ok) {
        return path_ + " was not written (" + r.Error + "); " + path_ + " was not changed.";
    }
    return {};
}

std::string AddHostFiles(fat::FatWriter& writer, const std::vector<fs::path>& sources,
                         const std::string& folder, const HostAddOptions& options,
                         std::vector<std::string>& written) {
    // The room is checked up front so that a set of files that cannot fit is refused before the
    // first is added. With replacement on, the sum would count new files without the space the old
    // ones give up, so the check is left to the writer as each file is added.
    if (!options.replace) {
        std::uint64_t bytes = 0;
        for (const fs::path& s : sources) {
            PlanSource(writer, s, 1, bytes);
        }
        // Needing 3072 bytes with 2048 free reports 1024 more; the unsigned subtraction cannot
        // wrap, as it is reached only when more is needed than is free.
        if (bytes > writer.FreeBytes()) {
            return "There is no room for what is added: it takes " + std::to_string(bytes) +
                   " bytes, " + std::to_string(writer.FreeBytes()) + " bytes are free, " +
                   std::to_string(bytes - writer.FreeBytes()) + " bytes more are needed.";
        }
    }
    const std::string into = folder.empty() ? "/" : folder;
    // Sources added before a failure stay in the writer, so a caller that wants all or nothing
    // must not save after an error.
    for (const fs::path& s : sources) {
        if (std::string why = AddSource(writer, s, into, options, 1, written); !why.empty()) {
            return why;
        }
    }
    return {};
}

std::string MakeBlankImage(const fs::path& path, const MediaEntry& media,
                           const std::string& label11) {
    // The extension alone picks the format, since there is no content to probe yet.
    const formats::ImageFormat* writer = formats::FormatForPath(path);
    if (writer == nullptr) {
        return "The image's name must end in " + formats::WrittenExtensionsText() + ": " +
               Shown(path);
    }
    std::optional<formats::DiskImage> disk = formats::DiskImage::Blank(media);
    if (!disk) {
        return "Not enough memory to finish the operation.";
    }
    const std::vector<std::uint8_t> system =
        BuildFat12SystemArea(media, label11, static_cast<std::uint32_t>(std::time(nullptr)));
    // The system area starts at sector 0, so it goes to the front of the disk; the sectors after
    // it stay as Blank made them.
    std::copy(system.begin(), system.end(), disk->Bytes().begin());
    const formats::WriteResult written = writer->Write(*disk, path, formats::WriteOptions{});
    return written.ok ? std::string() : written.message;
}

fat::FatStamp StampNow() {
    return fat::StampOf(static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace pelidor
