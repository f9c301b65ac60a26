#include "shell/job_outcome.h"

namespace orvanta::shell {

const char* jobName(schedule::Job job)
{
    switch (job) {
    case schedule::Job::Intake: return "Ritten ophalen";
    case schedule::Job::StatusFeedback: return "Bezetmeldingen";
    case schedule::Job::InvoiceFeedback: return "Factuurmeldingen";
    }
    // A value outside the enum gives an empty name, not a null pointer, since callers build a
    // std::string from it.
    return "";
}

std::string outcomeText(const JobOutcome& outcome)
{
    std::string text = outcome.retried ? "Rit " + std::to_string(*outcome.retried) + " opnieuw" : jobName(outcome.job);
    if (outcome.failed())
        return text + ": fout: " + outcome.error;
    if (outcome.job == schedule::Job::Intake)
        return text + ": " + std::to_string(outcome.intake.booked) + " geboekt, "
             + std::to_string(outcome.intake.cancelled) + " geannuleerd";
    return text + ": " + std::to_string(outcome.feedback.reported) + " gemeld";
}

std::string refusedFetchLine(const intake::IntakeOutcome& intake)
{
    return std::string(jobName(schedule::Job::Intake)) + " geweigerd: " + intake.failure;
}

}  // namespace orvanta::shell
