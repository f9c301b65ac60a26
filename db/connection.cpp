#include "db/connection.h"

#include <QSqlDriver>
#include <QSqlError>

#include <sql.h>
#include <sqlext.h>

#include "db/errors.h"
#include "db/odbc_quote.h"

namespace orvanta::db {

Connection::Connection(const std::string& name) : name_(QString::fromStdString(name))
{
    QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
}

Connection::~Connection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

bool Connection::isOpen() const
{
    return QSqlDatabase::database(name_, false).isOpen();
}

void Connection::open()
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen())
        return;
    if (!db.isValid())
        throw DbError("The ODBC database driver of Qt is not available");
    const ConnectSpec spec = beforeConnect_ ? beforeConnect_() : ConnectSpec{};
    if (!spec.connectionString.empty()) {
        db.setDatabaseName(QString::fromStdString(spec.connectionString));
        db.setUserName({});
        db.setPassword({});
    } else {
        // Qt builds "DSN=<name>;UID=<user>;PWD=<password>" without quoting;
        // quoted here, a ";" in a password cannot add attributes.
        db.setDatabaseName(QString::fromStdString(odbcValue(spec.dsn)));
        db.setUserName(spec.user.empty() ? QString() : QString::fromStdString(odbcValue(spec.user)));
        db.setPassword(spec.password.empty() ? QString() : QString::fromStdString(odbcValue(spec.password)));
    }
    // A silent server must not hold the window for ever.
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeout_.count()));
    procedures_ = -1;
    if (!db.open())
        throw DbError::from(db.lastError());
}

void Connection::close()
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen())
        db.close();
}

QSqlQuery Connection::prepare(const QString& sql)
{
    open();
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError::from(q.lastError());
    return q;
}

void Connection::exec(QSqlQuery& query)
{
    if (!query.exec())
        throw DbError::from(query.lastError());
}

void Connection::execDirect(const QString& sql)
{
    open();
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (!q.exec(sql))
        throw DbError::from(q.lastError());
}

void Connection::begin()
{
    open();
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.transaction())
        throw DbError::from(db.lastError());
}

void Connection::commit()
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.commit())
        throw DbError::from(db.lastError());
}

void Connection::rollback() noexcept
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen())
        db.rollback();
}

bool Connection::supportsProcedures()
{
    open();
    if (procedures_ < 0) {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        SQLHDBC hdbc = *static_cast<SQLHDBC*>(db.driver()->handle().data());
        SQLWCHAR answer[8] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetInfoW(hdbc, SQL_PROCEDURES, answer, sizeof answer, &length);
        procedures_ = SQL_SUCCEEDED(rc) && (answer[0] == 'Y' || answer[0] == 'y');
    }
    return procedures_ == 1;
}

}  // namespace orvanta::db
