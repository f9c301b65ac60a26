#include "shell/link_shell.h"

#include "config/lenient_number.h"
#include "config/writable_settings.h"
#include "eventlog/log_line.h"
#include "feedback/feedback_job.h"
#include "intake/intake_cycle.h"
#include "jobs/silent_abort.h"
#include "service/soap_client.h"
#include "shell/link_settings.h"
#include "shell/trip_retry.h"

namespace orvanta::shell {

LinkShell::LinkShell(config::WritableSettings& settings, LinkFace& face, ShellOptions options)
    : settings_(settings), face_(face), options_(std::move(options)), connections_(settings, *this),
      schedule_(settings, options_.schedule)
{
    if (!options_.makeClient)
        options_.makeClient = [] { return service::GetWebServiceSoap(); };
    if (options_.logFolder)
        logFile_.emplace(*options_.logFolder, options_.clock);
    if (!options_.planningConnectionString.empty())
        connections_.setPlanningConnectionString(options_.planningConnectionString);
    if (options_.statementLimit) {
        connections_.planningConnection().setStatementTimeout(*options_.statementLimit);
        connections_.rideConnection().setStatementTimeout(*options_.statementLimit);
    }
    if (options_.journalFile)
        journal_.emplace(*options_.journalFile, TripJournalKeeper::Say{[this](const std::string& l) { logWarning(l); },
                                                                       [this](const std::string& l) { log(l); }});
    health_.settingsFile = options_.settingsFile.string();
    health_.started = now();

    schedule_.intake = [this] { runJob(schedule::Job::Intake); };
    schedule_.statusFeedback = [this] { runJob(schedule::Job::StatusFeedback); };
    schedule_.invoiceFeedback = [this] { runJob(schedule::Job::InvoiceFeedback); };
    schedule_.errorHook = [this](const std::exception& e) { logError(e.what()); };
    schedule_.jobStarted = [this](schedule::Job job) {
        running_ = JobOutcome{};
        running_.job = job;
        running_.started = now();
    };
    schedule_.jobEnded = [this](schedule::Job job, const std::string* error) { jobEnded(job, error); };
}

LinkShell::~LinkShell() = default;

void LinkShell::reportFetchFailure(const std::string& message)
{
    running_.error = message;
    // Also where a box shows it: the box is gone once clicked, the line stays.
    logError(message);
    face_.showErrorBox(message);
}

void LinkShell::logWarning(const std::string& message)
{
    const std::string line = eventlog::logLine(now(), message);
    if (logFile_)
        logFile_->append(line);
    face_.showWarningLine(line);
}

void LinkShell::write(const std::string& message, bool error)
{
    // The line is stamped once, so the day's file and the face show the same time.
    const std::string line = eventlog::logLine(now(), message);
    if (logFile_)
        logFile_->append(line);
    face_.showLine(line, error);
}

void LinkShell::loadSettingsFile()
{
    // What the store could not apply is said as an error line, as it reaches no screen.
    SettingsFromFile loaded = readSettingsFile(options_.settingsFile,
                                               [this](const std::string& line) { logError(line); });
    config::copySettings(loaded.settings, settings_);
}

void LinkShell::reloadSettingsFile()
{
    const std::string& file = options_.settingsFile.string();
    try {
        // The store's own line would say a password that does not open was left empty; here it is not.
        SettingsFromFile fresh = readSettingsFile(options_.settingsFile);
        // A file emptied or cut while being edited would switch the link to the
        // defaults, and so off: the settings in force stay until it holds some.
        if (!fresh.holdsSettings)
            throw std::runtime_error(file + " holds no settings (no Configuration element with FOrvanta in it)");
        // A password that does not open (set under another key, the key file gone)
        // keeps the one in force; the file's other settings take effect.
        for (const std::string& name : fresh.unopened)
            fresh.settings.setText(name, settings_.text(name));
        const bool intervalChanged = config::lenientNumber(fresh.settings.text("xInterval"))
                                  != config::lenientNumber(settings_.text("xInterval"));
        config::copySettings(fresh.settings, settings_);
        log("Instellingen opnieuw gelezen uit " + file);
        for (const std::string& name : fresh.unopened)
            logError("Paswoord " + name + " kon niet worden ontsleuteld; het vorige blijft gelden");
        // As in the window: the intake stops within a second, feedback timers once armed go on.
        if (!settings_.checked("AutoIn"))
            log("Automatische verwerking staat uit: er worden geen ritten opgehaald");
        // A changed interval counts from now, not from the next run's end.
        if (intervalChanged)
            schedule_.rearmIntake();
    } catch (const std::exception& e) {
        logError("Instellingen niet opnieuw gelezen, de vorige blijven gelden: " + std::string(e.what()));
    }
}

void LinkShell::openSettingsStore()
{
    // protector_ is declared before ownStore_, so the store is destroyed first and its protector
    // outlives it.
    protector_ = std::make_unique<config::PasswordProtector>(config::PasswordProtector::forCurrentUser());
    ownStore_ = std::make_unique<config::SettingsStore>(options_.settingsFile, *protector_);
    store_ = ownStore_.get();
}

void LinkShell::loadStoredSettings()
{
    if (store_)
        store_->load(settings_, [this](const std::string& line) { log(line); });
}

void LinkShell::captureSettings()
{
    // The first capture stands: settings changed after it are not written back, even though
    // writeBackSettings calls this again.
    if (store_ && !store_->captured())
        store_->capture(settings_);
}

std::optional<std::string> LinkShell::writeBackSettings()
{
    if (!store_)
        return std::nullopt;
    captureSettings();
    return store_->writeBack().notice;
}

JobOutcome LinkShell::runOnce(schedule::Job job)
{
    // Cleared first, so that a value found after the call comes from this run. Without it, a job
    // that did not start would return the outcome of an earlier one.
    last_.reset();
    switch (job) {
    case schedule::Job::Intake: schedule_.runIntakeNow(); break;
    case schedule::Job::StatusFeedback: schedule_.runStatusFeedbackNow(); break;
    case schedule::Job::InvoiceFeedback: schedule_.runInvoiceFeedbackNow(); break;
    }
    if (last_)
        return *last_;
    JobOutcome none;  // another job was running: this one did not start
    none.job = job;
    return none;
}

void LinkShell::runJob(schedule::Job job)
{
    // A stop that arrived while the job was being picked starts no job.
    if (shouldStop())
        return;
    // Set after the stop check: a run that was stopped before it began keeps `ran` false, and
    // jobEnded then leaves the health state alone unless the outcome failed.
    running_.ran = true;
    try {
        runJobBody(job);
    } catch (const jobs::SilentAbort&) {
        // Only marks the outcome; the exception goes on to the schedule, which called this job.
        running_.abandoned = true;
        throw;
    }
}

void LinkShell::runJobBody(schedule::Job job)
{
    switch (job) {
    case schedule::Job::Intake:
        if (retry_) {
            running_.retried = retry_;
            retryTrip(*retry_, settings_, *this, connections_, options_.makeClient, *journal_, running_);
            break;
        }
        intake::IntakeCycle(settings_, *this, connections_, options_.makeClient).run(running_.intake);
        if (running_.error.empty())
            running_.error = running_.intake.failure;
        break;
    case schedule::Job::StatusFeedback:
        feedback::FeedbackJob(settings_, *this, connections_, options_.makeClient)
            .run(feedback::FeedbackKind::Status, running_.feedback);
        break;
    case schedule::Job::InvoiceFeedback:
        feedback::FeedbackJob(settings_, *this, connections_, options_.makeClient)
            .run(feedback::FeedbackKind::Invoice, running_.feedback);
        break;
    }
}

LinkShell::RetryResult LinkShell::retry(std::int64_t tripId)
{
    requireFailing(tripId);
    if (schedule_.jobRunning())
        throw std::runtime_error("er loopt al een taak; probeer het zo opnieuw");
    retry_ = tripId;
    const JobOutcome outcome = runOnce(schedule::Job::Intake);
    retry_.reset();
    const auto failure = journal_->failing().failure(tripId);
    if (!failure)
        return {false, {}};
    return {true, outcome.failed() ? outcome.error : tripjournal::eventText(failure->last.event)};
}

void LinkShell::putAside(std::int64_t tripId, const std::string& reason)
{
    requireFailing(tripId);
    const auto at = now();
    const std::string text = reason + " (door " + operatorName() + ")";
    recordInJournal({0, "Negeren", options_.faceName, at, at, "Rit " + std::to_string(tripId) + " terzijde gelegd"},
                    {jobs::TripEvent(at, jobs::TripEventKind::PutAside, tripId, text)});
    writeHealth();
}

void LinkShell::requireFailing(std::int64_t tripId)
{
    if (!journal_ || !journal_->open())
        throw std::runtime_error("geen rittenjournaal" + (journal_ ? ": " + journal_->problem() : std::string()));
    if (!journal_->failing().failure(tripId))
        throw std::runtime_error("Rit " + std::to_string(tripId) + " mislukt niet");
    // A link that ran no job yet (a command) keeps the jobs' health as the link left it.
    if (options_.healthFile && health_.intervalMinutes == 0) {
        try {
            health_ = HealthState::readFrom(*options_.healthFile);
        } catch (const std::exception&) {
        }
    }
}

void LinkShell::writeHealth()
{
    if (!options_.healthFile)
        return;
    try {
        health_.writeTo(*options_.healthFile);
    } catch (const std::exception& e) {
        logError("Gezondheid niet bewaard: " + std::string(e.what()));
    }
}

void LinkShell::recordInJournal(const tripjournal::RunRecord& run, const jobs::TripEvents& events)
{
    // Read leniently, as the window reads every number; nothing sensible is the default.
    const int keepDays = config::lenientNumber(settings_.text("xRittenDagen"));
    const auto changes = journal_->record(run, events, now(), keepDays >= 1 ? keepDays : 92);
    // Once when a trip starts failing and once when it stops, never once per run.
    for (const auto& change : changes) {
        if (change.started)
            logWarning("Rit " + std::to_string(change.tripId) + " mislukt: " + change.text);
        else
            log("Rit " + std::to_string(change.tripId) + " mislukt niet meer");
    }
    health_.journalProblem = journal_->problem();
    health_.recordFailing(journal_->failing());
}

void LinkShell::jobEnded(schedule::Job job, const std::string* error)
{
    running_.job = job;
    running_.ended = now();
    if (error)
        running_.error = *error;
    // A feedback run that reported rows says so, so that it shows that feedback works.
    if (job != schedule::Job::Intake && !running_.failed() && running_.feedback.reported > 0)
        log(outcomeText(running_));
    if (options_.warnOfRefusedFetch && job == schedule::Job::Intake && running_.intake.refused)
        logWarning(refusedFetchLine(running_.intake));
    last_ = running_;
    if (running_.ran || running_.failed()) {
        if (options_.addToHealthState && options_.healthFile) {
            // Read again at every run: the link itself may have written since.
            try {
                health_ = HealthState::readFrom(*options_.healthFile);
            } catch (const std::exception&) {
                // none yet, or not one: this run begins it
            }
            health_.settingsFile = options_.settingsFile.string();
            if (!health_.started)
                health_.started = running_.started;
        }
        // Before the health state, which shows whether the journal is kept.
        if (journal_) {
            jobs::TripEvents events = running_.intake.events;
            events.insert(events.end(), running_.feedback.events.begin(), running_.feedback.events.end());
            recordInJournal({0, running_.retried ? "Opnieuw" : jobName(job), options_.faceName, running_.started,
                             running_.ended, outcomeText(running_)},
                            events);
        }
        // A retry is no run of the job: its last run and success stay as they were.
        if (!running_.retried) {
            health_.intervalMinutes = schedule::intakeIntervalMinutes(settings_.text("xInterval"),
                                                                      schedule_.minuteMs());
            health_.record(running_);
        }
        health_.logUnwritten = logFile_ && logFile_->failing() ? logFile_->folder().string() : std::string();
        writeHealth();
    }
    face_.jobEnded(running_);
}

}  // namespace orvanta::shell
