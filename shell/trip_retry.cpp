#include "shell/trip_retry.h"

#include <cstdlib>
#include <stdexcept>

#include "feedback/feedback_job.h"
#include "intake/intake_cycle.h"
#include "intake/trip_json.h"

namespace orvanta::shell {

void retryTrip(std::int64_t tripId, const config::SettingsRecord& settings, jobs::JobHost& host,
               jobs::DatabaseConnections& connections, const jobs::ClientFactory& makeClient,
               TripJournalKeeper& journal, JobOutcome& outcome)
{
    using K = jobs::TripEventKind;
    const auto failures = journal.failing().openFailures(tripId);
    const auto open = [&](K kind) {
        for (const auto& f : failures)
            if (f.event.kind == kind)
                return &f;
        return static_cast<const tripjournal::JournalEvent*>(nullptr);
    };
    intake::IntakeCycle intake(settings, host, connections, makeClient);
    if (open(K::NotStored)) {
        const auto json = journal.tripAsFetched(tripId);
        if (!json)
            throw std::runtime_error("rit " + std::to_string(tripId)
                                     + ": het rittenjournaal heeft de rit niet zoals de service hem stuurde");
        intake.writeAgain(*intake::tripFromJson(*json), outcome.intake);
    } else if (const auto* refused = open(K::ConfirmRefused)) {
        intake.confirmAgain(std::int32_t(tripId), refused->event.ride, outcome.intake);
    }
    for (const auto& f : failures) {
        if (f.event.kind != K::ReportRefused)
            continue;
        const auto kind = f.event.reason.starts_with("factuur") ? feedback::FeedbackKind::Invoice
                                                                : feedback::FeedbackKind::Status;
        feedback::FeedbackOutcome reported;
        try {
            feedback::FeedbackJob(settings, host, connections, makeClient).reportAgain(kind, tripId, reported);
        } catch (...) {
            outcome.feedback.events.insert(outcome.feedback.events.end(), reported.events.begin(),
                                           reported.events.end());
            throw;
        }
        outcome.feedback.reported += reported.reported;
        outcome.feedback.refused += reported.refused;
        outcome.feedback.events.insert(outcome.feedback.events.end(), reported.events.begin(), reported.events.end());
    }
}

std::string operatorName()
{
    for (const char* name : {"SUDO_USER", "USER", "LOGNAME", "USERNAME"})
        if (const char* v = std::getenv(name); v && *v)
            return v;
    return "onbekend";
}

}  // namespace orvanta::shell
