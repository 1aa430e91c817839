// A catalogue's database: an SQLite file, or a PostgreSQL server named by a connection string.
// Both are reached through the one small interface below, so the schema (Schema.h) and every
// query (Catalogue.h) are written once. SQL is written with numbered parameters ($1, $2 ...,
// each used once and in order), which both back ends take.
//
// The client libraries (libsqlite3, libpq) are loaded on first use, never linked: a
// pelidor-cli run that does not open a catalogue does not pay for loading them. A build for a
// system without them (Windows) has no back end: OpenDatabase says so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelidor::catalog {

// A value bound to a parameter: NULL, an integer or a text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;
// A row of a result: each column as text (integers in decimal), nullopt for NULL.
using Row = std::vector<std::optional<std::string>>;

enum class Backend { Sqlite, Postgres };

class Database {
  public:
    virtual ~Database() = default;
    virtual Backend Kind() const = 0;
    // Runs `sql` with `params` bound to $1, $2 ...; the rows it returns (none for a statement
    // that returns none). nullopt on failure, with the server's or library's words in
    // LastError().
    virtual std::optional<std::vector<Row>> Query(const std::string& sql,
                                                  const std::vector<Value>& params = {}) = 0;
    // Runs `sql` (one statement or several separated by ';', no parameters); false on failure.
    virtual bool Exec(const std::string& sql) = 0;
    // Starts a transaction that writes: SQLite takes its write lock at once (BEGIN
    // IMMEDIATE), so two writers wait for each other instead of failing at commit.
    virtual bool BeginWrite() = 0;
    const std::string& LastError() const { return error_; }

    bool Commit() { return Exec("COMMIT"); }
    // Runs `sql` that undoes work (ROLLBACK, ROLLBACK TO SAVEPOINT); the error that led to it
    // stays in LastError().
    void Undo(const std::string& sql) {
        const std::string kept = error_;
        Exec(sql);
        error_ = kept;
    }
    void Rollback() { Undo("ROLLBACK"); }

  protected:
    std::string error_;
};

// Whether `target` names a PostgreSQL server: it starts with postgresql:// or postgres://.
bool IsPostgresTarget(const std::string& target);

// Opens the database `target`: a PostgreSQL connection string (IsPostgresTarget), else the path
// of an SQLite file, created when missing. nullptr with the reason in `why` when the client
// library cannot be loaded, the server refuses the connection or the file cannot be opened
// or is not an SQLite database.
std::unique_ptr<Database> OpenDatabase(const std::string& target, std::string& why);

// The back ends, for OpenDatabase.
std::unique_ptr<Database> OpenSqlite(const std::string& path, std::string& why);
std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, std::string& why);

}  // namespace pelidor::catalog
