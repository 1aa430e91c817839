/*
 * Reads a zip that holds exactly one file by inflating that file in memory and handing it to the
 * format that recognises it, and writes a disk as a zip of one .img member with the description as
 * archive comment. libzip is loaded while the program runs: both directions fetch the shared table
 * of its functions and must look at its `failure` before they call through it. Built without the
 * libzip macro, the class still recognises zips but answers reading and writing with a message.
 */
#include "formats/zip/ZipFormat.h"

#include "formats/Registry.h"
#include "image/ImageFile.h"
#include "image/Windows1252.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#ifdef PELIDOR_LIBZIP_SONAME
#include <zip.h>

#include "sys/LoadedLibrary.h"
#endif

namespace pelidor::formats {
namespace {

// The largest member read: the largest medium's image twice over (an ImageDisk or image file
// of it is a little larger than its sectors) and a megabyte.
std::uint64_t MemberLimit() {
    std::uint64_t largest = 0;
    for (const MediaEntry& m : KnownMedia()) {
        largest = std::max<std::uint64_t>(largest, m.Bytes());
    }
    // A largest medium of 1,474,560 bytes would give 2 * 1,474,560 + 1,048,576 = 3,997,696.
    return 2 * largest + 1024 * 1024;
}

#ifdef PELIDOR_LIBZIP_SONAME

using sys::Bind;

// libzip's functions, bound on first use; `failure` says why not when they could not be.
struct ZipLibrary {
    // The types come from the declarations in zip.h, so calls through these pointers are checked
    // like direct calls, without linking to the library. A new function needs a field here and a
    // Bind below; without the Bind its pointer stays null.
    decltype(&zip_source_buffer_create) sourceBufferCreate = nullptr;
    decltype(&zip_source_free) sourceFree = nullptr;
    decltype(&zip_source_keep) sourceKeep = nullptr;
    decltype(&zip_source_open) sourceOpen = nullptr;
    decltype(&zip_source_read) sourceRead = nullptr;
    decltype(&zip_source_close) sourceClose = nullptr;
    decltype(&zip_source_stat) sourceStat = nullptr;
    decltype(&zip_source_buffer) sourceBuffer = nullptr;
    decltype(&zip_open_from_source) openFromSource = nullptr;
    decltype(&zip_get_num_entries) numEntries = nullptr;
    decltype(&zip_stat_index) statIndex = nullptr;
    decltype(&zip_fopen_index) fopenIndex = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_get_archive_comment) archiveComment = nullptr;
    decltype(&zip_set_archive_comment) setArchiveComment = nullptr;
    decltype(&zip_file_add) fileAdd = nullptr;
    decltype(&zip_close) close = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_strerror) strerror = nullptr;
    decltype(&zip_error_init) errorInit = nullptr;
    decltype(&zip_error_fini) errorFini = nullptr;
    decltype(&zip_error_strerror) errorStrerror = nullptr;
    decltype(&zip_stat_init) statInit = nullptr;
    // Empty means that all the pointers above are set. It is the one thing callers test, so a
    // failed load has to leave some text in it.
    std::string failure;

