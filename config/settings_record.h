#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta::config {

// The settings, read at the moment of use by name (the names of the window's
// controls). The window reads its controls; serve, a trial run, the tests and
// the command-line tool use a plain map of values (SettingsMap), the settings
// command one that holds them as the controls would.
class SettingsRecord {
public:
    virtual ~SettingsRecord() = default;
    virtual std::string text(std::string_view name) const = 0;  // text, masked text, number (text)
    virtual std::vector<std::string> lines(std::string_view name) const = 0;
    virtual bool checked(std::string_view name) const = 0;
    virtual int choice(std::string_view name) const = 0;  // -1 = nothing selected
};

}  // namespace orvanta::config
