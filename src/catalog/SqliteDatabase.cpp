// The SQLite back end: libsqlite3, loaded on first use. A catalogue file is opened in WAL mode
// with synchronous=NORMAL (a commit is one append, not two flushes: thousands of images are
// added in seconds, and a crash loses at most the last images, never the file) and waits up
// to 30 s for another writer.
#include "catalog/Database.h"

#include <sqlite3.h>

#include <map>

#include "sys/LoadedLibrary.h"

namespace pelidor::catalog {
namespace {

using sys::Bind;

struct SqliteLibrary {
    decltype(&sqlite3_open_v2) open = nullptr;
    decltype(&sqlite3_close_v2) close = nullptr;
    decltype(&sqlite3_errmsg) errmsg = nullptr;
    decltype(&sqlite3_exec) exec = nullptr;
    decltype(&sqlite3_prepare_v2) prepare = nullptr;
    decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
    decltype(&sqlite3_bind_text) bindText = nullptr;
    decltype(&sqlite3_bind_null) bindNull = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_reset) reset = nullptr;
    decltype(&sqlite3_clear_bindings) clearBindings = nullptr;
    decltype(&sqlite3_column_count) columnCount = nullptr;
    decltype(&sqlite3_column_type) columnType = nullptr;
    decltype(&sqlite3_column_text) columnText = nullptr;
    decltype(&sqlite3_column_bytes) columnBytes = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_busy_timeout) busyTimeout = nullptr;
    decltype(&sqlite3_free) free = nullptr;
    std::string failure;  // empty once every function is bound

    SqliteLibrary() {
        void* lib = sys::LoadSharedLibrary(PELIDOR_SQLITE_SONAME, failure);
        if (lib == nullptr) {
            return;
        }
        if (!Bind(lib, "sqlite3_open_v2", open) || !Bind(lib, "sqlite3_close_v2", close) ||
            !Bind(lib, "sqlite3_errmsg", errmsg) || !Bind(lib, "sqlite3_exec", exec) ||
            !Bind(lib, "sqlite3_prepare_v2", prepare) ||
            !Bind(lib, "sqlite3_bind_int64", bindInt64) ||
            !Bind(lib, "sqlite3_bind_text", bindText) ||
            !Bind(lib, "sqlite3_bind_null", bindNull) || !Bind(lib, "sqlite3_step", step) ||
            !Bind(lib, "sqlite3_reset", reset) ||
            !Bind(lib, "sqlite3_clear_bindings", clearBindings) ||
            !Bind(lib, "sqlite3_column_count", columnCount) ||
            !Bind(lib, "sqlite3_column_type", columnType) ||
            !Bind(lib, "sqlite3_column_text", columnText) ||
            !Bind(lib, "sqlite3_column_bytes", columnBytes) ||
            !Bind(lib, "sqlite3_finalize", finalize) ||
            !Bind(lib, "sqlite3_busy_timeout", busyTimeout) || !Bind(lib, "sqlite3_free", free)) {
            failure = sys::BindFailure("a function of libsqlite3 is missing");
        }
    }
};

const SqliteLibrary& Library() {
    static const SqliteLibrary lib;
    return lib;
}

// "$1" as SQLite spells a numbered parameter: "?1". No statement of ours has a '$' elsewhere.
std::string SqliteParameters(const std::string& sql) {
    std::string out = sql;
    for (char& c : out) {
        if (c == '$') {
            c = '?';
        }
    }
    return out;
}

class SqliteDatabase final : public Database {
  public:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    ~SqliteDatabase() override {
        for (auto& [sql, statement] : statements_) {
            Library().finalize(statement);
        }
        Library().close(db_);
    }

    Backend Kind() const override { return Backend::Sqlite; }

    std::optional<std::vector<Row>> Query(const std::string& sql,
                                          const std::vector<Value>& params) override {
        const SqliteLibrary& lib = Library();
        sqlite3_stmt* statement = Prepared(sql);
        if (statement == nullptr) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
                lib.bindInt64(statement, at, *n);
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                lib.bindText(statement, at, s->data(), static_cast<int>(s->size()),
                             SQLITE_TRANSIENT);
            } else {
                lib.bindNull(statement, at);
            }
        }
        std::vector<Row> rows;
        int status = SQLITE_ROW;
        while ((status = lib.step(statement)) == SQLITE_ROW) {
            const int columns = lib.columnCount(statement);
            Row row(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (lib.columnType(statement, c) != SQLITE_NULL) {
                    const auto* text = lib.columnText(statement, c);
                    const int bytes = lib.columnBytes(statement, c);
                    row[static_cast<std::size_t>(c)] =
                        std::string(reinterpret_cast<const char*>(text),
                                    static_cast<std::size_t>(bytes));
                }
            }
            rows.push_back(std::move(row));
        }
        if (status != SQLITE_DONE) {
            error_ = lib.errmsg(db_);
        }
        lib.reset(statement);
        lib.clearBindings(statement);
        if (status != SQLITE_DONE) {
            return std::nullopt;
        }
        return rows;
    }

    bool Exec(const std::string& sql) override {
        char* message = nullptr;
        if (Library().exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            error_ = message != nullptr ? message : Library().errmsg(db_);
            Library().free(message);
            return false;
        }
        return true;
    }

    bool BeginWrite() override { return Exec("BEGIN IMMEDIATE"); }

  private:
    // The statement of `sql`, prepared once and kept: adding an image runs the same few
    // statements for every file.
    sqlite3_stmt* Prepared(const std::string& sql) {
        const auto found = statements_.find(sql);
        if (found != statements_.end()) {
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        const std::string text = SqliteParameters(sql);
        if (Library().prepare(db_, text.c_str(), static_cast<int>(text.size() + 1), &statement,
                              nullptr) != SQLITE_OK) {
            error_ = Library().errmsg(db_);
            return nullptr;
        }
        statements_.emplace(sql, statement);
        return statement;
    }

    sqlite3* db_;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, std::string& why) {
    const SqliteLibrary& lib = Library();
    if (!lib.failure.empty()) {
        why = lib.failure;
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (lib.open(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        why = db != nullptr ? lib.errmsg(db) : "out of memory";
        lib.close(db);
        return nullptr;
    }
    lib.busyTimeout(db, 30000);
    auto database = std::make_unique<SqliteDatabase>(db);
    // The first statement reads the file: one that is not a database fails here.
    if (!database->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY;")) {
        why = database->LastError();
        return nullptr;
    }
    return database;
}

}  // namespace pelidor::catalog