    ZipLibrary() {
        void* lib = sys::LoadSharedLibrary(PELIDOR_LIBZIP_SONAME, failure);
        if (lib == nullptr) {
            return;
        }
        // The chain stops at the first name not found: earlier pointers are set and later ones
        // stay null. A table with a `failure` must therefore not be used even in part.
        const bool bound =
            Bind(lib, "zip_source_buffer_create", sourceBufferCreate) &&
            Bind(lib, "zip_source_free", sourceFree) && Bind(lib, "zip_source_keep", sourceKeep) &&
            Bind(lib, "zip_source_open", sourceOpen) && Bind(lib, "zip_source_read", sourceRead) &&
            Bind(lib, "zip_source_close", sourceClose) &&
            Bind(lib, "zip_source_stat", sourceStat) &&
            Bind(lib, "zip_source_buffer", sourceBuffer) &&
            Bind(lib, "zip_open_from_source", openFromSource) &&
            Bind(lib, "zip_get_num_entries", numEntries) &&
            Bind(lib, "zip_stat_index", statIndex) && Bind(lib, "zip_fopen_index", fopenIndex) &&
            Bind(lib, "zip_fread", fread) && Bind(lib, "zip_fclose", fclose) &&
            Bind(lib, "zip_get_archive_comment", archiveComment) &&
            Bind(lib, "zip_set_archive_comment", setArchiveComment) &&
            Bind(lib, "zip_file_add", fileAdd) && Bind(lib, "zip_close", close) &&
            Bind(lib, "zip_discard", discard) && Bind(lib, "zip_strerror", strerror) &&
            Bind(lib, "zip_error_init", errorInit) && Bind(lib, "zip_error_fini", errorFini) &&
            Bind(lib, "zip_error_strerror", errorStrerror) && Bind(lib, "zip_stat_init", statInit);
        if (!bound) {
            failure = sys::BindFailure("a libzip function is missing");
        }
    }
};

const ZipLibrary& Library() {
    // Loading is tried once, on the first call, and a failure is kept as well: a libzip installed
    // later is not seen until the program starts again.
    static const ZipLibrary library;
    return library;
}

#endif

// Has no data members of its own; what a read or write needs lives in locals and is passed down to
// the helpers.
class Zip final : public ImageFormat {
  public:
    std::string_view Name() const override { return "zip"; }
    std::string_view Kind() const override { return "a zip of one image"; }
    std::span<const std::string_view> Extensions() const override { return kExtensions; }
    std::string ProbeRule() const override { return "begins with \"PK\""; }
    bool HoldsDescription() const override { return true; }
    bool Compresses() const override { return false; }
#ifndef PELIDOR_LIBZIP_SONAME
    bool Writes() const override { return false; }  // a build without libzip reads none either
#endif

    ProbeMatch Probe(std::span<const std::uint8_t> head, std::uint64_t) const override {
        // The bytes 3, 4 open a member's header; 5, 6 open the end record, which comes first in a
        // zip without members. Taking the latter lets an empty zip reach the message that it holds
        // no file.
        const bool zip = head.size() >= 4 && head[0] == 'P' && head[1] == 'K' &&
                         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
        return zip ? ProbeMatch::Signature : ProbeMatch::None;
    }

    ReadResult Read(const std::filesystem::path& path) const override {
        Message message;
        // The extra megabyte leaves room for the zip's own headers and for a member that did not
        // shrink.
        const auto bytes = ReadWholeFile(path, MemberLimit() + 1024 * 1024, Kind(), message);
        if (!bytes) {
            return {std::nullopt, {message}};
        }
        return ReadBytes(*bytes, path.string());
    }

