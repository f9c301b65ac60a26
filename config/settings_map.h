#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "config/writable_settings.h"

namespace orvanta::config {

// A check setting's stored text: "1" for TRUE, true or 1, "0" for FALSE,
// false or 0; nothing for any other text.
std::optional<std::string> checkText(const std::string& value);

// The settings as plain values, starting from the defaults: for serve, a
// trial run, the command line and the tests. Lines are held joined by "\n".
class SettingsMap : public WritableSettings {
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

    void setText(std::string_view name, const std::string& value) override { set(std::string(name), value); }
    void setLines(std::string_view name, const std::vector<std::string>& lines) override;
    void setChecked(std::string_view name, bool on) override { set(std::string(name), on ? "1" : "0"); }
    void setChoice(std::string_view name, int index) override { set(std::string(name), std::to_string(index)); }

private:
    const std::string& raw(std::string_view name) const;
    std::map<std::string, std::string, std::less<>> values_;
    std::map<std::string, std::vector<std::string>, std::less<>> lines_;  // kept whole: a last empty line counts
};

}  // namespace orvanta::config
