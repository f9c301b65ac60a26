#include "tools/orvanta-tool/settings_command.h"

#include <QString>
#include <QStringList>

#include <pugixml.hpp>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "cli/command_line.h"
#include "config/password_protector.h"
#include "config/settings_catalog.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "config/writable_settings.h"
#include "platform/journal_stdout.h"
#include "tools/orvanta-tool/call_command.h"
#include "tools/orvanta-tool/setting_values.h"
#include "tools/orvanta-tool/settings_write_back.h"
#include "tools/orvanta-tool/unconfirmed_intake.h"
#include "tools/orvanta-tool/unit_option.h"

namespace orvanta::tool {
namespace {

using config::SettingKind;

// Also put behind the messages for a pair without "=" and for an unknown name.
const char* const kUsage =
    "usage: orvanta-tool settings FILE|--instance NAME|--service [NAME=VALUE ...]\n"
    "  without NAME=VALUE: prints the settings in FILE; with them: changes those settings in FILE\n"
    "  (made when it is not there) as the window writes them. NAME is a control's name (AutoIn,\n"
    "  StandaardDebiteur, ...); lines of StandaardLocaties are separated by newline characters.\n"
    "  The passwords are set with orvanta-tool set-password, never on the command line.";

// A list as the window's text edit gives it back: its line ends, paragraph and
// line separators and frame marks come back as "\n", a no-break space as a space.
QString asTextEditHoldsIt(const std::string& utf8)
{
    QString t = QString::fromStdString(utf8);
    // This must come before the loop: the loop turns a lone "\r" into a line end of its own, so
    // "a\r\nb" would become "a\n\nb", with an empty line nobody typed.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : t) {
        switch (c.unicode()) {
        case u'\r':
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1: c = u'\n'; break;
        case 0x00A0: c = u' '; break;
        default: break;
        }
    }
    return t;
}

// The settings as the window's controls would hold them, so the store captures
// from this what it would capture from the window: the same values, written as
// the same bytes.
class CommandSettings : public config::WritableSettings {
public:
    // The defaults, as the window sets its controls when it is made.
    CommandSettings()
    {
        config::applyDefaults(*this);
        // applyDefaults works through the setters below, which note each name as touched.
        // Forgetting those names here makes touched() speak only of what was set afterwards.
        touched_.clear();
    }

    std::string text(std::string_view name) const override { return get(texts_, name); }
    std::vector<std::string> lines(std::string_view name) const override
    {
        const QString all = get(plainTexts_, name);
        std::vector<std::string> out;
        // Without this test split would give one empty line for an empty text. Empty lines inside
        // or at the end of a text are kept: "a\n\nb" gives three lines, and "a\n" gives "a" and
        // "".
        if (all.isEmpty())
            return out;
        for (const QString& line : all.split(u'\n'))
            out.push_back(line.toStdString());
        return out;
    }
    bool checked(std::string_view name) const override { return get(checks_, name); }
    int choice(std::string_view name) const override { return get(choices_, name); }

    void setText(std::string_view name, const std::string& value) override
    {
        // The limit counts UTF-16 units, so the text is cut as a QString; cutting the std::string
        // would count bytes, two for an "é" that is one unit. An overlong text from a loaded file
        // is shortened here, whereas refusedValue turns one down when it comes in a pair.
        texts_[std::string(name)] = QString::fromStdString(value).left(kLineEditMax).toStdString();
        touched_.emplace(name);
    }
    void setLines(std::string_view name, const std::vector<std::string>& lines) override
    {
        // The line ends go between the lines, not behind the last: "a" and "b" become "a\nb". A
        // list of a single empty line becomes the empty text, which lines() returns as no lines at
        // all.
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i)
            joined += (i ? "\n" : "") + lines[i];
        setPlainText(name, joined);
    }
    // Loaded lists (through setLines) and lists from a pair both end here, so both get the text
    // edit's conversion. A line that itself holds a separator therefore comes back as two.
    void setPlainText(std::string_view name, const std::string& text)
    {
        plainTexts_[std::string(name)] = asTextEditHoldsIt(text);
        touched_.emplace(name);
    }
    void setChecked(std::string_view name, bool on) override
    {
        checks_[std::string(name)] = on;
        touched_.emplace(name);
    }
    void setChoice(std::string_view name, int index) override
    {
        // An index without its option button leaves none checked.
        choices_[std::string(name)] = index >= 0 && index < int(std::size(kSuites)) ? index : -1;
        touched_.emplace(name);
    }

