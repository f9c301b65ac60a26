#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/password_protector.h"
#include "config/writable_settings.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace orvanta::config {

// The settings file is there but cannot be read, or not as XML, or it cannot
// be written; the message names the file and the reason.
class SettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the settings between runs in "MorlekOrvanta.xml": the tree is read
// once when made and loaded into a writable record. The window's shell loads
// it into the controls at the first showing, captures from them when a close
// goes on, and writes it back once at the end (the settings command the
// same); serve and a trial run only load it.
class SettingsStore {
public:
    static constexpr const char* kFileName = "MorlekOrvanta.xml";

    // Reads the file into the tree (none: an empty tree). Throws
    // SettingsFileError for a file that cannot be read or is not XML; the file
    // is left as it is.
    SettingsStore(std::filesystem::path file, const PasswordProtector& protector);
    ~SettingsStore();

    // Applies the stored values. A value that cannot be applied is an answer,
    // not a failure, and the load goes on: its control keeps what it had, and
    // a protected password that does not open is left empty and told to `log`
    // in one line.
    void load(WritableSettings& settings, const std::function<void(const std::string&)>& log = {});
    // Takes the record's values into the tree. A password that cannot be
    // protected keeps its old value; the other settings are still taken, and
    // the protector's exception is thrown at the end.
    void capture(const SettingsRecord& settings);

    // What a write-back did: nothing for a read-only file; `notice` is a line
    // for the user when the file was written in place.
    struct WriteBack {
        bool written = false;
        std::optional<std::string> notice;
        explicit operator bool() const { return written; }
    };
    // Writes the tree, never when read-only: atomically (temporary file, then
    // rename), keeping the file's mode and group; where the folder takes no new
    // file, into the file in place after a whole copy of the old text is kept
    // in the user's state folder. Throws SettingsFileError, naming the file and
    // the reason, when it cannot be written.
    WriteBack writeBack() const;

    bool readOnly() const { return readOnly_; }
    bool loaded() const { return loaded_; }
    bool captured() const { return captured_; }
    const std::filesystem::path& file() const { return file_; }

    // The file's bytes as writeBack writes them.
    std::string serialize() const;
    // The text a text setting has in the file ("" when it has none): a
    // password as stored, protected or not, whether or not it opened.
    std::string storedText(const std::string& name) const;
    // The text of a setting's element as the load reads it, where the file
    // has that element (none for a list: its lines are items).
    std::optional<std::string> storedValue(std::string_view name) const;
    // Whether the file holds the window's settings at all (Configuration/FOrvanta):
    // an empty file or one of another root holds none, and loads as the defaults.
    bool holdsSettings() const;

    // An element under FOrvanta that the load reads for no setting: one no
    // setting has (`counted` empty; `nearest` the setting element closest to
    // its name), or a second one for a setting (`counted`: the element the
    // load takes, the first of that name without regard to case, and its value).
    struct UnreadElement {
        std::string name;
        std::string value;
        std::string nearest;
        std::optional<std::string> countedValue;
    };
    std::vector<UnreadElement> unreadElements() const;

private:
    // The element that holds the settings; none when the file has none.
    pugi::xml_node settingsNode() const;
    // The same, made (and the root renamed) where missing: only for capture.
    pugi::xml_node makeSettingsNode();
    // Returns the notice for the user.
    std::string writeInPlace(const std::filesystem::path& file, const std::string& content) const;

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
