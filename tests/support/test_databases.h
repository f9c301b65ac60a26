#pragma once

#include <QSqlQuery>
#include <QVariant>

#include <memory>
#include <optional>
#include <string>

#include "db/connection.h"

namespace orvanta::test {

enum class Engine { SQLite, PostgreSQL };
const char* engineName(Engine e);

// This process's own unixODBC configuration (drivers and the data sources
// orvanta_sqlite and orvanta_pg), never the system's. Call once at start,
// before anything touches ODBC.
void useTestOdbcConfig();

// The PostgreSQL started by the CTest fixture (scripts/test-postgres), if any.
struct PgServer {
    int port = 0;
    std::string user, password, database;
};
std::optional<PgServer> testPostgres();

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

    // For setting up and checking rows; a connection of its own.
    void exec(const QString& sql, const QVariantList& values = {});
    QSqlQuery select(const QString& sql, const QVariantList& values = {});
    int count(const QString& table, const QString& where = {}, const QVariantList& values = {});

private:
    Engine engine_;
    std::string dsn_, user_, password_;
    std::unique_ptr<db::Connection> connection_;
};

// True (and the test skipped) when the engine is not available here.
bool skipWithoutEngine(Engine e);

}  // namespace orvanta::test
