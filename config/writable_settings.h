#pragma once

#include "config/settings_record.h"

namespace orvanta::config {

// Settings that can also be set by name: the window's controls, or a plain
// map. The settings store loads into and captures from this.
class WritableSettings : public SettingsRecord {
public:
    virtual void setText(std::string_view name, const std::string& value) = 0;
    virtual void setLines(std::string_view name, const std::vector<std::string>& lines) = 0;
    virtual void setChecked(std::string_view name, bool on) = 0;
    virtual void setChoice(std::string_view name, int index) = 0;  // -1 = nothing selected
};

struct SettingInfo;

// One setting of `from` into `to`, by its kind.
void copySetting(const SettingsRecord& from, WritableSettings& to, const SettingInfo& setting);
// Every setting of the catalog.
void copySettings(const SettingsRecord& from, WritableSettings& to);

}  // namespace orvanta::config
