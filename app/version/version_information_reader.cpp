/*
 * Turns the version resource of one executable into a list of Name=Value lines and an error code.
 * Read takes the binary fixed block first and then the text strings of the first language the
 * resource lists, turning numeric codes into words through tables that the constructor fills. The
 * private and special build flags from the fixed block decide whether their strings are looked up
 * afterwards, so the two halves must stay in this order. FileName has to be set before Read;
 * value() then picks single entries out of the finished lines.
 */
#include "app/version/version_information_reader.h"

#include <cstdio>

#include "app/version/version_blocks.h"
#include "app/version/version_file.h"

namespace orvanta::app {
namespace {

// Changes only the bytes a to z, so the result does not depend on the locale and the bytes of
// UTF-8 characters outside ASCII pass through unchanged.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

std::string versionText(std::uint32_t ms, std::uint32_t ls)
{
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "."
         + std::to_string(ls & 0xFFFF);
}

std::string hex4(unsigned v)
{
    char buf[8];
    // The mask limits the output to four digits, which with the terminator fit in buf. The zero
    // padding matters because Read cuts the joined key at position 4: 1033 must become "0409", not
    // "409".
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

}  // namespace

// A linear scan in which the first match wins. An unknown key gives an empty string rather than an
// error, so Read then writes a line with nothing after the "="; file type 6, for example, gives
// "FileType=".
std::string VersionInformationReader::Table::operator[](const std::string& key) const
{
    const std::string k = upper(key);
    for (const auto& [name, value] : lines)
        if (upper(name) == k)
            return value;
    return {};
}

VersionInformationReader::VersionInformationReader()
{
    // Keys are language identifiers as four hexadecimal digits, the form hex4 produces.
    languages_.lines = {{"0401", "Arabic"},
                        {"0402", "Bulgarian"},
                        {"0403", "Catalan"},
                        {"0404", "Traditional Chinese"},
                        {"0405", "Czech"},
                        {"0406", "Danish"},
                        {"0407", "German"},
                        {"0408", "Greek"},
                        {"0409", "U.S. English"},
                        {"040A", "Castilian Spanish"},
                        {"040B", "Finnish"},
                        {"040C", "French"},
                        {"040D", "Hebrew"},
                        {"040E", "Hungarian"},
                        {"040F", "Icelandic"},
                        {"0410", "Italian"},
                        {"0411", "Japanese"},
                        {"0412", "Korean"},
                        {"0413", "Dutch"},
                        {"0414", "Norwegian - Bokm\xc3\xa5l"},
                        {"0415", "Polish"},
                        {"0416", "Brazilian Portuguese"},
                        {"0417", "Rhaeto-Romanic"},
                        {"0418", "Romanian"},
                        {"0419", "Russian"},
                        {"041A", "Croato-Serbian (Latin)"},
                        {"041B", "Slovak"},
                        {"041C", "Albanian"},
                        {"041D", "Swedish"},
                        {"041E", "Thai"},
                        {"041F", "Turkish"},
                        {"0420", "Urdu"},
                        {"0421", "Bahasa"},
                        {"0804", "Simplified Chinese"},
                        {"0807", "Swiss German"},
                        {"0809", "U.K. English"},
                        {"080A", "Mexican Spanish"},
                        {"080C", "Belgian French"},
                        {"0810", "Swiss Italian"},
                        {"0813", "Belgian Dutch"},
                        {"0814", "Norwegian - Nynorsk"},
                        {"0816", "Portuguese"},
                        {"081A", "Serbo-Croatian (Cyrillic)"},
                        {"0C0C", "Canadian French"},
                        {"100C", "Swiss French"}};
    // Keys are code page numbers in hexadecimal: 04E4 is 1252 and 03A4 is 932.
    charSets_.lines = {{"0000", "7-bit ASCII"},
                       {"03A4", "Windows, Japan (Shift - JIS X-0208)"},
                       {"03B5", "Windows, Korea (Shift - KSC 5601)"},
                       {"03B6", "Windows, Taiwan (GB5)"},
                       {"04B0", "Unicode"},
                       {"04E2", "Windows, Latin-2 (Eastern European)"},
                       {"04E3", "Windows, Cyrillic"},
                       {"04E4", "Windows, Multilingual"},
                       {"04E5", "Windows, Greek"},
                       {"04E6", "Windows, Turkish"},
                       {"04E7", "Windows, Hebrew"},
                       {"04E8", "Windows, Arabic"}};
    // From here on the keys are decimal without padding, because Read looks them up with
    // std::to_string: driver subtype ten is "10", not "0A".
    operatingSystems_.lines = {
        {"0", "Unknown"}, {"1", "DOS"}, {"2", "OS/2 16 bits"}, {"3", "OS/2 32 bits"}, {"4", "Windows NT"}};
    windowSystems_.lines = {
        {"0", " "}, {"1", "Windows 16 bits"}, {"2", "PM 16 bits"}, {"3", "PM 32 bits"}, {"4", "Windows 32 bits"}};
    fileTypes_.lines = {{"0", "Unknown"}, {"1", "Application"}, {"2", "DLL"},           {"3", "Device Driver"},
                        {"4", "Font"},    {"5", "VxD"},         {"7", "Static Library"}};
    driverSubtypes_.lines = {{"0", "Unknown"},     {"1", "Printer"}, {"2", "Keyboard"},      {"3", "Language"},
                             {"4", "Display"},     {"5", "Mouse"},   {"6", "Network"},       {"7", "System"},
                             {"8", "Installable"}, {"9", "Sound"},   {"10", "Communication"}};
    fontSubtypes_.lines = {{"0", "Unknown"}, {"1", "Raster"}, {"2", "Vector"}, {"3", "TrueType"}};
}

// Clears the results only; FileName and the lookup tables stay, so the same object can read again.
void VersionInformationReader::Reset()
{
    lastError_ = 0;
    debug_ = patched_ = preRelease_ = privateBuild_ = specialBuild_ = false;
    infos_.clear();
}

void VersionInformationReader::Read()
{
    // Done before anything can fail, so that an error return leaves no lines or flags from an
    // earlier file.
    Reset();
    const std::uint32_t size = GetFileVersionInfoSizeW(FileName);
    if (size == 0) {
        lastError_ = 1;
        return;
    }
    // Checked before the resource is fetched: 65526 bytes still pass, 65527 give error 2.
    if (size > 65526) {
        lastError_ = 2;
        return;
    }
    std::vector<std::uint8_t> buffer;
    if (!GetFileVersionInfoW(FileName, size, buffer)) {
        lastError_ = 3;
        return;
    }

    // A missing or unusable fixed block is not an error. Its lines are left out, the flags stay
    // false, LastError stays 0 and the strings below are still tried.
    if (const auto root = queryVersionValue(buffer, "\\")) {
        if (const auto f = fixedFileInfo(*root)) {
            infos_.push_back("InternalFileVersion=" + versionText(f->fileVersionMS, f->fileVersionLS));
            infos_.push_back("InternalProductVersion=" + versionText(f->productVersionMS, f->productVersionLS));
            // The high half names the operating system and the low half the window system:
            // 0x00040004 gives "Windows NT - Windows 32 bits".
            infos_.push_back("OSVersion=" + operatingSystems_[std::to_string(f->fileOS >> 16)] + " - "
                             + windowSystems_[std::to_string(f->fileOS & 0xFFFF)]);
            infos_.push_back("FileType=" + fileTypes_[std::to_string(f->fileType)]);
            std::string subType;
            // The same subtype number means different things per file type: 1 is a printer driver
            // for type 3 but a raster font for type 4. Other types keep an empty subtype, and the
            // line is still written.
            if (f->fileType == 3)
                subType = driverSubtypes_[std::to_string(f->fileSubtype)];
            else if (f->fileType == 4)
                subType = fontSubtypes_[std::to_string(f->fileSubtype)];
            infos_.push_back("FileSubType=" + subType);
            // A flag counts only if the mask marks its bit as valid: flags 0x21 with mask 0x01 set
            // debug but not special build.
            const std::uint32_t flags = f->fileFlags & f->fileFlagsMask;
            debug_ = flags & 1;
            patched_ = flags & 4;
            preRelease_ = flags & 2;
            privateBuild_ = flags & 8;
            specialBuild_ = flags & 32;
            for (const auto& [name, on] : {std::pair<const char*, bool>{"FlagDebug", debug_},
                                           {"FlagPatched", patched_},
                                           {"FlagPreRelease", preRelease_},
                                           {"FlagPrivateBuild", privateBuild_},
                                           {"FlagSpecialBuild", specialBuild_}})
                infos_.push_back(std::string(name) + (on ? "=1" : "=0"));
        }
    }

    const auto translation = queryVersionValue(buffer, "\\VarFileInfo\\Translation");
    // One language and code page pair takes four bytes; further pairs are ignored. Without a pair
    // there is no key to find strings by, so the language, character set and string lines are all
    // left out.
    if (translation && translation->size() >= 4) {
        // Both numbers are stored low byte first: the bytes 09 04 B0 04 give language 0x0409, code
        // page 0x04B0 and the key "040904B0".
        const unsigned language = (*translation)[0] | ((*translation)[1] << 8);
        const unsigned codePage = (*translation)[2] | ((*translation)[3] << 8);
        const std::string key = hex4(language) + hex4(codePage);
        infos_.push_back("Language=" + languages_[key.substr(0, 4)]);
        infos_.push_back("CharSet=" + charSets_[key.substr(4, 4)]);
        // A string that the resource lacks adds no line at all, unlike a failed table lookup,
        // which leaves an empty value.
        const auto add = [&](const std::string& name, const std::string& lineName) {
            if (const auto v = queryVersionValue(buffer, "\\StringFileInfo\\" + key + "\\" + name))
                infos_.push_back(lineName + "=" + versionString(*v));
        };
        for (const char* name :
             {"Comments", "CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
              "LegalTrademarks", "OriginalFileName", "ProductName", "ProductVersion"})
            add(name, name);
        // These two strings are stored under a line name that differs from their name in the
        // resource, so value() needs "PrivateBuildInfos" or "SpecialBuildInfos".
        if (privateBuild_)
            add("PrivateBuild", "PrivateBuildInfos");
        if (specialBuild_)
            add("SpecialBuild", "SpecialBuildInfos");
    }
}

std::string VersionInformationReader::value(const std::string& name) const
{
    // Including the "=" makes the whole name match: "File" does not find "FileType=2". Case counts
    // here, unlike in the tables, and an empty result can mean either a missing line or an empty
    // value.
    const std::string prefix = name + "=";
    for (const std::string& line : infos_)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return {};
}

}  // namespace orvanta::app