    ReadResult ReadBytes(std::span<const std::uint8_t> bytes,
                         const std::string& name) const override {
#ifdef PELIDOR_LIBZIP_SONAME
        const ZipLibrary& z = Library();
        // Has to come before any call through `z`, whose pointers may be null otherwise.
        if (!z.failure.empty()) {
            return {std::nullopt,
                    { name + " is a zip file, and zip files cannot be read: " + z.failure + "." }};
        }
        std::string memberName;
        std::string comment;
        std::vector<std::uint8_t> member;
        // The text of the message is the verdict: empty means that `memberName` and `member` are
        // filled, and `comment` too if the archive has one.
        if (Message why = Unpack(z, bytes, name, memberName, member, comment); !why.text.empty()) {
            return {std::nullopt, { why }};
        }
        // For a.zip holding b.img this is "a.zip:b.img". The inner format gets it as its name, so
        // its messages point at both.
        const std::string shown = name + ":" + memberName;
        const auto head =
            std::span<const std::uint8_t>(member).first(std::min(member.size(), kProbeBytes));
        // The content is asked first, and the member's name only when no format knows the bytes,
        // so a wrong extension does no harm to an image that can be recognised.
        const ImageFormat* inner = ProbeFormat(head, member.size());
        if (inner == nullptr) {
            inner = FormatForPath(memberName);
        }
        if (inner == nullptr) {
            return {std::nullopt, { NoFormatMessage(shown, member.size()) }};
        }
        // Compares addresses, which works as long as the registry hands out the one object of
        // ZipFormat(). It also keeps ReadBytes from calling itself for a zip in a zip.
        if (inner == this) {
            return {std::nullopt, { shown + " is a zip inside a zip, which is not read." }};
        }
        ReadResult result = inner->ReadBytes(member, shown);
        // A description found in the image itself wins; the archive's comment fills in only where
        // there is none.
        if (result.disk && !result.disk->Description() && !comment.empty()) {
            // Written as UTF-8 (libzip takes no other comment); another tool's comment in
            // another code page is kept as its bytes.
            bool lossy = false;
            std::string text = Utf8ToWindows1252(comment, &lossy);
            result.disk->SetDescription(lossy ? comment : std::move(text));
        }
        return result;
#else
        (void)bytes;
        return {std::nullopt,
                {name + " is a zip file, which this build of the program does not read."}};
#endif
    }

    bool Encode(const DiskImage& disk, const WriteOptions& options, EncodedImage& out,
                std::string& why) const override {
#ifdef PELIDOR_LIBZIP_SONAME
        const ZipLibrary& z = Library();
        if (!z.failure.empty()) {
            why = "Zip files cannot be written: " + z.failure + ".";
            return false;
        }
        // Converted before its length is checked, because the limit is on the bytes stored and one
        // character can grow: the euro sign is one byte in Windows-1252 and three in UTF-8. A disk
        // without a description gives an empty comment.
        const std::string description =
            Windows1252ToUtf8(disk.Description().value_or(std::string()));
        // The zip format has a 16-bit field for this length. Pack casts the size to 16 bits and
        // relies on this test for losing nothing.
        if (description.size() > 0xFFFF) {
            why = "A zip comment holds at most 65535 bytes, and the description is longer.";
            return false;
        }
        std::vector<std::uint8_t> archive;
        // A stem of "game" names the member game.img, and an empty one gives disk.img. Nothing but
        // the disk's bytes and its description goes into the archive.
        why = Pack(z, disk.Bytes(), (options.stem.empty() ? "disk" : options.stem) + ".img",
                   description, archive);
        if (!why.empty()) {
            return false;
        }
        out.AddOwned(std::move(archive));
        return true;
#else
        (void)disk;
        (void)options;
        (void)out;
        why = "This build of the program writes no zip files.";
        return false;
#endif
    }

  private:
#ifdef PELIDOR_LIBZIP_SONAME
    // The one file of the archive in `bytes`; an empty message, or the one that says why not.
    Message Unpack(const ZipLibrary& z, std::span<const std::uint8_t> bytes,
                   const std::string& name, std::string& memberName,
                   std::vector<std::uint8_t>& member, std::string& comment) const {
        zip_error_t error;
        z.errorInit(&error);
        // The 0 tells libzip not to free the bytes. It reads them where they are, so they must
        // stay in place until the archive is discarded.
        zip_source_t* source = z.sourceBufferCreate(bytes.data(), bytes.size(), 0, &error);
        // A successful open hands the source over to the archive. After a failed one it still
        // belongs to this method, hence the separate free below.
        zip_t* archive = source != nullptr ? z.openFromSource(source, ZIP_RDONLY, &error) : nullptr;
        if (archive == nullptr) {
            // The text is copied into the message before errorFini, which may release it.
            const std::string why =
                name + " is not a zip file that can be read: " + z.errorStrerror(&error) + ".";
            if (source != nullptr) {
                z.sourceFree(source);
            }
            z.errorFini(&error);
            return why;
        }
        // From here on errors are kept in the archive and asked for with z.strerror.
        z.errorFini(&error);
        // Member has no early way past the discard below: it reports by its return value, and the
        // archive is released whether it succeeded or not.
        Message why = Member(z, archive, name, memberName, member);
        if (why.text.empty()) {
            int length = 0;
            // Raw, so the bytes come without conversion and ReadBytes can decide on the code page.
            // The text belongs to the archive and is copied before the discard.
            const char* text = z.archiveComment(archive, &length, ZIP_FL_ENC_RAW);
            if (text != nullptr && length > 0) {
                comment.assign(text, static_cast<std::size_t>(length));
            }
        }
        // Discard, not close, since there are no changes to write back.
        z.discard(archive);  // frees the source too
        return why;
    }

