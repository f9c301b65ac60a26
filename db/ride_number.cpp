#include "db/ride_number.h"

#include <QVariant>

#include "db/connection.h"
#include "db/errors.h"

namespace orvanta::db {

int nextRideNumber(Connection& connection)
{
    if (connection.supportsProcedures()) {
        QSqlQuery call = connection.prepare(QStringLiteral("{call KQ_GET_NEXT_RIT_ID(?)}"));
        call.bindValue(0, 0, QSql::Out);
        Connection::exec(call);
        bool ok = false;
        const int id = call.boundValue(0).toInt(&ok);
        if (!ok)
            throw DbError("KQ_GET_NEXT_RIT_ID returned no number");
        return id;
    }
    QSqlQuery bump = connection.prepare(QStringLiteral("UPDATE KQ_RIT_TELLER SET NEXT_ID = NEXT_ID + 1"));
    Connection::exec(bump);
    if (bump.numRowsAffected() != 1)
        throw DbError("KQ_RIT_TELLER must hold exactly one row");
    QSqlQuery read = connection.prepare(QStringLiteral("SELECT NEXT_ID FROM KQ_RIT_TELLER"));
    Connection::exec(read);
    if (!read.next())
        throw DbError("KQ_RIT_TELLER must hold exactly one row");
    return read.value(0).toInt();
}

}  // namespace orvanta::db
