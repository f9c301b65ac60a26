#include "headless/serve_command.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "cli/command_line.h"
#include "cli/link_options.h"
#include "config/settings_map.h"
#include "eventlog/log_line.h"
#include "headless/headless_face.h"
#include "headless/service_signals.h"
#include "headless/systemd_notify.h"
#include "headless/watchdog_keep_alive.h"
#include "liveness/bounded_wait.h"
#include "platform/journal_stdout.h"
#include "service/soap_client.h"
#include "shell/link_files.h"
#include "shell/link_shell.h"

namespace orvanta::headless {
namespace {

using cli::UsageError;

std::string serveUsage()
{
    return "usage: orvanta-tool serve [--settings FILE | --instance NAME | --service] "
         + cli::linkOptionsUsage(cli::kServeOptions);
}

cli::LinkOptions parseServeOptions(const std::vector<std::string>& args)
{
    cli::LinkOptions o;
    for (size_t i = 0; i < args.size(); ++i)
        if (!cli::takeLinkOption(args, i, cli::kServeOptions, o))
            throw UsageError{"unknown argument: " + args[i] + "\n" + serveUsage()};
    if (o.settingsFile.empty())  // the window's own file, beside the program
        o.settingsFile = shell::settingsFileBesideProgram();
    return o;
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

namespace {

int serveLink(const std::vector<std::string>& args)
{
    const cli::LinkOptions options = parseServeOptions(args);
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

    HeadlessFace face(platform::JournalStdout(), [] { return ServiceSignals::stopRequested(); });
    shell::ShellOptions shellOptions;
    shellOptions.makeClient = [&options] {
        return service::GetWebServiceSoap(options.endpoint, std::make_shared<service::SoapClient>(options.transport));
    };
    // Under systemd the unit's folders; otherwise the link's own, as the window's.
    shellOptions.useFiles(shell::linkFiles(file));
    shellOptions.faceName = "service";
    shellOptions.warnOfRefusedFetch = true;
    config::SettingsMap settings;
    shell::LinkShell link(settings, face, shellOptions);
    try {
        link.loadSettingsFile();
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (!settings.checked("AutoIn"))
        return refuse("AutoIn is off in " + file.string() + ": nothing to do");
    schedule::JobSchedule& schedule = link.schedule();

    bool stopping = false;
    face.onJobEnded = [&](const shell::JobOutcome& outcome) {
        systemd::status(eventlog::logLine(outcome.ended, shell::outcomeText(outcome)));
        if (stopping)
            QCoreApplication::exit(0);  // the run in hand is done
    };

    const auto stop = [&] {
        if (!stopping) {
            stopping = true;
            systemd::stopping();
            link.log("Stopverzoek ontvangen");
            link.stop();
        }
        if (!schedule.jobRunning())
            QCoreApplication::exit(0);
    };
    const auto reload = [&] { link.reloadSettingsFile(); };
    ServiceSignals serviceSignals(stop, reload);

    // Progress is the event loop turning (and a job's safe points, see
    // HeadlessFace::atSafePoint); the keep-alives go out while there is.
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

}  // namespace

int runServe(const std::vector<std::string>& args)
{
    return systemd::underServiceManager([&] { return serveLink(args); });
}

}  // namespace orvanta::headless