    Message Member(const ZipLibrary& z, zip_t* archive, const std::string& name,
                   std::string& memberName, std::vector<std::uint8_t>& member) const {
        // Goes through the whole directory first and inflates only when exactly one file was
        // found. Its messages begin with `name`, the zip itself.
        const zip_int64_t entries = z.numEntries(archive, 0);
        // Keeps the index and the directory data of the first file. The name inside is a pointer
        // into the archive, good while that is open.
        std::optional<std::pair<zip_uint64_t, zip_stat_t>> first;
        std::size_t files = 0;
        std::string names;
        for (zip_int64_t i = 0; i < entries; ++i) {
            zip_stat_t st;
            z.statInit(&st);
            // st.name may be used only when its valid bit is set, so that is tested together with
            // the call.
            if (z.statIndex(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
                (st.valid & ZIP_STAT_NAME) == 0) {
                return name + " is not a zip file that can be read: " + z.strerror(archive) + ".";
            }
            const std::string entry = st.name;
            // Folders are not counted: a zip with "disk/" and "disk/a.img" still holds one file.
            if (!entry.empty() && entry.back() == '/') {
                continue;  // a folder
            }
            // The loop does not stop at the second file, because the message lists them all.
            names += (names.empty() ? "" : ", ") + entry;
            if (files++ == 0) {
                first.emplace(static_cast<zip_uint64_t>(i), st);
            }
        }
        if (files == 0) {
            return name + " holds no file.";
        }
        if (files > 1) {
            return name + " holds " + std::to_string(files) + " files (" + names +
                   "): only a zip of one image is read.";
        }
        // `first` is set here, since the two tests above leave exactly one file.
        const auto& [index, st] = *first;
        memberName = st.name;
        const std::uint64_t limit = MemberLimit();
        const std::string tooLarge = name + ": " + memberName +
                                     " inflates to more than any floppy image (" +
                                     std::to_string(limit) + " bytes).";
        // Spares the inflating when the directory already admits to being too large. The size is
        // only what the archive claims, and may be absent, so the loop below counts for itself.
        if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limit) {
            return tooLarge;
        }
        zip_file_t* file = z.fopenIndex(archive, index, 0);
        if (file == nullptr) {
            return name + ": " + memberName + " cannot be read: " + z.strerror(archive) + ".";
        }
        Message why;
        // Failures inside leave the loop by break or are caught, never by return, so that the
        // member is closed at the end in each case.
        try {
            std::array<std::uint8_t, 64 * 1024> chunk;
            for (;;) {
                // A negative result is an error, zero the end of the member, and anything else the
                // number of bytes now in `chunk`, which may be less than its size.
                const zip_int64_t n = z.fread(file, chunk.data(), chunk.size());
                if (n < 0) {
                    why =
                        name + ": " + memberName + " cannot be read: " + z.strerror(archive) + ".";
                    break;
                }
                if (n == 0) {
                    break;
                }
                // Tested before the bytes are added, so `member` never outgrows the limit; exactly
                // the limit is still accepted.
                if (member.size() + static_cast<std::size_t>(n) > limit) {
                    why = tooLarge;
                    break;
                }
                member.insert(member.end(), chunk.begin(), chunk.begin() + n);
            }
        } catch (const std::bad_alloc&) {
            why = Say(MessageId::MemoryError);
        }
        // On a failure `member` may hold part of the file. The message tells callers to ignore it.
        z.fclose(file);
        return why;
    }

