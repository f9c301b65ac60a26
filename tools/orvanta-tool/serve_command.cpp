#include "tools/orvanta-tool/serve_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <stop_token>
#include <thread>

#include "config/daily_log_file.h"
#include "config/database_connections.h"
#include "config/journal_stdout.h"
#include "config/lenient_number.h"
#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "config/systemd_notify.h"
#include "feedback/feedback_job.h"
#include "intake/intake_cycle.h"
#include "liveness/bounded_wait.h"
#include "schedule/job_schedule.h"
#include "tools/orvanta-tool/call_command.h"
#include "tools/orvanta-tool/counting_client.h"
#include "tools/orvanta-tool/job_options.h"
#include "tools/orvanta-tool/service_host.h"
#include "tools/orvanta-tool/service_signals.h"

namespace orvanta::tool {
namespace {

const char* const kServeUsage = "usage: orvanta-tool serve [--settings FILE] [--endpoint URL] [--ca-file FILE]";

struct ServeOptions {
    std::filesystem::path settingsFile;
    JobOptions job;  // endpoint and trusted CAs; its settings stay unused
};

ServeOptions parseServeOptions(const std::vector<std::string>& args)
{
    ServeOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--settings")
            o.settingsFile = optionValue(args, i);
        else if (a == "--endpoint")
            o.job.endpoint = optionValue(args, i);
        else if (a == "--ca-file")
            addCaFile(o.job.transport, optionValue(args, i));
        else
            throw UsageError{"unknown argument: " + a + "\n" + kServeUsage};
    }
    if (o.settingsFile.empty())  // the window's own file, beside the program
        o.settingsFile = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QString::fromLatin1(config::SettingsStore::kFileName))
                             .toStdString();
    return o;
}

// The stored text of a setting, as the store would write it back.
std::string storedText(const config::SettingsStore& store, const std::string& name)
{
    std::smatch m;
    const std::string text = store.serialize();
    const std::regex element("<" + name + "_Text>([^<]*)<", std::regex::icase);
    return std::regex_search(text, m, element) ? m[1].str() : std::string();
}

struct LoadedSettings {
    config::SettingsMap settings;
    std::vector<std::string> unopened;  // passwords stored protected that did not open: loaded empty
};

// Reads the whole file into fresh settings; throws with the reason when it does not load.
LoadedSettings loadSettings(const std::filesystem::path& file, const std::function<void(const std::string&)>& log)
{
    if (!std::filesystem::is_regular_file(file))
        throw config::SettingsFileError("settings file not found: " + file.string());
    // A protector of its own: the key is looked up afresh at each load, so one
    // that set-password made or changed since the last finds its passwords.
    const auto protector = config::PasswordProtector::forCurrentUser();
    config::SettingsStore store(file, protector);
    LoadedSettings loaded;
    store.load(loaded.settings, log);
    for (const std::string name : {"P_PASWOORD", "SoapWachtwoord"})
        if (const std::string stored = storedText(store, name);
            loaded.settings.text(name).empty() && config::PasswordProtector::looksProtected(stored)
            && !protector.unprotect(stored))
            loaded.unopened.push_back(name);
    return loaded;
}

// Shortened time for the tests: ORVANTA_MINUTE_MS=200 makes a minute 200 ms.
int minuteMs()
{
    const char* v = std::getenv("ORVANTA_MINUTE_MS");
    const int ms = v ? config::lenientNumber(v) : 0;
    return ms > 0 ? ms : 60000;
}

const char* jobName(schedule::Job job)
{
    switch (job) {
    case schedule::Job::Intake: return "Ritten ophalen";
    case schedule::Job::StatusFeedback: return "Bezetmeldingen";
    case schedule::Job::InvoiceFeedback: return "Factuurmeldingen";
    }
    return "";
}

// One line for `systemctl status`: when, what ran, what it did or the error.
std::string statusLine(schedule::Job job, const ServiceHost& host)
{
    std::string what = jobName(job);
    if (host.error)
        what += ": fout: " + *host.error;
    else if (job == schedule::Job::Intake)
        what += ": " + std::to_string(host.booked) + " geboekt, " + std::to_string(host.cancelled) + " geannuleerd";
    else
        what += ": " + std::to_string(host.accepted) + " gemeld";
    return config::logLine(host.now(), what);
}

// The systemd watchdog's keep-alives, from a thread of their own: a job blocked
// in a wait that ends by itself (a service call, a login, a statement) keeps
// the service alive however long the wait takes. They stop once the process
// has shown no progress for a whole interval outside such a wait (stuck past
// a wait's bound, or spinning), and systemd ends it.
class WatchdogKeepAlive {
public:
    explicit WatchdogKeepAlive(std::chrono::microseconds interval)
        : thread_([interval](std::stop_token stop) {
              std::mutex m;
              std::condition_variable_any wake;
              std::unique_lock lock(m);
              while (!stop.stop_requested()) {
                  if (liveness::alive(interval))
                      config::systemd::watchdog();
                  wake.wait_for(lock, stop, interval / 2, [] { return false; });
              }
          })
    {
    }

private:
    std::jthread thread_;  // stopped and joined on destruction
};

}  // namespace

