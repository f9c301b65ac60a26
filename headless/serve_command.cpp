#include "headless/serve_command.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "cli/command_line.h"
#include "config/lenient_number.h"
#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "eventlog/daily_log_file.h"
#include "eventlog/log_line.h"
#include "headless/headless_face.h"
#include "headless/service_signals.h"
#include "headless/systemd_notify.h"
#include "headless/watchdog_keep_alive.h"
#include "liveness/bounded_wait.h"
#include "platform/journal_stdout.h"
#include "service/soap_client.h"
#include "shell/link_files.h"
#include "shell/minute_length.h"
#include "shell/link_shell.h"

namespace orvanta::headless {
namespace {

using cli::optionValue;
using cli::UsageError;

const char* const kServeUsage =
    "usage: orvanta-tool serve [--settings FILE] [--service-host HOST] [--endpoint URL] [--ca-file FILE]";

struct ServeOptions {
    std::filesystem::path settingsFile;
    std::string endpoint;
    service::TransportOptions transport = service::TransportOptions::defaults();
};

ServeOptions parseServeOptions(const std::vector<std::string>& args)
{
    ServeOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--settings")
            o.settingsFile = optionValue(args, i);
        else if (a == "--service-host")  // instead of the build's: another customer's service
            cli::useServiceHostOption(optionValue(args, i));
        else if (a == "--endpoint")
            o.endpoint = optionValue(args, i);
        else if (a == "--ca-file")
            cli::addCaFile(o.transport, optionValue(args, i));
        else
            throw UsageError{"unknown argument: " + a + "\n" + kServeUsage};
    }
    if (o.settingsFile.empty())  // the window's own file, beside the program
        o.settingsFile = shell::settingsFileBesideProgram();
    return o;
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
        if (const std::string stored = store.storedText(name); loaded.settings.text(name).empty()
                                                               && config::PasswordProtector::looksProtected(stored)
                                                               && !protector.unprotect(stored))
            loaded.unopened.push_back(name);
    return loaded;
}

// Under systemd the service's own state folder (StateDirectory=, the last of
// a ":" list: an instance's own); otherwise the user's, one file per settings file.
std::optional<std::filesystem::path> healthFile(const std::filesystem::path& settingsFile)
{
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        const std::string list = state;
        return std::filesystem::path(list.substr(list.rfind(':') + 1)) / "health";
    }
    return shell::healthFileFor(settingsFile);
}

}  // namespace

// An instance of orvanta@.service (ORVANTA_INSTANCE=%i) must have folders of
// its own: a name that is no single folder name ("..", ".") would have
// systemd drop its StateDirectory=, and the instance write another unit's files.
std::optional<std::string> instanceRefusal()
{
    const char* name = std::getenv("ORVANTA_INSTANCE");
    if (!name)
        return std::nullopt;
    const std::string n = name;
    if (!shell::isInstanceName(n))
        return "the instance name \"" + n + "\" cannot have folders of its own; nothing started";
    const char* state = std::getenv("STATE_DIRECTORY");
    const std::string own = "/instance/" + n;
    if (state && !std::string(state).ends_with(own))
        return "the instance " + n + " has no state folder of its own (" + state + "); nothing started";
    return std::nullopt;
}

int runServe(const std::vector<std::string>& args)
{
    const ServeOptions options = parseServeOptions(args);
    const std::filesystem::path& file = options.settingsFile;
    // Exit code 2 when the settings say not to run or cannot be read: the unit
    // does not restart for it (RestartPreventExitStatus=2), so the reason is an
    // error line, found by `journalctl -p err`.
    const auto refuse = [](const std::string& why) {
        platform::stderrLine(why);
        return 2;
    };
    if (const auto why = instanceRefusal())
        return refuse(*why);

    config::SettingsMap settings;
    try {
        settings = loadSettings(file, [](const std::string& line) { platform::stderrLine(line); }).settings;
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (!settings.checked("AutoIn"))
        return refuse("AutoIn is off in " + file.string() + ": nothing to do");

    HeadlessFace face(platform::JournalStdout(), [] { return ServiceSignals::stopRequested(); });
    shell::ShellOptions shellOptions;
    shellOptions.schedule.minuteMs = shell::minuteLengthMs();
    shellOptions.makeClient = [&options] {
        return service::GetWebServiceSoap(options.endpoint, std::make_shared<service::SoapClient>(options.transport));
    };
    // Under systemd the unit's log folder; otherwise the link's own, as the window's.
    // Its trouble: error lines on stderr.
    shellOptions.logFolder = std::getenv("LOGS_DIRECTORY") ? eventlog::DailyLogFile::serviceFolder()
                                                           : shell::logFolderFor(file);
    shellOptions.healthFile = healthFile(file);
    shellOptions.settingsFile = file.string();
    shell::LinkShell link(settings, face, shellOptions);
    face.errorLine = [&link](const std::string& message) { link.logError(message); };
    schedule::JobSchedule& schedule = link.schedule();

    bool stopping = false;
    face.onJobEnded = [&](const shell::JobOutcome& outcome) {
        // The window keeps a refused fetch out of its log; a service that no
        // one watches says it, once per run, as a warning.
        if (outcome.job == schedule::Job::Intake && outcome.intake.refused)
            link.logWarning(shell::refusedFetchLine(outcome.intake));
        systemd::status(eventlog::logLine(outcome.ended, shell::outcomeText(outcome)));
        if (stopping)
            QCoreApplication::exit(0);  // the run in hand is done
    };

    const auto stop = [&] {
        if (!stopping) {
            stopping = true;
            systemd::stopping();
            link.log("Stopverzoek ontvangen");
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
            link.log("Instellingen opnieuw gelezen uit " + file.string());
            for (const std::string& name : unopened)
                link.logError("Paswoord " + name + " kon niet worden ontsleuteld; het vorige blijft gelden");
            // As in the window: the intake stops within a second, feedback timers once armed go on.
            if (!settings.checked("AutoIn"))
                link.log("Automatische verwerking staat uit: er worden geen ritten opgehaald");
            // A changed interval counts from now, not from the next run's end.
            if (intervalChanged)
                schedule.rearmIntake();
        } catch (const std::exception& e) {
            link.logError("Instellingen niet opnieuw gelezen, de vorige blijven gelden: " + std::string(e.what()));
        }
    };
    ServiceSignals serviceSignals(stop, reload);

    // Progress is the event loop turning (and a job's safe points, see
    // HeadlessFace::letMessagesThrough); the keep-alives go out while there is.
    QTimer beat;
    std::optional<WatchdogKeepAlive> keepAlive;
    if (const auto interval = systemd::watchdogInterval()) {
        beat.setInterval(std::max<int>(int(interval->count() / 4000), 1));
        QObject::connect(&beat, &QTimer::timeout, [] { liveness::beat(); });
        beat.start();
    }

    link.log("Automatische verwerking gestart met " + file.string());
    systemd::ready();
    // Keep-alives only once READY=1 is out: systemd reads them as coming from a started service.
    if (const auto interval = systemd::watchdogInterval()) {
        liveness::beat();
        keepAlive.emplace(*interval);
    }
    return QCoreApplication::exec();
}

}  // namespace orvanta::headless
