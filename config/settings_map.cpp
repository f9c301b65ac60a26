/*
 * Holds settings as text in one map and line lists in a second, both keyed by name. The setters
 * end in set(), which finds the setting's kind in the catalog, checks the value against it and
 * only then stores. Readers convert on each call and throw for a name that has no entry.
 */
#include "config/settings_map.h"

#include <sstream>

#include "config/settings_catalog.h"

namespace orvanta::config {

namespace {

std::vector<std::string> splitLines(const std::string& text)
{
    // getline gives no line after a final "\n": "a\n" yields one line, "a\n\n" yields "a" and "",
    // and empty text yields none.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace

SettingsMap::SettingsMap()
{
    applyDefaults(*this);
}

std::optional<std::string> checkText(const std::string& value)
{
    if (value == "TRUE" || value == "true" || value == "1")
        return std::string("1");
    if (value == "FALSE" || value == "false" || value == "0")
        return std::string("0");
    return std::nullopt;
}

void SettingsMap::set(const std::string& name, const std::string& value)
{
    const SettingInfo* info = findSetting(name);
    if (!info)
        throw std::invalid_argument("unknown setting: " + name);
    std::string v = value;
    if (info->kind == SettingKind::Check) {
        std::optional<std::string> stored = checkText(v);
        if (!stored)
            throw std::invalid_argument(name + " takes TRUE or FALSE");
        // Storing only "1" or "0" lets checked() compare with "1" alone.
        v = std::move(*stored);
    } else if (info->kind == SettingKind::Choice) {
        if (v.empty() || v.find_first_not_of("-0123456789") != std::string::npos)
            throw std::invalid_argument(name + " takes an item number");
    }
    // Reached only after the checks, so a refused value leaves the old one in place.
    values_[name] = v;
    if (info->kind == SettingKind::Lines)
        lines_[name] = splitLines(v);
}

void SettingsMap::assign(const std::string& nameIsValue)
{
    // Splits at the first '=', so a value may hold more: "A=b=c" sets A to "b=c", and "A=" sets it
    // to empty text.
    const size_t eq = nameIsValue.find('=');
    if (eq == std::string::npos)
        throw std::invalid_argument("expected NAME=VALUE: " + nameIsValue);
    set(nameIsValue.substr(0, eq), nameIsValue.substr(eq + 1));
}

const std::string& SettingsMap::raw(std::string_view name) const
{
    const auto it = values_.find(name);
    if (it == values_.end())
        throw std::invalid_argument("unknown setting: " + std::string(name));
    return it->second;
}

std::string SettingsMap::text(std::string_view name) const
{
    return raw(name);
}

std::vector<std::string> SettingsMap::lines(std::string_view name) const
{
    const auto it = lines_.find(name);
    if (it == lines_.end())
        throw std::invalid_argument("not a line list: " + std::string(name));
    return it->second;
}

bool SettingsMap::checked(std::string_view name) const
{
    return raw(name) == "1";
}

int SettingsMap::choice(std::string_view name) const
{
    return std::stoi(raw(name));
}

}  // namespace orvanta::config

namespace orvanta::config {

void SettingsMap::setLines(std::string_view name, const std::vector<std::string>& lines)
{
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    set(std::string(name), joined);
    // Replaces the list set() split from the joined text, which loses a last empty line: {"a", ""}
    // joins to "a\n" and splits to {"a"}.
    lines_[std::string(name)] = lines;
}

}  // namespace orvanta::config
