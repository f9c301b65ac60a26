#include "config/settings_store.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "config/settings_catalog.h"
#include "config/settings_file_text.h"

namespace orvanta::config {
namespace {

// The stored settings in the order the file keeps them (StandaardVervoer is not stored).
constexpr std::array<std::string_view, 23> kStored = {
    "Koppelingsmethode", "StandaardDebiteur", "StandaardLocaties", "P_DATABASE", "P_INLOGNAAM", "P_PASWOORD",
    "P_SQLSERVER", "AutoIn", "StandaardBedrijf", "StandaardTerminalCode", "StandaardFilter", "xContant", "xSR",
    "AutoBevestigen", "xbes", "xBezet", "xbss", "xFactuur", "xfes", "xfss", "SoapInlognaam", "SoapWachtwoord",
    "xInterval"};

bool isPassword(std::string_view name)
{
    return name == "P_PASWOORD" || name == "SoapWachtwoord";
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

bool sameName(const char* a, std::string_view b)
{
    const size_t n = std::strlen(a);
    if (n != b.size())
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

pugi::xml_node findChild(pugi::xml_node parent, std::string_view name)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && sameName(c.name(), name))
            return c;
    return {};
}

pugi::xml_node childOrAppend(pugi::xml_node parent, std::string_view name)
{
    if (pugi::xml_node c = findChild(parent, name))
        return c;
    return parent.append_child(std::string(name).c_str());
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The element children by name without regard to case (the first of a name
// wins), so a long line list is not searched once per line.
std::unordered_map<std::string, pugi::xml_node> childIndex(pugi::xml_node parent)
{
    std::unordered_map<std::string, pugi::xml_node> index;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            index.emplace(lower(c.name()), c);
    return index;
}

std::string valueOf(pugi::xml_node e)
{
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            return c.value();
    return {};
}

void setValue(pugi::xml_node e, const std::string& value)
{
    for (pugi::xml_node c = e.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            e.remove_child(c);
        c = next;
    }
    if (!value.empty())
        e.prepend_child(pugi::node_pcdata).set_value(value.c_str());
}

// A whole number in decimal notation (leading blanks allowed), or nothing.
std::optional<long long> wholeNumber(const std::string& text)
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

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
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

void decodeValues(pugi::xml_node node)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata)
            c.set_value(decodeSettingsValue(c.value()).c_str());
        else if (c.type() == pugi::node_element)
            decodeValues(c);
    }
}

void writeNode(std::string& out, pugi::xml_node node, int depth)
{
    const std::string indent(size_t(depth) * 2, ' ');
    if (node.type() == pugi::node_comment) {
        out += indent + "<!--" + encodeSettingsText(node.value()) + "-->\r\n";
        return;
    }
    if (node.type() != pugi::node_element)
        return;
    const std::string name = safeName(node.name());
    std::string start = "<" + name;
    for (pugi::xml_attribute a : node.attributes())
        start += " " + safeName(a.name()) + "=\"" + encodeSettingsText(decodeSettingsValue(a.value())) + "\"";
    bool hasChildren = false;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        hasChildren = hasChildren || c.type() == pugi::node_element || c.type() == pugi::node_comment;
    if (!hasChildren) {
        const std::string value = valueOf(node);
        if (value.empty())
            out += indent + start + "/>\r\n";
        else
            out += indent + start + ">" + encodeSettingsText(value) + "</" + name + ">\r\n";
        return;
    }
    out += indent + start + ">\r\n";
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        writeNode(out, c, depth + 1);
    out += indent + "</" + name + ">\r\n";
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file, const PasswordProtector& protector)
    : file_(std::move(file)), protector_(protector), tree_(std::make_unique<pugi::xml_document>())
{
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0)
        return;  // no file: an empty tree, written at the end
    // The old platform's read-only attribute is the owner's write permission here.
    readOnly_ = (st.st_mode & S_IWUSR) == 0;
    std::ifstream in(file_, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string text = decodeSettingsFile(bytes);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return;
    const pugi::xml_parse_result parsed = tree_->load_buffer(
        text.data(), text.size(), pugi::parse_cdata | pugi::parse_eol | pugi::parse_comments | pugi::parse_declaration,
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
    decodeValues(*tree_);
}

SettingsStore::~SettingsStore() = default;

pugi::xml_node SettingsStore::settingsNode(bool create)
{
    pugi::xml_node root = tree_->document_element();
    if (root && std::strcmp(root.name(), "Configuration") != 0) {
        if (!create)
            return {};
        root.set_name("Configuration");  // values live only under this name
    }
    if (!root) {
        if (!create)
            return {};
        root = tree_->append_child("Configuration");
    }
    return create ? childOrAppend(root, "FOrvanta") : findChild(root, "FOrvanta");
}

void SettingsStore::load(SettingsControls& controls, const std::function<void(const std::string&)>& log)
{
    const pugi::xml_node form = settingsNode(false);
    long long formVersion = 0;
    if (const pugi::xml_node v = form ? findChild(form, "FormVersion") : pugi::xml_node())
        formVersion = wholeNumber(valueOf(v)).value_or(-1);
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
                    const long long index = wholeNumber(value).value_or(-1);
                    controls.setChoice(name, index < -1 ? -1 : index > 1 ? 1 : int(index));
                    break;
                }
                case SettingKind::Check: {
                    const std::string v = upper(value);
                    bool on = false;
                    if (v == "TRUE" || v == "YES" || v == "Y")
                        on = true;
                    else if (v == "FALSE" || v == "NO" || v == "N")
                        on = false;
                    else if (const auto n = wholeNumber(value))
                        on = *n != 0;
                    controls.setChecked(name, on);
                    break;
                }
                case SettingKind::Lines: {
                    std::vector<std::string> lines;
                    if (const pugi::xml_node count = findChild(e, "Count")) {
                        const long long n = wholeNumber(valueOf(count)).value_or(-1);
                        const auto items = childIndex(e);
                        for (long long i = 0; i < n && i < 1000000; ++i) {
                            const auto item = items.find("item" + std::to_string(i));
                            lines.push_back(item != items.end() ? valueOf(item->second) : std::string());
                        }
                    } else if (!value.empty()) {
                        std::istringstream in(value);
                        for (std::string line; std::getline(in, line);)
                            lines.push_back(line);
                    }
                    controls.setLines(name, lines);
                    break;
                }
                default:
                    if (isPassword(name) && PasswordProtector::looksProtected(value)) {
                        const auto clear = protector_.unprotect(value);
                        if (!clear && !reportedPassword && log) {
                            log("Een opgeslagen wachtwoord kon niet worden ontsleuteld en is leeg gelaten");
                            reportedPassword = true;
                        }
                        controls.setText(name, clear.value_or(std::string()));
                    } else {
                        controls.setText(name, value);
                    }
                }
            } catch (const std::exception&) {
                // An error in one setting leaves that control as it was.
            }
        }
    }
    loaded_ = true;
}

