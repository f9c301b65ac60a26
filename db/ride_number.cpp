#include "db/ride_number.h"

#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"

namespace orvanta::db {

namespace {

constexpr const char* kProcedure = "KQ_GET_NEXT_RIT_ID";

}  // namespace

std::string rideNumberSource(Connection& connection)
{
    return connection.supportsProcedures() ? std::string("the procedure ") + kProcedure
                                           : std::string("the counter table KQ_RIT_TELLER");
}

int nextRideNumber(Connection& connection)
{
    if (connection.supportsProcedures() && connection.rehearsing()) {
        if (!connection.hasProcedure(kProcedure))
            throw DbError(std::string("the procedure ") + kProcedure + " is missing");
        Statement highest(connection, "SELECT MAX(RIT) FROM VELBORIT");
        highest.execute();
        return highest.next() && !highest.value(0).isNull() ? int(highest.value(0).toInteger()) + 1 : 1;
    }
    if (connection.supportsProcedures()) {
        KeptStatement call(connection, "{call KQ_GET_NEXT_RIT_ID(?)}");
        call->bindOutputInteger(0);
        call->execute();
        const auto id = call->outputInteger(0);
        if (!id)
            throw DbError("KQ_GET_NEXT_RIT_ID returned no number");
        return int(*id);
    }
    KeptStatement bump(connection, "UPDATE KQ_RIT_TELLER SET NEXT_ID = NEXT_ID + 1");
    bump->execute();
    if (bump->rowsAffected() != 1)
        throw DbError("KQ_RIT_TELLER must hold exactly one row");
    KeptStatement read(connection, "SELECT NEXT_ID FROM KQ_RIT_TELLER");
    read->execute();
    if (!read->next())
        throw DbError("KQ_RIT_TELLER must hold exactly one row");
    return int(read->value(0).toInteger());
}

std::optional<std::string> rideNumberSubquery(Connection& connection)
{
    // A rehearsal draws no number a rollback cannot give back: nextRideNumber stands in.
    if (connection.rehearsing() || connection.dbmsName() != "PostgreSQL")
        return std::nullopt;
    return "(SELECT NEXT_ID FROM KQ_GET_NEXT_RIT_ID())";
}

}  // namespace orvanta::db