    // A zip of one member `memberName` holding `data`, deflated, with `comment`.
    static std::string Pack(const ZipLibrary& z, std::span<const std::uint8_t> data,
                            const std::string& memberName, const std::string& comment,
                            std::vector<std::uint8_t>& out) {
        // Builds the archive in memory and returns an empty string on success, otherwise the
        // reason. `data` must stay in place until the archive is closed, since that is when libzip
        // reads it.
        zip_error_t error;
        z.errorInit(&error);
        // An empty buffer that libzip owns and lets grow; the finished zip ends up in it.
        zip_source_t* target = z.sourceBufferCreate(nullptr, 0, 0, &error);
        zip_t* archive = target != nullptr
                             ? z.openFromSource(target, ZIP_CREATE | ZIP_TRUNCATE, &error)
                             : nullptr;
        if (archive == nullptr) {
            const std::string why =
                std::string("The zip file could not be made: ") + z.errorStrerror(&error) + ".";
            if (target != nullptr) {
                z.sourceFree(target);
            }
            z.errorFini(&error);
            return why;
        }
        z.errorFini(&error);
        // Closing or discarding the archive gives up one reference to `target`. This second one is
        // given up by the sourceFree at the end, which all the paths from here reach.
        z.sourceKeep(target);  // the bytes are read from it after the archive is closed
        zip_source_t* member = z.sourceBuffer(archive, data.data(), data.size(), 0);
        bool ok = member != nullptr &&
                  z.fileAdd(archive, memberName.c_str(), member, ZIP_FL_ENC_GUESS) >= 0;
        // Adding the file passes `member` to the archive, so it is freed here only if that failed.
        // This must come before the comment is set: a failure there also clears `ok`, but by then
        // the archive owns the source.
        if (member != nullptr && !ok) {
            z.sourceFree(member);
        }
        ok = ok && (comment.empty() ||
                    z.setArchiveComment(archive, comment.data(),
                                        static_cast<zip_uint16_t>(comment.size())) == 0);
        std::string why;
        if (!ok) {
            // The error text lives in the archive, so it is copied before the discard.
            why = std::string("The zip file could not be made: ") + z.strerror(archive) + ".";
            z.discard(archive);
        } else if (z.close(archive) != 0) {
            why = std::string("The zip file could not be made: ") + z.strerror(archive) + ".";
            z.discard(archive);
        } else if (z.sourceOpen(target) != 0) {
            why = "The zip file could not be made.";
        } else {
            std::array<std::uint8_t, 64 * 1024> chunk;
            zip_int64_t n = 0;
            while ((n = z.sourceRead(target, chunk.data(), chunk.size())) > 0) {
                out.insert(out.end(), chunk.begin(), chunk.begin() + n);
            }
            z.sourceClose(target);
            // The loop ends on zero at the end of the data and on a negative value for an error.
            // In the second case `out` is incomplete, and Encode drops it because `why` is not
            // empty.
            if (n < 0) {
                why = "The zip file could not be made.";
            }
        }
        // Gives up the reference taken by sourceKeep, after the bytes have been copied to `out`.
        z.sourceFree(target);
        return why;
    }
#endif

    static constexpr std::array<std::string_view, 2> kExtensions{".imz", ".zip"};
};

}  // namespace

const ImageFormat& ZipFormat() {
    // There is one object for the whole run, and ReadBytes counts on that when it compares `inner`
    // with itself.
    static const Zip format;
    return format;
}

}  // namespace pelidor::formats
