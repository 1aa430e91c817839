#include "catalog/Database.h"

namespace pelidor::catalog {

bool IsPostgresTarget(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Database> OpenDatabase(const std::string& target, std::string& why) {
    return IsPostgresTarget(target) ? OpenPostgres(target, why) : OpenSqlite(target, why);
}

#ifdef _WIN32
// No SQLite or PostgreSQL client is built for Windows: the back ends are not compiled there.
std::unique_ptr<Database> OpenSqlite(const std::string&, std::string& why) {
    why = "the catalogue is not available in this build (it has no SQLite)";
    return nullptr;
}

std::unique_ptr<Database> OpenPostgres(const std::string&, std::string& why) {
    why = "the catalogue is not available in this build (it has no PostgreSQL client)";
    return nullptr;
}
#endif

}  // namespace pelidor::catalog
