#pragma once

#include <optional>
#include <string>

#include "config/settings_catalog.h"

namespace orvanta::tool {

// The option buttons of "Koppeling", by their ids (the stored index).
extern const char* const kSuites[2];

// The window's line edits hold no longer text (QLineEdit's maxLength, in UTF-16 units).
constexpr int kLineEditMax = 32767;

// Why the window's control for `setting` could not hold `value`, as the
// settings command refuses it and the check names it in a settings file:
// text that is no UTF-8, a control character a settings file cannot keep, a
// check box other than TRUE/FALSE, a link method other than 0 or 1, a number
// that is no whole number in its range, a text longer than a line edit.
// Nothing when it could.
std::optional<std::string> refusedValue(const config::SettingInfo& setting, const std::string& value);

}  // namespace orvanta::tool
