#include "config/settings_store.h"

#include "platform/ascii_case.h"
#include "platform/durable_file.h"
#include "platform/fd_io.h"
#include "platform/state_folder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "config/settings_catalog.h"
#include "config/settings_file_text.h"

namespace orvanta::config {
namespace {

// The stored settings in the order the file keeps them (StandaardVervoer is not stored).
constexpr std::array<std::string_view, 24> kStored = {"Koppelingsmethode",
                                                      "StandaardDebiteur",
                                                      "StandaardLocaties",
                                                      "P_DATABASE",
                                                      "P_INLOGNAAM",
                                                      "P_PASWOORD",
                                                      "P_SQLSERVER",
                                                      "AutoIn",
                                                      "StandaardBedrijf",
                                                      "StandaardTerminalCode",
                                                      "StandaardFilter",
                                                      "xContant",
                                                      "xSR",
                                                      "AutoBevestigen",
                                                      "xbes",
                                                      "xBezet",
                                                      "xbss",
                                                      "xFactuur",
                                                      "xfes",
                                                      "xfss",
                                                      "SoapInlognaam",
                                                      "SoapWachtwoord",
                                                      "xInterval",
                                                      "xRittenDagen"};

// Newer than the file format: written only once set to other than its
// default or already in the file, so a file that never had it keeps its bytes.
bool writtenWhenSet(std::string_view name)
{
    return name == "xRittenDagen";
}

std::string elementName(const SettingInfo& s)
{
    switch (s.kind) {
    case SettingKind::Lines: return std::string(s.name) + "_Lines";
    case SettingKind::Check: return std::string(s.name) + "_Checked";
    case SettingKind::Choice: return std::string(s.name) + "_ItemIndex";
    default: return std::string(s.name) + "_Text";
    }
}

pugi::xml_node findChild(pugi::xml_node parent, std::string_view name)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && platform::sameIgnoringAsciiCase(c.name(), name))
            return c;
    return {};
}

pugi::xml_node childOrAppend(pugi::xml_node parent, std::string_view name)
{
    if (pugi::xml_node c = findChild(parent, name))
        return c;
    return parent.append_child(std::string(name).c_str());
}

// The element children by name without regard to case (the first of a name
// wins), so a long line list is not searched once per line.
std::unordered_map<std::string, pugi::xml_node> childIndex(pugi::xml_node parent)
{
    std::unordered_map<std::string, pugi::xml_node> index;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            index.emplace(platform::lowerAscii(c.name()), c);
    return index;
}

