#include <algorithm>
#include <vector>

#include "config/lenient_number.h"
#include "config/password_protector.h"
#include "config/settings_catalog.h"
#include "config/settings_store.h"
#include "schedule/job_schedule.h"
#include "tools/check/check_steps.h"
#include "tools/orvanta-tool/setting_values.h"
#include "tools/orvanta-tool/unconfirmed_intake.h"
#include "tools/orvanta-tool/unit_option.h"

namespace orvanta::tool {
namespace {

using config::SettingKind;

// What the link takes each value for that the file does not hold in the form
// the link writes: the load's own reading (check boxes, the choice), the
// lenient number reading, and the intake timer's interval. Each is a warning:
// the link runs with it.
std::vector<std::string> leniencies(const shell::SettingsFromFile& loaded)
{
    std::vector<std::string> read;
    const config::SettingsRecord& s = loaded.settings;
    for (const config::SettingInfo& info : config::settingsCatalog()) {
        const std::string name(info.name);
        const auto it = loaded.stored.find(name);
        if (it == loaded.stored.end() || info.kind == SettingKind::MaskedText || info.kind == SettingKind::Lines)
            continue;
        const std::string& v = it->second;
        const std::string holds = name + " holds \"" + v + "\"";
        switch (info.kind) {
        case SettingKind::Check:
            if (v != "TRUE" && v != "FALSE")
                read.push_back(holds + ", which the link takes as " + (s.checked(name) ? "ticked" : "not ticked")
                               + "; write " + (s.checked(name) ? "TRUE" : "FALSE"));
            break;
        case SettingKind::Choice:
            if (v != "0" && v != "1")
                read.push_back(holds + ", which the link takes as "
                               + (s.choice(name) == 0 || s.choice(name) == 1
                                      ? std::to_string(s.choice(name)) + " (" + kSuites[s.choice(name)] + ")"
                                      : std::string("no link method: it books nothing"))
                               + "; write 0 or 1");
            break;
        case SettingKind::NumberText: {
            // The intake timer and the writers read these leniently; the
            // feedback reads its numbers whole, and its step says a text it refuses.
            const int number = config::lenientNumber(v);
            const bool asWritten = std::to_string(number) == v;
            if (name == "xInterval" && (!asWritten || schedule::intakeIntervalMinutes(v) != number))
                read.push_back(holds + ", which the intake timer reads as " + std::to_string(number)
                               + ": an intake every " + std::to_string(schedule::intakeIntervalMinutes(v))
                               + " min; write the number meant");
            else if (!asWritten && (name == "StandaardDebiteur" || name == "StandaardBedrijf"))
                read.push_back(holds + ", which the intake reads as " + std::to_string(number)
                               + "; write the number meant");
            break;
        }
        default:
            if (const auto why = refusedValue(info, v))
                read.push_back(*why + " (the file holds \"" + v + "\")");
        }
    }
    return read;
}

// The elements the link reads for no setting, as the settings store finds them.
std::vector<std::string> unreadElements(const std::filesystem::path& file)
{
    std::vector<std::string> unread;
    const config::PasswordProtector noKey(config::PasswordKey{});  // nothing here opens a password
    const config::SettingsStore store(file, noKey);
    for (const auto& e : store.unreadElements()) {
        if (e.countedValue)
            unread.push_back(e.name + " stands there twice: the link reads the first, holding \"" + *e.countedValue
                             + "\", and not the one holding \"" + e.value + "\"; remove one");
        else
            unread.push_back(e.name + " is no setting the link reads (" + e.nearest + " is); correct its name");
    }
    return unread;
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
        link.loaded = shell::readSettingsFile(link.settingsFile);
    } catch (const config::SettingsFileError& e) {
        report.problem(what, std::string(e.what()) + "; make it with orvanta-tool settings FILE NAME=VALUE ...");
        return;
    }
    const config::SettingsRecord& s = link.loaded->settings;
    const std::vector<std::string> lenient = leniencies(*link.loaded);
    for (const std::string& l : lenient)
        report.warning(what, l);
    const std::vector<std::string> unread = unreadElements(link.settingsFile);
    for (const std::string& u : unread)
        report.warning(what, u);

    // The combinations that leave a link idle, or doing one thing over and over.
    std::vector<std::string> stops, idles;
    const int method = s.choice("Koppelingsmethode");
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
    for (const std::string& stop : stops)
        report.problem(what, stop);
    for (const std::string& idle : idles)
        report.warning(what, idle);
    if (lenient.empty() && unread.empty() && stops.empty() && idles.empty())
        report.ok(what, "loads, every value holds; link method " + std::to_string(method) + " ("
                            + (method == 0 || method == 1 ? kSuites[method] : "none") + "), intake every "
                            + std::to_string(schedule::intakeIntervalMinutes(s.text("xInterval")))
                            + " min, confirmations " + onOff(s.checked("AutoBevestigen")) + ", status feedback "
                            + onOff(s.checked("xBezet")) + ", invoice feedback " + onOff(s.checked("xFactuur")));
}

void checkUnitOptions(const CheckedLink& link, CheckReport& report)
{
    if (!link.options.unit)
        return;
    const std::string what = "unit options " + link.options.unit->optionsFile.string();
    const auto unread = unreadUnitVariables(*link.options.unit);
    for (const auto& [name, nearest] : unread)
        report.warning(what, name + " is no variable the link reads (" + nearest
                                 + " is): the unit runs as if it were not there; correct its name");
}

void checkPasswords(const CheckedLink& link, CheckReport& report)
{
    const std::string key = config::PasswordProtector::currentUserKeyFile().string();
    bool exposed = false;
    const std::string keyFault = config::PasswordProtector::keyFileFault(key, &exposed);
    if (keyFault.empty() && exposed)
        report.warning("password key", key + " may be read by users other than " + currentUser()
                                           + ": whoever reads it opens the passwords; chmod 600 " + key);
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
        if (unopened && !keyFault.empty())
            report.problem(what, "stored protected, but it does not open: " + keyFault
                                     + "; set it again as this user: orvanta-tool set-password FILE " + name);
        else if (unopened)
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
