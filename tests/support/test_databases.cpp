#include "tests/support/test_databases.h"

#include <gtest/gtest.h>

#include <QSqlRecord>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "db/odbc_quote.h"
#include "db/schema.h"
#include "tests/support/temp_dir.h"

namespace orvanta::test {
namespace {

TempDir& odbcDir()
{
    static TempDir dir;
    return dir;
}

std::string sqliteFile()
{
    return odbcDir().file("dispatch.db").string();
}

}  // namespace

const char* engineName(Engine e)
{
    return e == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

std::optional<PgServer> testPostgres()
{
    std::ifstream in(ORVANTA_TEST_PG_DIR "/pg.env");
    if (!in)
        return std::nullopt;
    PgServer pg;
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "PORT")
            pg.port = std::stoi(value);
        else if (key == "USER")
            pg.user = value;
        else if (key == "PASSWORD")
            pg.password = value;
        else if (key == "DATABASE")
            pg.database = value;
    }
    return pg.port ? std::optional(pg) : std::nullopt;
}

void useTestOdbcConfig()
{
    const auto dir = odbcDir().path();
    writeFile(dir / "odbcinst.ini",
              "[SQLite3]\nDriver=libsqlite3odbc.so\n\n"
              "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n\n"
              "[FreeTDS]\nDriver=libtdsodbc.so\n");
    std::string dsns = "[orvanta_sqlite]\nDriver=SQLite3\nDatabase=" + sqliteFile() + "\nTimeout=10000\n\n";
    if (const auto pg = testPostgres())
        dsns += "[orvanta_pg]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" + std::to_string(pg->port)
              + "\nDatabase=" + pg->database + "\n\n";
    writeFile(dir / "odbc.ini", dsns);
    writeFile(dir / "user-odbc.ini", "");
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir / "user-odbc.ini").c_str(), 1);
}

bool skipWithoutEngine(Engine e)
{
    return e == Engine::PostgreSQL && !testPostgres();
}

TestDatabase::TestDatabase(Engine engine) : engine_(engine)
{
    static std::atomic<int> counter{0};
    if (engine == Engine::SQLite) {
        dsn_ = "orvanta_sqlite";
        user_ = "sa";
        std::filesystem::remove(sqliteFile());
    } else {
        const auto pg = testPostgres();
        if (!pg)
            throw std::runtime_error("no test PostgreSQL (run the tests through ctest)");
        dsn_ = "orvanta_pg";
        user_ = pg->user;
        password_ = pg->password;
    }
    connection_ = std::make_unique<db::Connection>("test-inspect-" + std::to_string(++counter));
    connection_->setBeforeConnect([this] { return db::ConnectSpec{{}, dsn_, user_, password_}; });
    if (engine == Engine::PostgreSQL) {
        connection_->execDirect("DROP SCHEMA public CASCADE");
        connection_->execDirect("CREATE SCHEMA public");
        db::applySchema(*connection_, db::schemaScript("postgresql"));
    } else {
        db::applySchema(*connection_, db::schemaScript("sqlite"));
    }
}

TestDatabase::~TestDatabase() = default;

std::string TestDatabase::connectionString() const
{
    if (engine_ == Engine::SQLite)
        return "DRIVER=SQLite3;Database=" + sqliteFile() + ";Timeout=10000";
    const auto pg = testPostgres();
    return "DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + std::to_string(pg->port)
         + ";Database=" + db::odbcValue(pg->database) + ";UID=" + db::odbcValue(user_)
         + ";PWD=" + db::odbcValue(password_);
}

void TestDatabase::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery q = connection_->prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    db::Connection::exec(q);
}

QSqlQuery TestDatabase::select(const QString& sql, const QVariantList& values)
{
    QSqlQuery q = connection_->prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    db::Connection::exec(q);
    return q;
}

int TestDatabase::count(const QString& table, const QString& where, const QVariantList& values)
{
    QSqlQuery q = select("SELECT COUNT(*) FROM " + table + (where.isEmpty() ? QString() : " WHERE " + where), values);
    return q.next() ? q.value(0).toInt() : -1;
}

}  // namespace orvanta::test