// The line a list item's name stands for, for names as the writer makes them
// ("item7": 7, after lowerAscii()); -1 for any other name.
long long itemNumber(std::string_view name)
{
    if (!name.starts_with("item"))
        return -1;
    const std::string_view digits = name.substr(4);
    if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    long long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool isText(pugi::xml_node n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

bool blank(std::string_view s)
{
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// After the read an element holds at most one text node: its value.
std::string valueOf(pugi::xml_node e)
{
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
        if (isText(c))
            return c.value();
    return {};
}

// The value takes the place of the old one, so a comment beside it stays where
// it was; white space only is no value, as on reading.
void setValue(pugi::xml_node e, const std::string& value)
{
    pugi::xml_node keep;
    for (pugi::xml_node c = e.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (isText(c)) {
            if (!keep && c.type() == pugi::node_pcdata && !blank(value))
                keep = c;
            else
                e.remove_child(c);
        }
        c = next;
    }
    if (blank(value))
        return;
    if (!keep)
        keep = e.prepend_child(pugi::node_pcdata);
    keep.set_value(value.c_str());
}

// A number as the file stores it: decimal, an optional sign, at most 18
// digits, leading blanks allowed; nothing for any other text.
std::optional<long long> storedInteger(const std::string& text)
{
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+')
        negative = text[i++] == '-';
    if (i == text.size() || text.size() - i > 18)
        return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

std::string safeName(const char* name)
{
    std::string out;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                     || c == '.' || c == ':' || c == '_';
        out += ok ? c : '_';
    }
    return out;
}

// Brings the tree read from a file into the form it is written in, so what a
// load sees is what the next start will see: names as written, line ends as a
// reader gives them, references decoded, one text node per element holding
// its value (the first; white space only is none).
void normalizeTree(pugi::xml_node node)
{
    bool hasValue = false;
    for (pugi::xml_node c = node.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (isText(c)) {
            std::string value = normalizeLineEnds(c.value());
            if (c.type() == pugi::node_pcdata)
                value = decodeSettingsValue(value);
            if (hasValue || blank(value)) {
                node.remove_child(c);
            } else {
                hasValue = true;
                node.insert_child_before(pugi::node_pcdata, c).set_value(value.c_str());
                node.remove_child(c);
            }
        } else if (c.type() == pugi::node_element) {
            c.set_name(safeName(c.name()).c_str());
            for (pugi::xml_attribute a : c.attributes()) {
                a.set_name(safeName(a.name()).c_str());
                a.set_value(decodeSettingsValue(normalizeLineEnds(a.value())).c_str());
            }
            normalizeTree(c);
        }
        c = next;
    }
}

std::string startTag(pugi::xml_node node)
{
    std::string start(1, '<');
    start += node.name();
    for (pugi::xml_attribute a : node.attributes()) {
        start += ' ';
        start += a.name();
        start += "=\"";
        start += encodeSettingsText(a.value());
        start += '"';
    }
    return start;
}

std::string comment(pugi::xml_node node)
{
    return "<!--" + encodeSettingsComment(node.value()) + "-->";
}

// An element with a value beside other nodes, on one line as it stands: laid
// out over lines, the value would take up the line breaks and indentation.
void writeInline(std::string& out, pugi::xml_node node)
{
    if (node.type() == pugi::node_comment) {
        out += comment(node);
        return;
    }
    if (isText(node)) {
        out += encodeSettingsText(node.value());
        return;
    }
    if (node.type() != pugi::node_element)
        return;
    if (!node.first_child()) {
        out += startTag(node) + "/>";
        return;
    }
    out += startTag(node) + ">";
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        writeInline(out, c);
    out += "</" + std::string(node.name()) + ">";
}

void writeNode(std::string& out, pugi::xml_node node, int depth)
{
    const std::string indent(size_t(depth) * 2, ' ');
    if (node.type() == pugi::node_comment) {
        out += indent + comment(node) + "\r\n";
        return;
    }
    if (node.type() != pugi::node_element)
        return;
    bool hasChildren = false;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        hasChildren = hasChildren || c.type() == pugi::node_element || c.type() == pugi::node_comment;
    const std::string value = valueOf(node);
    if (!hasChildren || !value.empty()) {
        out += indent;
        writeInline(out, node);
        out += "\r\n";
        return;
    }
    out += indent + startTag(node) + ">\r\n";
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        writeNode(out, c, depth + 1);
    out += indent + "</" + std::string(node.name()) + ">\r\n";
}

std::string reason(int error)
{
    return std::strerror(error);
}

// The whole file; throws SettingsFileError when it is there but cannot be read.
std::string readWhole(const std::filesystem::path& file)
{
    const auto fail = [&](int error) { return SettingsFileError(file.string() + ": " + reason(error)); };
    const int fd = platform::openFile(file, platform::OpenFor::Reading);
    if (fd < 0)
        throw fail(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::int64_t n = platform::readFile(fd, buffer, sizeof buffer);
        if (n < 0) {
            const int error = errno;
            platform::closeFile(fd);
            throw fail(error);
        }
        if (n == 0)
            break;
        bytes.append(buffer, size_t(n));
    }
    platform::closeFile(fd);
    return bytes;
}

// Temporary files of a write-back carry the writer's process id: one whose
// process is gone was left by a write-back that was killed.
constexpr std::string_view kTempMark = ".tmp-";

void removeStaleTemporaryFiles(const std::filesystem::path& file)
{
    const std::string prefix = file.filename().string() + std::string(kTempMark);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        const size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size() || name.size() != dash + 7)
            continue;
        const std::string pid = name.substr(prefix.size(), dash - prefix.size());
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9)
            continue;
        if (platform::processGone(std::stol(pid)))
            std::filesystem::remove(entry.path(), ec);
    }
}

std::filesystem::path stateFolder()
{
    if (auto folder = platform::stateFolder())
        return *folder;
    throw std::runtime_error("no state folder (neither XDG_STATE_HOME nor HOME is set)");
}

