#include "config/settings_catalog.h"

#include <array>
#include <string>
#include <vector>

#include "config/writable_settings.h"

namespace orvanta::config {
namespace {

using K = SettingKind;

constexpr std::array<SettingInfo, 25> kCatalog{{
    {"StandaardDebiteur", K::NumberText, "0"},
    {"StandaardBedrijf", K::NumberText, "1"},
    {"StandaardTerminalCode", K::Text, "cen"},
    {"StandaardLocaties", K::Lines, "KWSL=1\nHead Office=1\nBrug=1\nCash=1"},
    {"StandaardFilter", K::Text, "@"},
    {"StandaardVervoer", K::Text, "P"},
    {"xContant", K::Text, "CASH"},
    {"xSR", K::Text, "@"},
    {"xInterval", K::NumberText, "1"},
    {"P_SQLSERVER", K::Text, ""},
    {"P_INLOGNAAM", K::Text, "sa"},
    {"P_PASWOORD", K::MaskedText, ""},
    {"P_DATABASE", K::Text, ""},
    {"Koppelingsmethode", K::Choice, "0"},
    {"AutoIn", K::Check, "0"},
    {"AutoBevestigen", K::Check, "0"},
    {"xRittenDagen", K::NumberText, "92"},  // how long the trip journal keeps events
    {"xBezet", K::Check, "0"},
    {"xbss", K::NumberText, "0"},
    {"xbes", K::NumberText, "0"},
    {"xFactuur", K::Check, "0"},
    {"xfss", K::NumberText, "0"},
    {"xfes", K::NumberText, "0"},
    {"SoapInlognaam", K::Text, "test"},
    {"SoapWachtwoord", K::MaskedText, ""},
}};

}  // namespace

std::span<const SettingInfo> settingsCatalog()
{
    return kCatalog;
}

// Exact, case-sensitive match; null for an unknown name.
const SettingInfo* findSetting(std::string_view name)
{
    for (const SettingInfo& s : kCatalog)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool isPassword(std::string_view name)
{
    const SettingInfo* s = findSetting(name);
    return s && isPassword(*s);
}

const std::vector<std::string>& passwordNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const SettingInfo& s : kCatalog)
            if (isPassword(s))
                out.emplace_back(s.name);
        return out;
    }();
    return names;
}

void copySetting(const SettingsRecord& from, WritableSettings& to, const SettingInfo& s)
{
    switch (s.kind) {
    case K::Lines: to.setLines(s.name, from.lines(s.name)); break;
    case K::Check: to.setChecked(s.name, from.checked(s.name)); break;
    case K::Choice: to.setChoice(s.name, from.choice(s.name)); break;
    default: to.setText(s.name, from.text(s.name));
    }
}

void copySettings(const SettingsRecord& from, WritableSettings& to)
{
    for (const SettingInfo& s : kCatalog)
        copySetting(from, to, s);
}

void applyDefaults(WritableSettings& settings)
{
    for (const SettingInfo& s : kCatalog) {
        const std::string value(s.value);
        switch (s.kind) {
        case K::Lines: {
            std::vector<std::string> lines;
            // Splits at each line feed: for "KWSL=1\nHead Office=1" the first end is 6 and the
            // next start 7. The last piece has no line feed after it, and substr cuts the
            // oversized count to what is left. An empty value would give one empty line.
            for (size_t start = 0;;) {
                const size_t end = value.find('\n', start);
                lines.push_back(value.substr(start, end - start));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
            settings.setLines(s.name, lines);
            break;
        }
        case K::Check: settings.setChecked(s.name, value == "1"); break;
        // std::stoi throws on text that is no number, so a Choice default must be a decimal index.
        case K::Choice: settings.setChoice(s.name, std::stoi(value)); break;
        // Text, MaskedText and NumberText: numbers stay text here.
        default: settings.setText(s.name, value);
        }
    }
}

}  // namespace orvanta::config
