#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

namespace orvanta::db {

// Where to connect, built afresh before every connect.
struct ConnectSpec {
    // A DSN-less ODBC string ("DRIVER=...;..."), used as it stands; or else
    std::string connectionString;
    // a data source name with its login.
    std::string dsn, user, password;
};

// One ODBC connection of the link, closed until something needs it. Every
// failure is a DbError with the driver's message; the before-connect hook may
// throw SilentAbort to abandon the connect quietly.
class Connection {
public:
    using BeforeConnect = std::function<ConnectSpec()>;

    explicit Connection(const std::string& name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setBeforeConnect(BeforeConnect hook) { beforeConnect_ = std::move(hook); }
    void setLoginTimeout(std::chrono::seconds t) { loginTimeout_ = t; }

    void open();  // no-op when open
    void close();
    bool isOpen() const;

    // Statements on this connection; each opens it on demand.
    QSqlQuery prepare(const QString& sql);
    static void exec(QSqlQuery& query);  // throws DbError
    void execDirect(const QString& sql);

    void begin();
    void commit();
    void rollback() noexcept;

    // The Qt handle, for catalog questions (primary index and the like).
    QSqlDatabase database() const { return QSqlDatabase::database(name_, false); }

    // Whether the driver runs stored procedures (SQLGetInfo SQL_PROCEDURES).
    bool supportsProcedures();

private:
    QString name_;
    BeforeConnect beforeConnect_;
    std::chrono::seconds loginTimeout_{15};
    int procedures_ = -1;  // unknown until asked on an open connection
};

}  // namespace orvanta::db
