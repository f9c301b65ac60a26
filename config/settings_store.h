#pragma once

#include <filesystem>
#include <functional>
#include <map>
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

// The settings file is there but cannot be read, or not as XML; the message
// names the file and the reason.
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
    // SettingsFileError for a file that cannot be read or is not XML; the file
    // is left as it is.
    SettingsStore(std::filesystem::path file, const PasswordProtector& protector);
    ~SettingsStore();

    // Applies the stored values; `log` gets one line if a protected password does not open.
    void load(SettingsControls& controls, const std::function<void(const std::string&)>& log = {});
    void capture(const SettingsRecord& controls);
    // Writes the tree, never when read-only: atomically (temporary file, then
    // rename), keeping the file's mode and group; where the folder takes no new
    // file, into the file in place after a whole copy of the old text is kept
    // in the user's state folder. A failure goes to standard error only;
    // returns whether written.
    bool writeBack() const;

    bool readOnly() const { return readOnly_; }
    bool loaded() const { return loaded_; }
    bool captured() const { return captured_; }
    const std::filesystem::path& file() const { return file_; }

    // The file's bytes as writeBack writes them.
    std::string serialize() const;

private:
    pugi::xml_node settingsNode(bool create);
    bool writeInPlace(const std::string& content) const;

    // A stored password as the load found it: the element's text and what the
    // control got from it. Unchanged on screen, the text is written back as it
    // was, so a password that did not open is not lost.
    struct StoredPassword {
        std::string stored;
        std::string shown;
        bool opened = false;
    };
    std::map<std::string, StoredPassword, std::less<>> passwords_;

    std::filesystem::path file_;
    const PasswordProtector& protector_;
    std::unique_ptr<pugi::xml_document> tree_;
    bool readOnly_ = false;
    bool loaded_ = false;
    bool captured_ = false;
};

}  // namespace orvanta::config
