#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/password_protector.h"
#include "config/settings_controls.h"

namespace pugi {
class xml_document;
class xml_node;
}

namespace orvanta::config {

// The settings file cannot be read as XML; the message names the file.
class SettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the settings between runs in "MorlekOrvanta.xml": the tree is read
// once when made, loaded into the controls at the first showing, captured
// from them when a close goes on, and written back once at the end.
class SettingsStore {
public:
    static constexpr const char* kFileName = "MorlekOrvanta.xml";

    // Reads the file into the tree (none: an empty tree). Throws
    // SettingsFileError for a file that is not XML; the file is left as it is.
    SettingsStore(std::filesystem::path file, const PasswordProtector& protector);
    ~SettingsStore();

    // Applies the stored values; `log` gets one line if a protected password does not open.
    void load(SettingsControls& controls, const std::function<void(const std::string&)>& log = {});
    void capture(const SettingsRecord& controls);
    // Writes the tree: atomically (temporary file, then rename), never when
    // read-only. A failure goes to standard error only; returns whether written.
    bool writeBack() const;

    bool readOnly() const { return readOnly_; }
    bool loaded() const { return loaded_; }
    bool captured() const { return captured_; }
    const std::filesystem::path& file() const { return file_; }

    // The file's bytes as writeBack writes them.
    std::string serialize() const;

private:
    pugi::xml_node settingsNode(bool create);

    std::filesystem::path file_;
    const PasswordProtector& protector_;
    std::unique_ptr<pugi::xml_document> tree_;
    bool readOnly_ = false;
    bool loaded_ = false;
    bool captured_ = false;
};

}  // namespace orvanta::config