void SettingsStore::capture(const SettingsRecord& controls)
{
    captured_ = true;
    if (readOnly_)
        return;
    pugi::xml_node form = settingsNode(true);
    setValue(childOrAppend(form, "FormVersion"), "0");
    if (!loaded_)
        return;
    for (std::string_view name : kStored) {
        const SettingInfo& info = *findSetting(name);
        pugi::xml_node e = childOrAppend(form, elementName(info));
        switch (info.kind) {
        case SettingKind::Choice: setValue(e, std::to_string(controls.choice(name))); break;
        case SettingKind::Check: setValue(e, controls.checked(name) ? "TRUE" : "FALSE"); break;
        case SettingKind::Lines: {
            const std::vector<std::string> lines = controls.lines(name);
            setValue(e, "");
            auto items = childIndex(e);
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string name = "Item" + std::to_string(i);
                auto found = items.find(lower(name));
                setValue(found != items.end() ? found->second : e.append_child(name.c_str()), lines[i]);
            }
            long long oldCount = 0;
            if (const pugi::xml_node count = findChild(e, "Count"))
                oldCount = wholeNumber(valueOf(count)).value_or(-1);
            for (long long i = (long long)lines.size(); i < oldCount; ++i)
                if (const auto item = items.find("item" + std::to_string(i)); item != items.end())
                    e.remove_child(item->second);
            setValue(childOrAppend(e, "Count"), std::to_string(lines.size()));
            break;
        }
        default: {
            const std::string value = controls.text(name);
            setValue(e, isPassword(name) && !value.empty() ? protector_.protect(value) : value);
        }
        }
    }
}

std::string SettingsStore::serialize() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
    for (pugi::xml_node n = tree_->first_child(); n; n = n.next_sibling())
        writeNode(out, n, 0);
    return out;
}

bool SettingsStore::writeBack() const
{
    if (readOnly_)
        return false;
    // A temporary file in the same folder, renamed over the old one: a crash,
    // a full disk or a kill never leaves a half-written settings file.
    std::string tmp;
    try {
        std::filesystem::create_directories(file_.parent_path());
        const std::string content = serialize();
        tmp = (file_.parent_path() / (file_.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(tmp.data());
        if (fd < 0)
            throw std::runtime_error(std::strerror(errno));
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                throw std::runtime_error(std::strerror(err));
            }
            done += size_t(n);
        }
        if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0)
            throw std::runtime_error(std::strerror(errno));
        std::filesystem::rename(tmp, file_);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "orvanta: the settings could not be written to " << file_.string() << ": " << e.what()
                  << std::endl;
        if (!tmp.empty())
            ::unlink(tmp.c_str());
        return false;
    }
}

}  // namespace orvanta::config
