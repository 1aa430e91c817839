#include "catalog/Catalogue.h"

#include <map>

#include "catalog/Schema.h"

namespace pelidor::catalog {
namespace {

// A number column's value; 0 for none, and for a value of a damaged catalogue that is not a
// whole number (shown as 0 rather than stopping the search).
std::int64_t Number(const std::optional<std::string>& text) {
    return text ? WholeNumber(*text).value_or(0) : 0;
}

std::string Text(const std::optional<std::string>& text) { return text.value_or(""); }

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The columns FoundFile is read from, in its order, over files f joined with images i.
constexpr const char* kFoundColumns =
    "i.path, f.path, f.size, f.modified, f.sha256, f.sha1, f.md5, f.hit";

FoundFile ToFound(const Row& row) {
    return FoundFile{Text(row[0]), Text(row[1]), Number(row[2]), Text(row[3]),
                     Text(row[4]), Text(row[5]), Text(row[6]), Number(row[7]) != 0};
}

}  // namespace

bool HasWildcard(const std::string& glob) {
    return glob.find_first_of("*?") != std::string::npos;
}

std::string LikePattern(const std::string& foldedGlob) {
    if (foldedGlob == "*.*") {
        return "%";
    }
    std::string out;
    for (char c : foldedGlob) {
        switch (c) {
            case '*': out += '%'; break;
            case '?': out += '_'; break;
            case '%':
            case '_':
            case '\\':
                out += '\\';
                out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

std::unique_ptr<Catalogue> Catalogue::Open(const std::string& target, std::string& why) {
    auto db = OpenDatabase(target, why);
    if (!db || !PrepareSchema(*db, why)) {
        return nullptr;
    }
    return std::unique_ptr<Catalogue>(new Catalogue(std::move(db)));
}

Catalogue::Known Catalogue::Lookup(const std::string& path, std::int64_t size,
                                   std::int64_t mtimeNs) {
    const auto rows = db_->Query("SELECT size, mtime_ns FROM images WHERE path = $1", {path});
    if (!rows) {
        return Known::Failed;
    }
    if (rows->empty()) {
        return Known::Absent;
    }
    const Row& row = rows->front();
    return Number(row[0]) == size && Number(row[1]) == mtimeNs ? Known::Unchanged
                                                               : Known::Changed;
}

bool Catalogue::Store(const ImageRow& image, const std::vector<FileRow>& files) {
    if (!inTransaction_) {
        if (!db_->BeginWrite()) {
            return false;
        }
        inTransaction_ = true;
    }
    if (!db_->Exec("SAVEPOINT image")) {
        return false;
    }
    // A failed image leaves the transaction as it found it: the images before it stay.
    auto fail = [this] {
        db_->Undo("ROLLBACK TO SAVEPOINT image");
        db_->Undo("RELEASE SAVEPOINT image");
        return false;
    };
    // The image's old rows go first: its files and record by its number, then the image.
    if (!db_->Query("DELETE FROM files WHERE image_id IN (SELECT id FROM images WHERE path = $1)",
                    {image.path}) ||
        !db_->Query("DELETE FROM acquisitions WHERE image_id IN "
                    "(SELECT id FROM images WHERE path = $1)",
                    {image.path}) ||
        !db_->Query("DELETE FROM images WHERE path = $1", {image.path})) {
        return fail();
    }
    const Value description =
        image.description ? Value{*image.description} : Value{std::monostate{}};
    const auto inserted = db_->Query(
        "INSERT INTO images (path, size, mtime_ns, format, medium, label, description, sectors, "
        "sha256, md5, unreadable, added) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, "
        "CURRENT_TIMESTAMP) RETURNING id",
        {image.path, image.size, image.mtimeNs, image.format, image.medium, image.label,
         description, image.sectors, image.sha256, image.md5, image.unreadable});
    if (!inserted || inserted->empty() || !inserted->front()[0]) {
        return fail();
    }
    const std::int64_t id = Number(inserted->front()[0]);
    for (const FileRow& f : files) {
        if (!db_->Query("INSERT INTO files (image_id, path, name, path_folded, name_folded, size, "
                        "modified, attributes, first_cluster, md5, sha1, sha256, hit) VALUES ($1, "
                        "$2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
                        {id, f.path, f.name, f.pathFolded, f.nameFolded, f.size, f.modified,
                         std::int64_t{f.attributes}, std::int64_t{f.firstCluster}, f.md5, f.sha1,
                         f.sha256, std::int64_t{f.hit ? 1 : 0}})) {
            return fail();
        }
    }
    if (const auto& r = image.record) {
        const Value note = r->note ? Value{*r->note} : Value{std::monostate{}};
        if (!db_->Query("INSERT INTO acquisitions (image_id, record, creator, command, "
                        "start_time, end_time, drive, device, medium, sector_count, outcome, "
                        "note) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
                        {id, r->path, r->creator, r->command, r->startTime, r->endTime, r->drive,
                         r->device, r->medium, r->sectorCount, r->outcome, note})) {
            return fail();
        }
    }
    if (!db_->Exec("RELEASE SAVEPOINT image")) {
        return fail();
    }
    ++uncommitted_;
    if (db_->Kind() == Backend::Postgres || uncommitted_ >= kImagesPerCommit) {
        return Flush();
    }
    return true;
}

bool Catalogue::Flush() {
    if (!inTransaction_) {
        return true;
    }
    inTransaction_ = false;
    uncommitted_ = 0;
    if (!db_->Commit()) {
        db_->Rollback();
        return false;
    }
    return true;
}

std::optional<std::vector<FoundFile>> Catalogue::Files(const std::string& where,
                                                       const std::vector<Value>& params) {
    const auto rows = db_->Query(std::string("SELECT ") + kFoundColumns +
                                     " FROM files f JOIN images i ON i.id = f.image_id WHERE " +
                                     where + " ORDER BY i.path, f.path",
                                 params);
    if (!rows) {
        return std::nullopt;
    }
    std::vector<FoundFile> out;
    out.reserve(rows->size());
    for (const Row& row : *rows) {
        out.push_back(ToFound(row));
    }
    return out;
}

std::optional<std::vector<FoundFile>> Catalogue::SearchPattern(const std::string& foldedPattern) {
    if (!HasWildcard(foldedPattern)) {
        return Files("f.name_folded = $1 OR f.path_folded = $2", {foldedPattern, foldedPattern});
    }
    const std::string like = LikePattern(foldedPattern);
    return Files("f.name_folded LIKE $1 ESCAPE '\\' OR f.path_folded LIKE $2 ESCAPE '\\'",
                 {like, like});
}

std::optional<std::vector<FoundFile>> Catalogue::SearchHash(HashKind kind, const std::string& hex) {
    const char* column = kind == HashKind::Sha256 ? "f.sha256"
                         : kind == HashKind::Sha1 ? "f.sha1"
                                                  : "f.md5";
    return Files(std::string(column) + " = $1", {Lower(hex)});
}

std::optional<std::vector<std::vector<FoundImage>>> Catalogue::DuplicateImages() {
    const auto rows = db_->Query(
        "SELECT path, format, medium, sha256 FROM images WHERE sha256 IN "
        "(SELECT sha256 FROM images GROUP BY sha256 HAVING COUNT(*) > 1) ORDER BY sha256, path");
    if (!rows) {
        return std::nullopt;
    }
    std::vector<std::vector<FoundImage>> groups;
    for (const Row& row : *rows) {
        FoundImage image{Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3])};
        if (groups.empty() || groups.back().front().sha256 != image.sha256) {
            groups.emplace_back();
        }
        groups.back().push_back(std::move(image));
    }
    return groups;
}

std::optional<std::vector<std::vector<FoundFile>>> Catalogue::DuplicateFiles() {
    const auto rows = db_->Query(
        std::string("SELECT ") + kFoundColumns +
        " FROM files f JOIN images i ON i.id = f.image_id WHERE f.size > 0 AND f.sha256 IN "
        "(SELECT f2.sha256 FROM files f2 JOIN images i2 ON i2.id = f2.image_id "
        "WHERE f2.size > 0 GROUP BY f2.sha256 HAVING COUNT(DISTINCT i2.sha256) > 1) "
        "ORDER BY f.sha256, i.path, f.path");
    if (!rows) {
        return std::nullopt;
    }
    std::vector<std::vector<FoundFile>> groups;
    for (const Row& row : *rows) {
        FoundFile file = ToFound(row);
        if (groups.empty() || groups.back().front().sha256 != file.sha256) {
            groups.emplace_back();
        }
        groups.back().push_back(std::move(file));
    }
    return groups;
}

std::optional<std::int64_t> Catalogue::Remove(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const std::string below = LikePattern(folder) + "/%";
    const std::string where = "path = $1 OR path LIKE $2 ESCAPE '\\'";
    if (!db_->BeginWrite()) {
        return std::nullopt;
    }
    const auto count = db_->Query("SELECT COUNT(*) FROM images WHERE " + where, {folder, below});
    if (!count || count->empty() ||
        !db_->Query("DELETE FROM files WHERE image_id IN (SELECT id FROM images WHERE " + where +
                        ")",
                    {folder, below}) ||
        !db_->Query("DELETE FROM acquisitions WHERE image_id IN (SELECT id FROM images WHERE " +
                        where + ")",
                    {folder, below}) ||
        !db_->Query("DELETE FROM images WHERE " + where, {folder, below}) || !db_->Commit()) {
        db_->Rollback();
        return std::nullopt;
    }
    return Number(count->front()[0]);
}

std::optional<std::vector<Row>> Catalogue::ExportRows() {
    return db_->Query(
        "SELECT i.path, i.format, i.medium, i.label, i.sha256, i.unreadable, f.path, f.size, "
        "f.modified, f.attributes, f.first_cluster, f.md5, f.sha1, f.sha256, f.hit "
        "FROM images i LEFT JOIN files f ON f.image_id = i.id ORDER BY i.path, f.path");
}

std::optional<std::optional<RecordRow>> Catalogue::RecordOf(const std::string& path) {
    const auto rows = db_->Query(
        "SELECT a.record, a.creator, a.command, a.start_time, a.end_time, a.drive, a.device, "
        "a.medium, a.sector_count, a.outcome, a.note FROM acquisitions a JOIN images i ON "
        "i.id = a.image_id WHERE i.path = $1",
        {path});
    if (!rows) {
        return std::nullopt;
    }
    if (rows->empty()) {
        return std::optional<RecordRow>();
    }
    const Row& r = rows->front();
    return std::optional<RecordRow>(RecordRow{Text(r[0]), Text(r[1]), Text(r[2]), Text(r[3]),
                                              Text(r[4]), Text(r[5]), Text(r[6]), Text(r[7]),
                                              Number(r[8]), Text(r[9]), r[10]});
}

std::optional<std::vector<std::string>> Catalogue::ImagePaths() {
    const auto rows = db_->Query("SELECT path FROM images ORDER BY path");
    if (!rows) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const Row& row : *rows) {
        if (!row.empty() && row[0]) {
            paths.push_back(*row[0]);
        }
    }
    return paths;
}

}  // namespace pelidor::catalog
