#include "shell/link_files.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/settings_store.h"
#include "eventlog/daily_log_file.h"
#include "platform/state_folder.h"

namespace orvanta::shell {
namespace {

std::optional<std::string> nonEmpty(const Environment& environment, const std::string& name)
{
    auto v = environment(name);
    if (v && v->empty())
        return std::nullopt;
    return v;
}

// The entry of a ":" list of folders (STATE_DIRECTORY=, LOGS_DIRECTORY=) that
// is an instance's own: it ends in /instance/NAME, and NAME may hold a ":".
// Without an instance: the last entry (state) or the first (logs).
std::string ownEntry(const std::string& list, const std::optional<std::string>& instance, bool last)
{
    if (instance && !instance->empty()) {
        const std::string own = "/instance/" + *instance;
        if (list.ends_with(own)) {
            // For instance "a:b" the list "/s:/s/instance/a:b" ends in the own part, which starts
            // at 5; the last colon before that is at 2, so the entry is "/s/instance/a:b".
            const size_t start = list.size() - own.size();
            const size_t colon = start == 0 ? std::string::npos : list.rfind(':', start - 1);
            return list.substr(colon == std::string::npos ? 0 : colon + 1);
        }
    }
    // Without a colon both forms give the whole list: npos + 1 is 0, and substr takes npos as "to
    // the end".
    return last ? list.substr(list.rfind(':') + 1) : list.substr(0, list.find(':'));
}

}  // namespace

std::optional<std::string> processEnvironment(const std::string& name)
{
    if (const char* v = std::getenv(name.c_str()))
        return std::string(v);
    return std::nullopt;
}

LinkFiles linkFiles(const std::filesystem::path& settingsFile, const Environment& environment)
{
    LinkFiles files;
    files.settingsFile = settingsFile;
    const auto instance = environment("ORVANTA_INSTANCE");
    if (const auto state = nonEmpty(environment, "STATE_DIRECTORY"))
        files.healthFile = std::filesystem::path(ownEntry(*state, instance, true)) / "health";
    else if (const auto folder = platform::stateFolder())
        files.healthFile = *folder / "health" / linkName(settingsFile);
    if (files.healthFile)
        files.journalFile = files.healthFile->parent_path()
                          / (files.healthFile->filename().string() + ".ritten.sqlite");
    if (const auto logs = nonEmpty(environment, "LOGS_DIRECTORY"); logs && logs->front() != ':')
        files.logFolder = ownEntry(*logs, instance, false);
    else
        files.logFolder = eventlog::DailyLogFile::defaultFolder() / linkName(settingsFile);
    return files;
}

LinkFiles userLinkFiles(const std::filesystem::path& settingsFile)
{
    return linkFiles(settingsFile, [](const std::string&) { return std::optional<std::string>(); });
}

std::string linkName(const std::filesystem::path& settingsFile)
{
    std::error_code ec;
    // Resolving symbolic links and dots gives one file one name however its path is spelled;
    // weakly_canonical also accepts a file that does not exist yet.
    std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(settingsFile), ec);
    if (ec)
        full = std::filesystem::absolute(settingsFile);
    std::uint32_t hash = 2166136261u;  // FNV-1a: stable across builds and runs
    for (unsigned char c : full.string())
        hash = (hash ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return settingsFile.stem().string() + "-" + hex;
}

std::filesystem::path settingsFileBesideProgram()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QString::fromLatin1(config::SettingsStore::kFileName))
        .toStdString();
}

Environment UnitRun::lookup() const
{
    // The list is copied into the function, which may so outlive the UnitRun; its entries come
    // before the process's own.
    return [environment = environment](const std::string& name) -> std::optional<std::string> {
        for (const auto& [key, value] : environment)
            if (key == name)
                return value;
        return processEnvironment(name);
    };
}

// The instance goes into paths as it stands: pass an empty one or one that isInstanceName()
// accepts.
UnitRun unitRun(const std::string& instance)
{
    // The same folders as packaging/orvanta.service and orvanta@.service.
    const auto root = nonEmpty(processEnvironment, "ORVANTA_ROOT");
    const std::filesystem::path base = root ? std::filesystem::path(*root) : std::filesystem::path("/");
    // relative_path() drops the leading slash, as joining an absolute path would throw the base
    // away. With root /tmp/x the state folder becomes /tmp/x/var/lib/orvanta.
    const auto under = [&](const char* path) { return (base / std::filesystem::path(path).relative_path()).string(); };
    UnitRun run;
    run.instance = instance;
    run.stateRoot = under("/var/lib/orvanta");
    const std::string state = run.stateRoot.string();
    if (instance.empty()) {
        run.settingsFile = under("/etc/orvanta/MorlekOrvanta.xml");
        run.environment = {
            {"STATE_DIRECTORY", state}, {"LOGS_DIRECTORY", under("/var/log/orvanta")}, {"XDG_STATE_HOME", state}};
    } else {
        const std::string own = "/instance/" + instance;
        run.settingsFile = under("/etc/orvanta") + "/" + instance + ".xml";
        run.optionsFile = under("/etc/orvanta") + "/" + instance + ".env";
        // The shared folder comes first and the instance's own last, where ownEntry() looks for
        // it.
        run.environment = {{"STATE_DIRECTORY", state + ":" + state + own},
                           {"LOGS_DIRECTORY", under("/var/log/orvanta") + own},
                           {"XDG_STATE_HOME", state + own},
                           {"ORVANTA_INSTANCE", instance}};
    }
    run.environment.emplace_back("XDG_CONFIG_HOME", state + "/config");
    run.environment.emplace_back("LC_ALL", "C.UTF-8");
    return run;
}

bool isInstanceName(const std::string& name)
{
    // The name becomes part of file and folder paths: a slash, "." or ".." would lead to another
    // folder, and a null character would cut the path short.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

std::string instanceNamed(const std::string& argument)
{
    std::string name = argument;
    if (name.starts_with("orvanta@") && name.ends_with(".service"))
        name = name.substr(8, name.size() - 8 - 8);
    return isInstanceName(name) ? name : std::string();
}

}  // namespace orvanta::shell
