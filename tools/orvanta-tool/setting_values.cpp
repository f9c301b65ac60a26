#include "tools/orvanta-tool/setting_values.h"

#include <QString>

#include <climits>
#include <cstdio>
#include <utility>

#include "cli/command_line.h"
#include "config/settings_map.h"
#include "schedule/job_schedule.h"

namespace orvanta::tool {
namespace {

using config::SettingKind;

// What a number setting can mean: the intake interval in minutes as far as
// the timer counts; debtor, company and status numbers as the databases'
// integer columns hold them. The window reads any text leniently.
std::pair<int, int> numberRange(std::string_view name)
{
    if (name == "xInterval")
        return {1, schedule::kLongestIntervalMinutes};
    if (name == "xRittenDagen")
        return {1, 3650};  // ten years: the journal's events in days
    return {0, INT_MAX};
}

// The first character XML 1.0 cannot hold, or that no setting means (a
// control character other than a tab or a line end, which the window's
// controls keep), as U+XXXX.
std::optional<std::string> unkeepableCharacter(const std::string& utf8)
{
    for (const QChar c : QString::fromStdString(utf8)) {
        const char16_t u = c.unicode();
        const bool kept = u == u'\t' || u == u'\n' || u == u'\r';
        if ((u < 0x20 && !kept) || (u >= 0x7F && u <= 0x9F) || u == 0xFFFE || u == 0xFFFF) {
            char text[8];
            std::snprintf(text, sizeof text, "U+%04X", unsigned(u));
            return std::string(text);
        }
    }
    return std::nullopt;
}

}  // namespace

const char* const kSuites[2] = {"Velbo Morlek Business Suite", "Velbo Karst Business Suite"};

std::optional<std::string> refusedValue(const config::SettingInfo& setting, const std::string& value)
{
    const std::string name(setting.name);
    if (QString::fromStdString(value).toStdString() != value)
        return name + ": the value is not UTF-8 text";
    if (const auto c = unkeepableCharacter(value))
        return name + ": the value holds the control character " + *c + ", which a settings file cannot keep";
    switch (setting.kind) {
    case SettingKind::Check:
        if (!config::checkText(value))
            return name + " takes TRUE or FALSE";
        break;
    case SettingKind::Choice:
        if (value != "0" && value != "1")
            return name + " takes 0 (" + kSuites[0] + ") or 1 (" + kSuites[1] + ")";
        break;
    case SettingKind::Lines: break;
    case SettingKind::NumberText: {
        const auto [least, most] = numberRange(setting.name);
        try {
            cli::wholeNumberOption(name, value, least, most);
        } catch (const cli::UsageError& e) {
            return e.message;
        }
        break;
    }
    default:
        if (QString::fromStdString(value).size() > kLineEditMax)
            return name + " holds at most " + std::to_string(kLineEditMax) + " characters";
    }
    return std::nullopt;
}

}  // namespace orvanta::tool
