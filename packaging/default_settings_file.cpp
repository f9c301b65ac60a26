// Writes the settings file the window writes at its first close with nothing
// changed: every stored setting at its default. The package lays it down
// beside the program where none is, so that the file is there, root's and
// writable by the operators' group, before the first operator starts the
// window (the folder itself takes no new file).
// usage: default_settings_file FILE   (FILE must not exist)
#include <filesystem>
#include <iostream>

#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "platform/journal_stdout.h"

int main(int argc, char* argv[])
{
    if (argc != 2 || std::filesystem::exists(argv[1])) {
        std::cerr << "usage: default_settings_file FILE (a file that is not there)\n";
        return 2;
    }
    // No password is stored, so no key is ever used: a fixed one, not the builder's.
    const orvanta::config::PasswordProtector protector(orvanta::config::PasswordProtector::Key{});
    orvanta::config::SettingsStore store(argv[1], protector);
    orvanta::config::SettingsMap defaults;
    store.load(defaults);
    store.capture(defaults);
    try {
        return store.writeBack() ? 0 : 1;
    } catch (const orvanta::config::SettingsFileError& e) {
        orvanta::platform::stderrLine("orvanta: " + std::string(e.what()));
        return 1;
    }
}
