#include "shell/link_files.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdint>
#include <cstdio>

#include "config/settings_store.h"
#include "eventlog/daily_log_file.h"
#include "platform/state_folder.h"

namespace orvanta::shell {

std::string linkName(const std::filesystem::path& settingsFile)
{
    std::error_code ec;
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

std::optional<std::filesystem::path> healthFileFor(const std::filesystem::path& settingsFile)
{
    if (const auto folder = platform::stateFolder())
        return *folder / "health" / linkName(settingsFile);
    return std::nullopt;
}

std::filesystem::path settingsFileBesideProgram()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QString::fromLatin1(config::SettingsStore::kFileName))
        .toStdString();
}

std::filesystem::path logFolderFor(const std::filesystem::path& settingsFile)
{
    return eventlog::DailyLogFile::defaultFolder() / linkName(settingsFile);
}

bool isInstanceName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

std::filesystem::path unitHealthFile(const std::string& instance)
{
    const std::filesystem::path state = kServiceStateFolder;
    return instance.empty() ? state / "health" : state / "instance" / instance / "health";
}

}  // namespace orvanta::shell
