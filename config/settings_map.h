#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "config/settings_record.h"

namespace orvanta::config {

// The settings as plain values, starting from the defaults: for the command
// line and the tests. Lines are held joined by "\n".
class SettingsMap : public SettingsRecord {
public:
    SettingsMap();

    // Throws std::invalid_argument for an unknown name or a value the kind cannot hold.
    void set(const std::string& name, const std::string& value);
    // "NAME=VALUE" as typed on the command line.
    void assign(const std::string& nameIsValue);

    std::string text(std::string_view name) const override;
    std::vector<std::string> lines(std::string_view name) const override;
    bool checked(std::string_view name) const override;
    int choice(std::string_view name) const override;

private:
    const std::string& raw(std::string_view name) const;
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace orvanta::config