    // Whether anything was set since the defaults (by the store's load).
    bool touched(std::string_view name) const { return touched_.find(name) != touched_.end(); }

private:
    // Each kind of control has its own map, so a name asked for under the wrong kind throws just
    // as an unknown one does. The defaults set in the constructor are what make the names readable
    // before a file is loaded.
    template <class M>
    static const typename M::mapped_type& get(const M& map, std::string_view name)
    {
        const auto it = map.find(name);
        if (it == map.end())
            throw std::invalid_argument("no setting control named " + std::string(name));
        return it->second;
    }

    // std::less<> lets find() take a string_view without making a std::string for each lookup.
    std::map<std::string, std::string, std::less<>> texts_;
    std::map<std::string, QString, std::less<>> plainTexts_;
    std::map<std::string, bool, std::less<>> checks_;
    std::map<std::string, int, std::less<>> choices_;
    std::set<std::string, std::less<>> touched_;
};

// A pair that has passed every test in parseChange, so apply converts the value without testing it
// again.
struct Change {
    const config::SettingInfo* info;
    std::string value;  // "1"/"0" for a check, the index for a choice
};

// One NAME=VALUE, refused unless the window could hold it.
Change parseChange(const std::string& pair)
{
    // Only the first "=" divides, so a value may hold more of them: "X=a=b" sets X to "a=b", and
    // "X=" sets it to the empty text.
    const size_t eq = pair.find('=');
    if (eq == std::string::npos)
        throw cli::UsageError{"expected NAME=VALUE: " + pair + "\n" + kUsage};
    const std::string name = pair.substr(0, eq);
    std::string value = pair.substr(eq + 1);
    const config::SettingInfo* info = config::findSetting(name);
    if (!info)
        throw cli::UsageError{"unknown setting: " + name + "\n" + kUsage};
    // This test has to stand on its own: refusedValue has no case for MaskedText and would let a
    // password through as plain text. The message repeats the name but not the value.
    if (info->kind == SettingKind::MaskedText)
        throw cli::UsageError{name + " is a password: it is set with orvanta-tool set-password FILE " + name
                              + " (typed or from standard input), never on the command line"};
    if (name == "StandaardVervoer")
        throw cli::UsageError{"StandaardVervoer is not kept in the settings file (\"P\" at every start)"};
    if (const auto why = refusedValue(*info, value))
        throw cli::UsageError{*why};
    // checkText has a result here, because refusedValue has already turned down a text for which
    // it gives none.
    if (info->kind == SettingKind::Check)
        value = *config::checkText(value);
    return {info, value};
}

// stoi cannot fail on a choice, since refusedValue lets only "0" and "1" through. Number settings
// are kept as text and take the default branch.
void apply(CommandSettings& settings, const Change& c)
{
    switch (c.info->kind) {
    case SettingKind::Lines: settings.setPlainText(c.info->name, c.value); break;
    case SettingKind::Check: settings.setChecked(c.info->name, c.value == "1"); break;
    case SettingKind::Choice: settings.setChoice(c.info->name, std::stoi(c.value)); break;
    default: settings.setText(c.info->name, c.value);
    }
}

// The first child element whose name matches without regard to case; comments and text nodes are
// passed over. When there is none, the result is a null node, which pugixml lets callers search
// and read as if it were empty.
pugi::xml_node childNamed(pugi::xml_node parent, const std::string& name)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ::strcasecmp(c.name(), name.c_str()) == 0)
            return c;
    return {};
}

// A password's element text as the store holds it (found as the store finds it).
std::string storedPassword(const config::SettingsStore& store, std::string_view name)
{
    // The store is read through its serialized bytes, parsed again as Latin-1 by an explicit
    // encoding so that pugixml does not guess one. A document that fails to parse, another root
    // name or a missing element gives an empty string.
    const std::string bytes = store.serialize();
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_latin1))
        return {};
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "Configuration")
        return {};
    // No test between the steps is needed: a missing FOrvanta gives a null node, its child is null
    // too, and child_value() of that is "".
    return childNamed(childNamed(root, "FOrvanta"), std::string(name) + "_Text").child_value();
}

