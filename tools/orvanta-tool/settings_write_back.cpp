#include "tools/orvanta-tool/settings_write_back.h"

#include <iostream>
#include <string>

#include "config/settings_store.h"
#include "platform/journal_stdout.h"

namespace orvanta::tool {

bool writeSettingsBack(const config::SettingsStore& store)
{
    try {
        if (const auto written = store.writeBack(); written.notice)
            std::cerr << "orvanta: " << *written.notice << std::endl;
        return true;
    } catch (const config::SettingsFileError& e) {
        platform::stderrLine("orvanta: " + std::string(e.what()));
        return false;
    }
}

}  // namespace orvanta::tool
