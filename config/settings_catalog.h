#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::config {

class WritableSettings;

enum class SettingKind { Text, MaskedText, NumberText, Lines, Check, Choice };

struct SettingInfo {
    std::string_view name;  // the control's name
    SettingKind kind;
    std::string_view value;  // default: text; lines joined by "\n"; "0"/"1" for a check; the index for a choice
};

// The 25 settings with their defaults, in the order of the window's pages.
std::span<const SettingInfo> settingsCatalog();
const SettingInfo* findSetting(std::string_view name);

// Sets every setting of `controls` to its default, as a new window starts.
void applyDefaults(WritableSettings& settings);

// The passwords are the masked texts: stored protected, never shown or logged.
inline bool isPassword(const SettingInfo& s)
{
    return s.kind == SettingKind::MaskedText;
}
bool isPassword(std::string_view name);
// Their names, in the catalog's order.
const std::vector<std::string>& passwordNames();

}  // namespace orvanta::config
