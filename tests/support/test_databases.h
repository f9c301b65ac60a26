#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/statement.h"
#include "db/value.h"

namespace orvanta::test {

enum class Engine { SQLite, PostgreSQL, MariaDB };
const char* engineName(Engine e);
// Every engine of the matrix, for INSTANTIATE_TEST_SUITE_P.
std::vector<Engine> allEngines();

// This process's own unixODBC configuration (drivers and the data sources
// orvanta_sqlite, orvanta_pg and orvanta_maria), never the system's. Call
// once at start, before anything touches ODBC.
void useTestOdbcConfig();

// A server started by a CTest fixture (scripts/test-postgres, scripts/test-mariadb), if any;
// $ORVANTA_TEST_PG_DIR / $ORVANTA_TEST_MARIADB_DIR name another one's folder.
struct TestServer {
    int port = 0;
    std::string user, password, database, dataDir;
};
std::optional<TestServer> testPostgres();
std::optional<TestServer> testMariaDb();

// A dispatch database with the schema freshly applied, reached through the
// data source `dsn` with `user`/`password`.
class TestDatabase {
public:
    explicit TestDatabase(Engine engine);
    ~TestDatabase();

    Engine engine() const { return engine_; }
    const std::string& dsn() const { return dsn_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // The same database as a DSN-less ODBC string (values quoted).
    std::string connectionString() const;
    // The same database reached through 127.0.0.1:port (a relay in front of
    // the server): a data source name of its own, or a DSN-less string.
    std::string dsnThrough(int port) const;
    std::string connectionStringThrough(int port) const;
    // The server's own port (PostgreSQL and MariaDB).
    int serverPort() const;
    // The SQLite engine's database file.
    static std::string sqlitePath();

    // For setting up and checking rows; a connection of its own.
    void exec(const std::string& sql, const std::vector<db::Value>& values = {});
    std::vector<db::Row> select(const std::string& sql, const std::vector<db::Value>& values = {});
    // The one row the query gives (a test failure otherwise).
    db::Row row(const std::string& sql, const std::vector<db::Value>& values = {});
    int count(const std::string& table, const std::string& where = {}, const std::vector<db::Value>& values = {});

    // Engine-specific SQL for a test's own fixture (a trigger, a constraint).
    db::Connection& connection() { return *connection_; }

private:
    Engine engine_;
    std::string dsn_, user_, password_;
    std::unique_ptr<db::Connection> connection_;
};

// True (and the test skipped) when the engine is not available here.
bool skipWithoutEngine(Engine e);

}  // namespace orvanta::test
