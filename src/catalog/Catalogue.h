// A catalogue of disk images: what pelidor-cli catalog stores and asks. Every question is
// answered from the database's rows and indexes; nothing here reads an image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/Database.h"

namespace pelidor::catalog {

// What the acquisition record lying beside an image (IMAGE.dfxml, written by a save or a
// rescue) says of how the image was made. Texts are UTF-8.
struct RecordRow {
    std::string path;     // the record file's path
    std::string creator;  // its program and version: "pelidor 1.4.0"
    std::string command;  // "save", "rescue", "batch save"
    std::string startTime, endTime;  // ISO 8601 UTC, as the record gives them
    std::string drive, device, medium;
    std::int64_t sectorCount = 0;
    std::string outcome;  // "3 unreadable"
    std::optional<std::string> note;
};

// One image as catalogued. Texts are UTF-8.
struct ImageRow {
    std::string path;  // absolute, as the catalogue names the image
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // the file's modification time, ns since 1970
    std::string format;        // the format's name: "pld", "raw", "imd", "td0", "zip"
    std::string medium;        // "1.44M" ...; empty when no known medium has the geometry
    std::string label;         // the volume label; empty when none
    std::optional<std::string> description;
    std::int64_t sectors = 0;
    std::string sha256, md5;     // of the sectors, lower-case hex
    std::int64_t unreadable = 0;  // sectors not read
    std::optional<RecordRow> record;  // none when no record lies beside the image
};

// One file of a catalogued image.
struct FileRow {
    std::string path;        // "/A/B/name", long names
    std::string name;        // the last part of path
    std::string pathFolded;  // path and name case-folded, for searching
    std::string nameFolded;
    std::int64_t size = 0;
    std::string modified;  // "1994-03-07T11:42:10" as stored on the disk
    int attributes = 0;
    int firstCluster = 0;
    std::string md5, sha1, sha256;  // of the contents, lower-case hex
    bool hit = false;               // unreadable sectors hit it
};

// A file found by a search or a duplicate query.
struct FoundFile {
    std::string image;  // the image's path
    std::string path;   // the file's path in it
    std::int64_t size = 0;
    std::string modified;
    std::string sha256, sha1, md5;
    bool hit = false;
};

// An image of a duplicate group.
struct FoundImage {
    std::string path;
    std::string format;
    std::string medium;
    std::string sha256;
};

enum class HashKind { Sha256, Sha1, Md5 };

// A folded DOS/glob pattern ('*' any run, '?' one character) as an SQL LIKE pattern with '\'
// as its escape: '%', '_' and '\' in the pattern are escaped. "*.*" (DOS: every name) is '%'.
std::string LikePattern(const std::string& foldedGlob);
// Whether `glob` holds a wildcard ('*' or '?').
bool HasWildcard(const std::string& glob);

class Catalogue {
  public:
    // Opens `target` (OpenDatabase) and brings it to the current schema (PrepareSchema).
    // nullptr with the reason in `why`.
    static std::unique_ptr<Catalogue> Open(const std::string& target, std::string& why);

    // Commits what Store left uncommitted (Flush), whatever way the caller leaves.
    ~Catalogue() { Flush(); }

    Database& Db() { return *db_; }
    const std::string& LastError() const { return db_->LastError(); }

    enum class Known { Absent, Unchanged, Changed, Failed };
    // Whether the image at `path` is catalogued with this size and modification time.
    Known Lookup(const std::string& path, std::int64_t size, std::int64_t mtimeNs);

    // Stores `image` and its `files`, replacing what the catalogue held for the same path, all
    // or nothing: in a savepoint of its own within Store's transaction. false (nothing of this
    // image changed) with the reason in LastError().
    // On PostgreSQL every image is committed at once, so other stations see it. On SQLite up
    // to kImagesPerCommit images share a transaction (each commit rewrites the indexes' pages
    // into the WAL: one per image cost a catalogue of 200 disks most of its time); Flush()
    // commits the rest, and an image stored but not yet committed is simply read again by the
    // next add when the process dies first.
    bool Store(const ImageRow& image, const std::vector<FileRow>& files);
    // Commits what Store left uncommitted; false with the reason in LastError(), the images
    // since the last commit then not stored.
    bool Flush();
    static constexpr int kImagesPerCommit = 50;

    // Files whose folded name or whole path matches the folded glob `foldedPattern`, ordered by
    // image and path; an exact pattern (no wildcard) is looked up by equality.
    std::optional<std::vector<FoundFile>> SearchPattern(const std::string& foldedPattern);
    // Files whose contents have the hash `hex` (compared in lower case).
    std::optional<std::vector<FoundFile>> SearchHash(HashKind kind, const std::string& hex);

    // Groups of images with the same sectors (SHA-256), each ordered by path; groups ordered
    // by hash.
    std::optional<std::vector<std::vector<FoundImage>>> DuplicateImages();
    // Groups of non-empty files with the same contents on more than one disk: in images whose
    // sectors differ (two images of one disk do not make their files duplicates). Every image
    // holding such a file is in its group.
    std::optional<std::vector<std::vector<FoundFile>>> DuplicateFiles();

    // Forgets the image at `path`, or every image below it when it is a folder's path; how
    // many were forgotten, nullopt on failure.
    std::optional<std::int64_t> Remove(const std::string& path);

    // Every image with its files (one row per file; an image without files has one row with
    // the file's columns NULL), ordered by image and path. Columns: image path, format,
    // medium, label, image sha256, unreadable, file path, size, modified, attributes,
    // first cluster, md5, sha1, sha256, hit.
    std::optional<std::vector<Row>> ExportRows();
    // The acquisition record stored with the image at `path`: nullopt on failure, an empty
    // optional inside when the image has none (or is not catalogued).
    std::optional<std::optional<RecordRow>> RecordOf(const std::string& path);
    // The path of every catalogued image, in order.
    std::optional<std::vector<std::string>> ImagePaths();

  private:
    explicit Catalogue(std::unique_ptr<Database> db) : db_(std::move(db)) {}
    std::optional<std::vector<FoundFile>> Files(const std::string& where,
                                                const std::vector<Value>& params);
    std::unique_ptr<Database> db_;
    bool inTransaction_ = false;
    int uncommitted_ = 0;  // images stored in the open transaction
};

}  // namespace pelidor::catalog
