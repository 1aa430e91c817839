// The PostgreSQL back end: libpq, loaded on first use. Parameters are sent as text and typed
// by the server from the statement; results come back as text.
#include "catalog/Database.h"

#include <libpq-fe.h>

#include "sys/LoadedLibrary.h"

namespace pelidor::catalog {
namespace {

using sys::Bind;

struct PqLibrary {
    decltype(&PQconnectdb) connect = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQfinish) finish = nullptr;
    decltype(&PQexec) exec = nullptr;
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQnfields) nfields = nullptr;
    decltype(&PQgetvalue) getValue = nullptr;
    decltype(&PQgetlength) getLength = nullptr;
    decltype(&PQgetisnull) getIsNull = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQsetNoticeProcessor) setNoticeProcessor = nullptr;
    std::string failure;  // empty once every function is bound

    PqLibrary() {
        void* lib = sys::LoadSharedLibrary(PELIDOR_LIBPQ_SONAME, failure);
        if (lib == nullptr) {
            return;
        }
        if (!Bind(lib, "PQconnectdb", connect) || !Bind(lib, "PQstatus", status) ||
            !Bind(lib, "PQerrorMessage", errorMessage) || !Bind(lib, "PQfinish", finish) ||
            !Bind(lib, "PQexec", exec) || !Bind(lib, "PQexecParams", execParams) ||
            !Bind(lib, "PQresultStatus", resultStatus) || !Bind(lib, "PQntuples", ntuples) ||
            !Bind(lib, "PQnfields", nfields) || !Bind(lib, "PQgetvalue", getValue) ||
            !Bind(lib, "PQgetlength", getLength) || !Bind(lib, "PQgetisnull", getIsNull) ||
            !Bind(lib, "PQclear", clear) ||
            !Bind(lib, "PQsetNoticeProcessor", setNoticeProcessor)) {
            failure = sys::BindFailure("a function of libpq is missing");
        }
    }
};

const PqLibrary& Library() {
    static const PqLibrary lib;
    return lib;
}

// libpq's messages end in a line feed; ours do not.
std::string Trimmed(const char* text) {
    std::string out = text != nullptr ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// The server's notices ("relation already exists, skipping") are not the user's business.
void IgnoreNotice(void*, const char*) {}

class PostgresDatabase final : public Database {
  public:
    explicit PostgresDatabase(PGconn* conn) : conn_(conn) {}
    ~PostgresDatabase() override { Library().finish(conn_); }

    Backend Kind() const override { return Backend::Postgres; }

    std::optional<std::vector<Row>> Query(const std::string& sql,
                                          const std::vector<Value>& params) override {
        const PqLibrary& lib = Library();
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*n);
                values[i] = texts[i].c_str();
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                values[i] = s->c_str();
            }
        }
        PGresult* result = lib.execParams(conn_, sql.c_str(), static_cast<int>(params.size()),
                                          nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = lib.resultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            error_ = Trimmed(lib.errorMessage(conn_));
            lib.clear(result);
            return std::nullopt;
        }
        std::vector<Row> rows;
        const int count = lib.ntuples(result);
        const int columns = lib.nfields(result);
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            Row row(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (!lib.getIsNull(result, r, c)) {
                    row[static_cast<std::size_t>(c)] = std::string(
                        lib.getValue(result, r, c), static_cast<std::size_t>(lib.getLength(result, r, c)));
                }
            }
            rows.push_back(std::move(row));
        }
        lib.clear(result);
        return rows;
    }

    bool Exec(const std::string& sql) override {
        PGresult* result = Library().exec(conn_, sql.c_str());
        const ExecStatusType status = Library().resultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok) {
            error_ = Trimmed(Library().errorMessage(conn_));
        }
        Library().clear(result);
        return ok;
    }

    bool BeginWrite() override { return Exec("BEGIN"); }

  private:
    PGconn* conn_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, std::string& why) {
    const PqLibrary& lib = Library();
    if (!lib.failure.empty()) {
        why = lib.failure;
        return nullptr;
    }
    PGconn* conn = lib.connect(conninfo.c_str());
    if (conn == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    if (lib.status(conn) != CONNECTION_OK) {
        why = Trimmed(lib.errorMessage(conn));
        lib.finish(conn);
        return nullptr;
    }
    lib.setNoticeProcessor(conn, IgnoreNotice, nullptr);
    return std::make_unique<PostgresDatabase>(conn);
}

}  // namespace pelidor::catalog
