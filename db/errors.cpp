#include "db/errors.h"

#include <QSqlError>

namespace orvanta::db {

DbError DbError::from(const QSqlError& error)
{
    // The driver's diagnostic is what an operator can act on; Qt's own text
    // ("Unable to connect") only says which call failed.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    return DbError(text.toStdString());
}

}  // namespace orvanta::db
