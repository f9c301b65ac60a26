#include "intake/intake_cycle.h"

#include <random>

#include "db/errors.h"
#include "intake/planning_writer.h"
#include "intake/ride_writer.h"
#include "intake/trip_values.h"
#include "service/errors.h"

namespace orvanta::intake {

IntakeCycle::IntakeCycle(const config::SettingsRecord& settings, jobs::JobHost& host,
                         jobs::DatabaseConnections& connections, jobs::ClientFactory makeClient,
                         std::function<int()> random)
    : settings_(settings), host_(host), connections_(connections), makeClient_(std::move(makeClient)),
      random_(std::move(random))
{
    if (!random_) {
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        random_ = [engine] { return int((*engine)() % 1000); };
    }
}

IntakeOutcome IntakeCycle::run()
{
    IntakeOutcome outcome;
    std::vector<std::string> memoLines;
    const auto retrieving = makeClient_();
    const auto confirming = makeClient_();

    std::unique_ptr<service::RequestTripResponse> reply;
    try {
        reply = retrieving->retrieveTrips(settings_.text("SoapInlognaam"), settings_.text("SoapWachtwoord"));
    } catch (const service::ServiceError& e) {
        host_.reportFetchFailure(e.what());
        outcome.failure = e.what();
        return outcome;
    }
    if (!reply || reply->Code != 100) {
        // Not said by the job (the service's answer is its own); kept for the
        // health state, and warned of where the shell is told to (warnOfRefusedFetch).
        outcome.failure = "de service gaf antwoordcode " + std::to_string(reply ? reply->Code : 0);
        outcome.refused = true;
        return outcome;
    }

    PlanningWriter planning(settings_, host_, connections_.planningConnection(), random_);
    RideWriter rides(settings_, host_, connections_.rideConnection());
    // The run's connections are kept from trip to trip (a login per trip
    // costs more than the trip) and let go when the run ends, however it ends.
    const jobs::DatabaseConnections::RunScope connectionsOfThisRun(connections_);
    for (const auto& entry : reply->TripArray.value()) {
        host_.atSafePoint();
        if (host_.shouldStop())
            return outcome;  // the trips before are written and confirmed; no next one is begun
        if (!entry)
            continue;  // an empty entry carries no trip to write or confirm
        const service::Trip& trip = *entry;
        const int status = trip.StatusCode;
        const int method = settings_.choice("Koppelingsmethode");
        memoLines.clear();

        // A booking needs a calendar date and time; without one the trip is
        // left for the service to send again, and the run goes on. Without a
        // writer for the link method nothing needs the date.
        db::DateTime tripTime;
        if ((method == 0 || method == 1) && (status == 0 || status == 6)) {
            std::string why;
            const auto t = tripDateTime(trip, &why);
            if (!t) {
                host_.log("Rit " + std::to_string(trip.TripId) + " niet verwerkt: " + why);
                ++outcome.notStored;
                continue;
            }
            tripTime = *t;
        }
        // Values the database refuses for this one trip leave it for the
        // service to send again; the trips behind it are still booked. Any
        // other database failure (connection, login, SQL) ends the run.
        TripWritten written = TripWritten::Untouched;
        try {
            if (method == 0)
                written = planning.write(trip, tripTime);
            if (method == 1)
                written = rides.write(trip, tripTime, memoLines);
        } catch (const db::DbError& e) {
            if (!e.isDataError())
                throw;
            host_.log("Rit " + std::to_string(trip.TripId) + " niet verwerkt: " + e.what());
            ++outcome.notStored;
            continue;
        }
        if (written == TripWritten::NotStored) {
            ++outcome.notStored;
            continue;
        }
        outcome.booked += written == TripWritten::Booked;
        outcome.cancelled += written == TripWritten::Cancelled;

        if (settings_.checked("AutoBevestigen")) {
            const std::string id = std::to_string(trip.TripId);
            host_.log("Bevestiging rit: " + id);
            const auto answer = confirming->confirmTrip(settings_.text("SoapInlognaam"),
                                                        settings_.text("SoapWachtwoord"), trip.TripId);
            // No record to read a code from: not processed, as code 0.
            const int code = answer ? answer->Code : 0;
            if (code == 100)
                host_.log("Bevestiging rit: " + id + " verwerkt");
            else
                host_.log("Bevestiging rit: " + std::to_string(code) + " verwerkingsfout");
        }
    }
    return outcome;
}

}  // namespace orvanta::intake