// The copy's name stands for the whole path: two installs keep two copies.
std::string copyName(const std::filesystem::path& file)
{
    std::string out;
    // generic_string: '/' between the parts on Windows too; its drive's ':' may not stand in a name there.
    for (const char c : std::filesystem::absolute(file).generic_string()) {
        if (c == '%')
            out += "%25";
        else if (c == '/')
            out += "%2F";
        else if (c == ':' && std::filesystem::path::preferred_separator != '/')
            out += "%3A";
        else
            out += c;
    }
    return out + ".previous";
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file, const PasswordProtector& protector)
    : file_(std::move(file)), protector_(protector), tree_(std::make_unique<pugi::xml_document>())
{
    std::error_code ec;
    const auto status = std::filesystem::status(file_, ec);
    if (ec == std::errc::no_such_file_or_directory)
        return;  // no file: an empty tree, written at the end
    if (ec)
        throw SettingsFileError(file_.string() + ": " + ec.message());
    // The read-only attribute, or on Linux the owner's write permission.
    readOnly_ = (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
    const std::string text = decodeSettingsFile(readWhole(file_));
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return;
    // Line ends are normalized by normalizeTree, not the parser: comments keep theirs.
    const pugi::xml_parse_result parsed = tree_->load_buffer(
        text.data(), text.size(), pugi::parse_cdata | pugi::parse_comments | pugi::parse_declaration,
        pugi::encoding_utf8);
    if (!parsed || !tree_->document_element())
        throw SettingsFileError(file_.string() + ": "
                                + (parsed ? std::string("no root element") : std::string(parsed.description()))
                                + " at offset " + std::to_string(parsed.offset));
    for (pugi::xml_node d = tree_->first_child(); d;) {
        pugi::xml_node next = d.next_sibling();
        if (d.type() == pugi::node_declaration || d.type() == pugi::node_doctype || d.type() == pugi::node_pi)
            tree_->remove_child(d);  // we write our own declaration
        d = next;
    }
    normalizeTree(*tree_);
}

SettingsStore::~SettingsStore() = default;

std::string SettingsStore::storedText(const std::string& name) const
{
    const pugi::xml_node form = settingsNode();
    const pugi::xml_node e = form ? findChild(form, name + "_Text") : pugi::xml_node();
    return e ? std::string(e.text().get()) : std::string();
}

std::optional<std::string> SettingsStore::storedValue(std::string_view name) const
{
    const SettingInfo* info = findSetting(name);
    const pugi::xml_node form = settingsNode();
    if (!info || info->kind == SettingKind::Lines || !form)
        return std::nullopt;
    const pugi::xml_node e = findChild(form, elementName(*info));
    return e ? std::optional<std::string>(valueOf(e)) : std::nullopt;
}

bool SettingsStore::holdsSettings() const
{
    return bool(settingsNode());
}

std::vector<SettingsStore::UnreadElement> SettingsStore::unreadElements() const
{
    std::vector<UnreadElement> unread;
    const pugi::xml_node form = settingsNode();
    if (!form)
        return unread;
    std::vector<std::string> known = {"FormVersion"};
    for (std::string_view name : kStored)
        known.push_back(elementName(*findSetting(name)));
    for (pugi::xml_node c = form.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        UnreadElement e{c.name(), valueOf(c), {}, std::nullopt};
        const auto same = std::find_if(known.begin(), known.end(), [&](const std::string& k) {
            return platform::sameIgnoringAsciiCase(k, e.name);
        });
        if (same == known.end()) {
            e.nearest = platform::nearestIgnoringAsciiCase(e.name, known);
            unread.push_back(std::move(e));
        } else if (const pugi::xml_node counted = findChild(form, *same); counted != c) {
            e.nearest = *same;
            e.countedValue = valueOf(counted);
            unread.push_back(std::move(e));
        }
    }
    return unread;
}

pugi::xml_node SettingsStore::settingsNode() const
{
    const pugi::xml_node root = tree_->document_element();
    if (!root || std::strcmp(root.name(), "Configuration") != 0)
        return {};
    return findChild(root, "FOrvanta");
}

pugi::xml_node SettingsStore::makeSettingsNode()
{
    pugi::xml_node root = tree_->document_element();
    if (!root)
        root = tree_->append_child("Configuration");
    else if (std::strcmp(root.name(), "Configuration") != 0)
        root.set_name("Configuration");  // values live only under this name
    return childOrAppend(root, "FOrvanta");
}

void SettingsStore::load(WritableSettings& settings, const std::function<void(const std::string&)>& log)
{
    const pugi::xml_node form = settingsNode();
    long long formVersion = 0;
    if (const pugi::xml_node v = form ? findChild(form, "FormVersion") : pugi::xml_node())
        formVersion = storedInteger(valueOf(v)).value_or(-1);
    if (formVersion >= 0 && form) {
        bool reportedPassword = false;
        for (std::string_view name : kStored) {
            const SettingInfo& info = *findSetting(name);
            const pugi::xml_node e = findChild(form, elementName(info));
            if (!e)
                continue;  // the control keeps its default
            try {
                const std::string value = valueOf(e);
                switch (info.kind) {
                case SettingKind::Choice: {
                    const long long index = storedInteger(value).value_or(-1);
                    settings.setChoice(name, index < -1 ? -1 : index > 1 ? 1 : int(index));
                    break;
                }
                case SettingKind::Check: {
                    const std::string v = platform::upperAscii(value);
                    bool on = false;
                    if (v == "TRUE" || v == "YES" || v == "Y")
                        on = true;
                    else if (v == "FALSE" || v == "NO" || v == "N")
                        on = false;
                    else if (const auto n = storedInteger(value))
                        on = *n != 0;
                    settings.setChecked(name, on);
                    break;
                }
                case SettingKind::Lines: {
                    std::vector<std::string> lines;
                    if (const pugi::xml_node count = findChild(e, "Count")) {
                        // The items there below the stated Count, in their
                        // order, one missing between them an empty line. Only
                        // the items there make work: the Count is a bound (a
                        // file can state any number), and where the missing
                        // ones would outnumber them (a file can hold
                        // Item999999 alone) the items follow each other
                        // without empty lines.
                        const long long n = std::min(storedInteger(valueOf(count)).value_or(-1), 1000000LL);
                        std::vector<std::pair<long long, pugi::xml_node>> items;
                        for (const auto& [itemName, item] : childIndex(e))
                            if (const long long i = itemNumber(itemName); i >= 0 && i < n)
                                items.emplace_back(i, item);
                        std::sort(items.begin(), items.end(),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
                        const bool withGaps = !items.empty() && items.back().first < 2 * (long long)items.size();
                        lines.resize(withGaps ? size_t(items.back().first) + 1 : items.size());
                        for (size_t k = 0; k < items.size(); ++k)
                            lines[withGaps ? size_t(items[k].first) : k] = valueOf(items[k].second);
                    } else if (!value.empty()) {
                        std::istringstream in(value);
                        // A line of white space only is empty, as a whole value would be.
                        for (std::string line; std::getline(in, line);)
                            lines.push_back(blank(line) ? std::string() : line);
                    }
                    settings.setLines(name, lines);
                    break;
                }
                default:
                    if (isPassword(name) && PasswordProtector::looksProtected(value)) {
                        const auto clear = protector_.unprotect(value);
                        if (!clear && !reportedPassword && log) {
                            log("Een opgeslagen wachtwoord kon niet worden ontsleuteld en is leeg gelaten");
                            reportedPassword = true;
                        }
                        settings.setText(name, clear.value_or(std::string()));
                        passwords_[std::string(name)] = {value, clear.value_or(std::string()), clear.has_value()};
                    } else {
                        settings.setText(name, value);
                    }
                }
            } catch (const std::exception&) {
                // An error in one setting leaves that control as it was.
            }
        }
    }
    loaded_ = true;
}

void SettingsStore::capture(const SettingsRecord& settings)
{
    captured_ = true;
    if (readOnly_)
        return;
    pugi::xml_node form = makeSettingsNode();
    setValue(childOrAppend(form, "FormVersion"), "0");
    if (!loaded_)
        return;
    std::exception_ptr passwordError;
    for (std::string_view name : kStored) {
        const SettingInfo& info = *findSetting(name);
        if (writtenWhenSet(name) && !findChild(form, elementName(info)) && settings.text(name) == info.value)
            continue;
        pugi::xml_node e = childOrAppend(form, elementName(info));
        switch (info.kind) {
        case SettingKind::Choice: setValue(e, std::to_string(settings.choice(name))); break;
        case SettingKind::Check: setValue(e, settings.checked(name) ? "TRUE" : "FALSE"); break;
        case SettingKind::Lines: {
            const std::vector<std::string> lines = settings.lines(name);
            setValue(e, "");
            auto items = childIndex(e);
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string name = "Item" + std::to_string(i);
                auto found = items.find(platform::lowerAscii(name));
                setValue(found != items.end() ? found->second : e.append_child(name.c_str()), lines[i]);
            }
            long long oldCount = 0;
            if (const pugi::xml_node count = findChild(e, "Count"))
                oldCount = storedInteger(valueOf(count)).value_or(-1);
            // The old list's items past the new end, as far as they are there:
            // the old Count may state any number.
            for (const auto& [itemName, item] : items)
                if (const long long i = itemNumber(itemName); i >= (long long)lines.size() && i < oldCount)
                    e.remove_child(item);
            setValue(childOrAppend(e, "Count"), std::to_string(lines.size()));
            break;
        }
        default: {
            const std::string value = settings.text(name);
            if (!isPassword(name)) {
                setValue(e, value);
                break;
            }
            if (const auto p = passwords_.find(name);
                p != passwords_.end() && p->second.shown == value && valueOf(e) == p->second.stored
                && (!p->second.opened || protector_.underCurrentKey(p->second.stored)))
                break;  // as it was: the same password, or one that did not open and was not retyped
            try {
                setValue(e, value.empty() ? value : protector_.protect(value));
            } catch (...) {
                // The old value stays rather than the password in clear; the
                // other settings are still captured.
                if (!passwordError)
                    passwordError = std::current_exception();
            }
        }
        }
    }
    if (passwordError)
        std::rethrow_exception(passwordError);
}

std::string SettingsStore::serialize() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
    for (pugi::xml_node n = tree_->first_child(); n; n = n.next_sibling())
        writeNode(out, n, 0);
    return out;
}

