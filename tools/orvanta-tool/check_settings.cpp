#include <algorithm>
#include <vector>

#include "config/lenient_number.h"
#include "config/password_protector.h"
#include "config/settings_catalog.h"
#include "config/settings_store.h"
#include "tools/orvanta-tool/check_steps.h"
#include "tools/orvanta-tool/setting_values.h"
#include "tools/orvanta-tool/unconfirmed_intake.h"

namespace orvanta::tool {
namespace {

using config::SettingKind;

// Every value the file holds that the window's control could not hold (the
// settings command's rule), and every list line that a file cannot keep.
std::vector<std::string> refusedValues(const shell::SettingsFromFile& loaded)
{
    // The kind decides where a value is read: a list is tested line by line from the loaded
    // settings, anything else as the text the file holds, which the message then quotes. A setting
    // that is absent from the stored values is passed over.
    std::vector<std::string> refused;
    for (const config::SettingInfo& s : config::settingsCatalog()) {
        if (s.kind == SettingKind::MaskedText)
            continue;  // protected text, checked as a password
        std::optional<std::string> why;
        if (s.kind == SettingKind::Lines) {
            // Once one line is refused the others are not tested, so a list adds at most one entry
            // to the result however many of its lines are bad.
            for (const std::string& line : loaded.settings.lines(s.name))
                if (!why)
                    why = refusedValue(s, line);
        } else if (const auto it = loaded.stored.find(s.name); it != loaded.stored.end()) {
            why = refusedValue(s, it->second);
            if (why)
                *why += " (the file holds \"" + it->second + "\")";
        }
        if (why)
            refused.push_back(*why);
    }
    return refused;
}

std::string onOff(bool on)
{
    return on ? "on" : "off";
}

}  // namespace

void checkSettings(CheckedLink& link, CheckReport& report)
{
    const std::string what = "settings " + link.settingsFile.string();
    try {
        // When this throws, nothing is assigned: link.loaded keeps the empty state it starts with,
        // and the later steps skip what needs the settings.
        link.loaded = shell::readSettingsFile(link.settingsFile);
    } catch (const config::SettingsFileError& e) {
        report.problem(what, std::string(e.what()) + "; make it with orvanta-tool settings FILE NAME=VALUE ...");
        return;
    }
    const config::SettingsRecord& s = link.loaded->settings;
    const std::vector<std::string> refused = refusedValues(*link.loaded);
    if (!refused.empty())
        report.problem(what, "values that mean nothing: " + joined(refused, "; ")
                                 + "; correct them with orvanta-tool settings FILE NAME=VALUE");

    // The combinations that leave a link idle, or doing one thing over and over.
    std::vector<std::string> stops, idles;
    const int method = s.choice("Koppelingsmethode");
    // With AutoIn off only the stop is reported; unconfirmedIntake is asked just when AutoIn is
    // on, so a link does not get both messages.
    if (!s.checked("AutoIn"))
        stops.push_back("AutoIn is off: the service does not start (\"nothing to do\") and the window fetches "
                        "nothing by itself; set AutoIn=TRUE");
    else if (const auto unconfirmed = unconfirmedIntake(s))
        idles.push_back(*unconfirmed + "; set AutoBevestigen=TRUE");
    if (s.text("P_SQLSERVER").empty())
        stops.push_back(method == 0 ? "link method 0 without P_SQLSERVER (the SQL Server): every intake ends with "
                                      "\"Operation aborted\"; set P_SQLSERVER=host[,port]"
                                    : "link method 1 without P_SQLSERVER (the data source name): no database to "
                                      "book in; set P_SQLSERVER=DSN");
    struct Feedback {
        const char* on;
        const char* start;
        const char* end;
        const char* name;
    };
    for (const Feedback f : {Feedback{"xBezet", "xbss", "xbes", "status feedback"},
                             Feedback{"xFactuur", "xfss", "xfes", "invoice feedback"}}) {
        if (!s.checked(f.on))
            continue;
        // The link method comes first: on any method but 1 the status numbers are not looked at.
        // On method 1 the two texts are compared as the numbers lenientNumber reads, not as text,
        // so start 30 with end 40 passes while 30 with 30 gives the warning.
        if (method != 1)
            idles.push_back(std::string(f.on) + " is on, but the " + f.name + " runs on link method 1 only");
        else if (config::lenientNumber(s.text(f.start)) == config::lenientNumber(s.text(f.end))) {
            const std::string both = std::string(f.start) + " and " + f.end;
            idles.push_back(std::string(f.on) + " is on without its status numbers (" + both + " are both "
                            + s.text(f.start)
                            + "): the rows reported stay in the start status and are "
                              "reported again every run; set "
                            + both + " to the PROC_IDs before and after");
        }
    }
    // Stops count as problems and idles as warnings, so a single stop brings the check's exit code
    // to 2, while idles alone bring it to 1.
    for (const std::string& stop : stops)
        report.problem(what, stop);
    for (const std::string& idle : idles)
        report.warning(what, idle);
    // Needs all three lists empty, so the OK line does not stand beside a fault in the same file.
    // The test on method keeps the index into kSuites at 0 or 1.
    if (refused.empty() && stops.empty() && idles.empty())
        report.ok(what, "loads, every value holds; link method " + std::to_string(method) + " ("
                            + (method == 0 || method == 1 ? kSuites[method] : "none") + "), intake every "
                            + s.text("xInterval") + " min, confirmations " + onOff(s.checked("AutoBevestigen"))
                            + ", status feedback " + onOff(s.checked("xBezet")) + ", invoice feedback "
                            + onOff(s.checked("xFactuur")));
}

void checkPasswords(const CheckedLink& link, CheckReport& report)
{
    const std::string key = config::PasswordProtector::currentUserKeyFile().string();
    for (const std::string& name : config::passwordNames()) {
        const std::string what = "password " + name;
        if (!link.loaded) {
            report.skipped(what, "the settings did not load");
            continue;
        }
        const auto stored = link.loaded->stored.find(name);
        const std::string storedText = stored == link.loaded->stored.end() ? std::string() : stored->second;
        const bool unopened = std::find(link.loaded->unopened.begin(), link.loaded->unopened.end(), name)
                           != link.loaded->unopened.end();
        if (unopened)
            report.problem(what, "stored protected, but it does not open with the password key " + key + " of user "
                                     + currentUser()
                                     + " (set under another user's or machine's key); set it "
                                       "again as this user: orvanta-tool set-password FILE "
                                     + name);
        else if (!link.loaded->settings.text(name).empty() && !config::PasswordProtector::looksProtected(storedText))
            report.warning(what, "stored in clear text in the settings file; store it protected: orvanta-tool "
                                 "set-password FILE "
                                     + name);
        else if (!link.loaded->settings.text(name).empty())
            report.ok(what, "opens with the password key " + key + " of user " + currentUser());
        else if (name == "SoapWachtwoord")
            report.warning(what, "empty: the trip service's login goes without a password; set it with "
                                 "orvanta-tool set-password FILE SoapWachtwoord if the service wants one");
        else
            report.ok(what, "empty: the database login goes without a password");
    }
}

}  // namespace orvanta::tool
