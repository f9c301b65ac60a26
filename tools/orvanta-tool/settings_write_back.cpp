/*
 * Guards and finishes a change to a settings file. runSettings calls refuseAWrongPath before it
 * makes the store, and writeSettingsBack once the store has captured the new values.
 */
#include "tools/orvanta-tool/settings_write_back.h"

#include <pugixml.hpp>

#include <iostream>
#include <string>
#include <string_view>

#include "cli/command_line.h"

#include "config/settings_store.h"
#include "platform/journal_stdout.h"

namespace orvanta::tool {

bool writeSettingsBack(const config::SettingsStore& store)
{
    try {
        // A notice does not make the write a failure. Exceptions other than SettingsFileError pass
        // on to the caller.
        if (const auto written = store.writeBack(); written.notice)
            std::cerr << "orvanta: " << *written.notice << std::endl;
        return true;
    } catch (const config::SettingsFileError& e) {
        platform::stderrLine("orvanta: " + std::string(e.what()));
        return false;
    }
}

void refuseAWrongPath(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path real = file;
    // symlink_status looks at the link itself; canonical then fails if its target is missing. From
    // here on the target's folder and file are tested, not the link's.
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        real = fs::canonical(file, ec);
        if (ec)
            throw cli::UsageError{file.string() + " is a symbolic link to " + fs::read_symlink(file, ec).string()
                                  + ", which does not exist; nothing made"};
    }
    // A bare file name has no parent path and means the current folder.
    const fs::path folder = real.parent_path().empty() ? fs::path(".") : real.parent_path();
    if (!fs::is_directory(folder, ec))
        throw cli::UsageError{"no folder " + folder.string() + "; nothing made (settings makes no folders)"};
    if (!fs::exists(real, ec))
        return;
    pugi::xml_document doc;
    // Only XML that parses and has another root is refused here; a file that does not parse is
    // left to the store.
    if (doc.load_file(real.c_str()) && std::string_view(doc.document_element().name()) != "Configuration")
        throw cli::UsageError{file.string() + " is not a settings file (its root element is <"
                              + doc.document_element().name() + ">, not <Configuration>); nothing changed"};
}

}  // namespace orvanta::tool