std::string passwordState(const CommandSettings& settings, const config::SettingsStore& store, std::string_view name)
{
    if (!settings.text(name).empty())
        return "set";
    // An empty text alone does not mean that no password is stored. If the load set this control
    // and the element still looks protected, a password is there but could not be opened; the two
    // cases are told apart so that it is not reported as unset.
    if (settings.touched(name) && config::PasswordProtector::looksProtected(storedPassword(store, name)))
        return "set (does not open with this user's password key)";
    return "unset";
}

void print(const CommandSettings& settings, const config::SettingsStore& store)
{
    size_t width = 0;
    for (const config::SettingInfo& s : config::settingsCatalog())
        width = std::max(width, s.name.size());
    // Two blanks beyond the longest name. This also keeps width larger than any name, so the
    // unsigned subtraction in the padding below cannot wrap around.
    width += 2;
    for (const config::SettingInfo& s : config::settingsCatalog()) {
        if (s.name == "StandaardVervoer")
            continue;  // not kept in the file
        std::vector<std::string> rows;
        switch (s.kind) {
        case SettingKind::Lines: rows = settings.lines(s.name); break;
        case SettingKind::Check: rows = {settings.checked(s.name) ? "TRUE" : "FALSE"}; break;
        case SettingKind::Choice: {
            const int index = settings.choice(s.name);
            // setChoice stores -1 for an index without an option, so the sign is tested before
            // kSuites is indexed.
            rows = {std::to_string(index) + (index < 0 ? " (none)" : " (" + std::string(kSuites[index]) + ")")};
            break;
        }
        case SettingKind::MaskedText: rows = {passwordState(settings, store, s.name)}; break;
        default: rows = {settings.text(s.name)};
        }
        // An empty list still gets one row, or its name would be missing from the output.
        if (rows.empty())
            rows.emplace_back();
        // A list's further lines stand under its first.
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string line = i == 0 ? std::string(s.name) : std::string();
            // An empty value adds no padding, so its line ends right after the name.
            if (!rows[i].empty())
                line += std::string(width - line.size(), ' ') + rows[i];
            std::cout << line << "\n";
        }
    }
    std::cout << std::flush;
}

// Said, not refused: a file may be made in steps, and the window takes the same settings.
void warnOfUnconfirmedIntake(const config::SettingsRecord& settings)
{
    if (const auto reason = unconfirmedIntake(settings))
        platform::JournalStdout(stderr).write("warning: " + *reason, 4);
}

}  // namespace

int runSettings(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    // --instance NAME / --service: the unit's settings file stands in for FILE.
    if (const auto unit = takeUnitOption(args, false))
        args.insert(args.begin(), unit->settingsFile.string());
    if (args.empty() || args[0].starts_with("-"))
        throw cli::UsageError{kUsage};
    const std::filesystem::path file = cli::pathOf(args[0]);
    std::vector<Change> changes;
    for (size_t i = 1; i < args.size(); ++i)
        changes.push_back(parseChange(args[i]));

    std::error_code ec;
    if (changes.empty() && !std::filesystem::exists(file, ec)) {
        platform::stderrLine(file.string() + ": no settings file there");
        return 1;
    }
    if (!changes.empty())
        refuseAWrongPath(file);
    try {
        const auto protector = config::PasswordProtector::forCurrentUser();
        config::SettingsStore store(file, protector);
        CommandSettings settings;
        if (changes.empty()) {
            store.load(settings);
            print(settings, store);
            warnOfUnconfirmedIntake(settings);
            return 0;
        }
        if (store.readOnly()) {
            platform::stderrLine(file.string() + " is read-only (no write permission for its owner); nothing changed");
            return 1;
        }
        // As the window: loaded at its showing, changed on screen, captured
        // when the close goes on, written back at the end.
        store.load(settings);
        for (const Change& c : changes)
            apply(settings, c);
        store.capture(settings);
        // Read-only was refused above, so the file is written or this throws.
        if (!writeSettingsBack(store))
            return 1;
        platform::stderrLine("settings stored in " + file.string(), false);
        warnOfUnconfirmedIntake(settings);
    } catch (const std::exception& e) {
        platform::stderrLine(e.what());
        return 1;
    }
    return 0;
}

}  // namespace orvanta::tool