// A settings file behind a symbolic link (configuration management, a file
// shared by the window and the service) is changed where it lives: a rename
// over the link would put a copy in its place that nobody reads.
std::filesystem::path whereItLives(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec)))
        return file;
    std::filesystem::path target = std::filesystem::canonical(file, ec);
    if (ec)
        throw std::runtime_error("it is a symbolic link to " + std::filesystem::read_symlink(file, ec).string()
                                 + ", which does not exist; nothing made");
    return target;
}

SettingsStore::WriteBack SettingsStore::writeBack() const
{
    if (readOnly_)
        return {};
    // A temporary file in the same folder, renamed over the old one: a crash,
    // a full disk or a kill never leaves a half-written settings file. A
    // folder that is not there is not made: the path is then a mistake.
    try {
        const std::filesystem::path file = whereItLives(file_);
        const std::string content = serialize();
        const platform::KeptRights old = platform::rightsToKeep(file);
        const bool exists = old.existed;
        removeStaleTemporaryFiles(file);
        platform::Replacement sameAsBefore;
        sameAsBefore.temporaryMark = std::string(kTempMark) + std::to_string(platform::processId()) + "-";
        // The file is still written when the old owner cannot be given.
        sameAsBefore.prepare = old.prepare;
        try {
            platform::replaceDurably(file, content, sameAsBefore);
        } catch (const platform::TemporaryNotMade& e) {
            // The folder takes no new file (a program folder owned by root):
            // the file itself may still be writable.
            const int error = e.code().value();
            if (exists && (error == EACCES || error == EPERM))
                return {true, writeInPlace(file, content)};
            throw std::runtime_error(reason(error));
        }
        return {true, std::nullopt};
    } catch (const std::exception& e) {
        throw SettingsFileError("the settings could not be written to " + file_.string() + ": " + e.what());
    }
}

std::string SettingsStore::writeInPlace(const std::filesystem::path& file, const std::string& content) const
{
    // First a whole copy of the old text, itself written atomically: a crash
    // in the middle of the write below leaves one whole copy somewhere.
    const std::filesystem::path folder = stateFolder();
    platform::makePrivateFolder(folder);
    const std::filesystem::path copy = folder / copyName(file);
    const std::string old = readWhole(file);
    try {
        platform::replaceDurably(copy, old);  // made 0600: the copy holds protected passwords too
    } catch (const std::exception& e) {
        throw std::runtime_error(copy.string() + ": " + e.what());
    }

    const int fd = platform::openFile(file, platform::OpenFor::Writing);
    if (fd < 0)
        throw std::runtime_error(reason(errno));
    platform::writeDurably(fd, content);
    return "the folder of " + file.string() + " takes no new file; the settings were written into the file in place"
         + " (the previous text is kept in " + copy.string() + ")";
}

}  // namespace orvanta::config