int runServe(const std::vector<std::string>& args)
{
    const ServeOptions options = parseServeOptions(args);
    const std::filesystem::path& file = options.settingsFile;
    // Exit code 2 when the settings say not to run or cannot be read: the unit
    // does not restart for it (RestartPreventExitStatus=2), so the reason is an
    // error line, found by `journalctl -p err`.
    const auto refuse = [](const std::string& why) {
        config::stderrLine(why);
        return 2;
    };

    config::SettingsMap settings;
    try {
        settings = loadSettings(file, [](const std::string& line) { config::stderrLine(line); }).settings;
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (!settings.checked("AutoIn"))
        return refuse("AutoIn is off in " + file.string() + ": nothing to do");

    config::DailyLogFile logFile(config::DailyLogFile::serviceFolder());  // its trouble: error lines on stderr
    ServiceHost host(config::JournalStdout(), &logFile, [] { return ServiceSignals::stopRequested(); });
    config::DatabaseConnections connections(settings, host);
    const intake::ClientFactory makeClient = [&options, &host] {
        return std::make_shared<CountingClient>(options.job.makeClient(), host.accepted);
    };

    schedule::JobSchedule::Options scheduleOptions;
    scheduleOptions.minuteMs = minuteMs();
    schedule::JobSchedule schedule(settings, scheduleOptions);
    bool stopping = false;
    // A stop that arrived while the job was being picked starts no job.
    schedule.intake = [&] {
        if (!host.shouldStop())
            intake::IntakeCycle(settings, host, connections, makeClient).Rittenophalen();
    };
    schedule.statusFeedback = [&] {
        if (!host.shouldStop())
            feedback::FeedbackJob(settings, host, connections, makeClient).BEZETClick();
    };
    schedule.invoiceFeedback = [&] {
        if (!host.shouldStop())
            feedback::FeedbackJob(settings, host, connections, makeClient).FACTUURClick();
    };
    schedule.errorHook = [&host](const std::exception& e) { host.logError(e.what()); };
    schedule.jobStarted = [&host](schedule::Job) { host.startCounting(); };
    schedule.jobEnded = [&](schedule::Job job, const std::string*) {
        config::systemd::status(statusLine(job, host));
        if (stopping)
            QCoreApplication::exit(0);  // the run in hand is done
    };

    const auto stop = [&] {
        if (!stopping) {
            stopping = true;
            config::systemd::stopping();
            host.log("Stopverzoek ontvangen");
            schedule.shutDown();
        }
        if (!schedule.jobRunning())
            QCoreApplication::exit(0);
    };
    const auto reload = [&] {
        try {
            // The store's own line would say a password that does not open was left empty; here it is not.
            auto [fresh, unopened] = loadSettings(file, {});
            // A password that does not open (set under another key, the key file gone)
            // keeps the one in force; the file's other settings take effect.
            for (const std::string& name : unopened)
                fresh.setText(name, settings.text(name));
            const bool intervalChanged = config::lenientNumber(fresh.text("xInterval"))
                                         != config::lenientNumber(settings.text("xInterval"));
            settings = std::move(fresh);
            host.log("Instellingen opnieuw gelezen uit " + file.string());
            for (const std::string& name : unopened)
                host.logError("Paswoord " + name + " kon niet worden ontsleuteld; het vorige blijft gelden");
            // As in the window: the intake stops within a second, feedback timers once armed go on.
            if (!settings.checked("AutoIn"))
                host.log("Automatische verwerking staat uit: er worden geen ritten opgehaald");
            // A changed interval counts from now, not from the next run's end.
            if (intervalChanged)
                schedule.rearmIntake();
        } catch (const std::exception& e) {
            host.logError("Instellingen niet opnieuw gelezen, de vorige blijven gelden: " + std::string(e.what()));
        }
    };
    ServiceSignals serviceSignals(stop, reload);

    // Progress is the event loop turning (and a job's safe points, see
    // ServiceHost::letMessagesThrough); the keep-alives go out while there is.
    QTimer beat;
    std::optional<WatchdogKeepAlive> keepAlive;
    if (const auto interval = config::systemd::watchdogInterval()) {
        beat.setInterval(std::max<int>(int(interval->count() / 4000), 1));
        QObject::connect(&beat, &QTimer::timeout, [] { liveness::beat(); });
        beat.start();
    }

    host.log("Automatische verwerking gestart met " + file.string());
    config::systemd::ready();
    // Keep-alives only once READY=1 is out: systemd reads them as coming from a started service.
    if (const auto interval = config::systemd::watchdogInterval()) {
        liveness::beat();
        keepAlive.emplace(*interval);
    }
    return QCoreApplication::exec();
}

}  // namespace orvanta::tool
